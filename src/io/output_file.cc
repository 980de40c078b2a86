#include "io/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/error.h"
#include "base/text.h"

namespace {

constexpr size_t kBufferBytes = 1 << 20;
constexpr int kMaxLinks = 40;
constexpr size_t kTempNameBytes = 200;
// The temporary file a signal must remove; one output is open at a time.
std::atomic<const char*> g_pendingTemp{nullptr};

void removePendingAndRaise(int sig) {
  const char* temp = g_pendingTemp.load();
  if (temp) ::unlink(temp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name after following every symbolic link; the last name may not exist.
std::optional<std::string> followLinks(std::string path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
  }
  return std::nullopt;
}

// The descriptor a name of an open descriptor names.
std::optional<int> descriptorNamed(const std::string& name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 9) continue;
    int fd = 0;
    for (size_t i = n; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return std::nullopt;
}

// Whether the directory can hold a file of that name at all, so that a name
// too long fails when the output is opened, not when it is put in place.
bool nameFits(const std::string& path) {
  long longest = ::pathconf(directoryOf(path).c_str(), _PC_NAME_MAX);
  return longest < 0 || fileNameOf(path).size() <= static_cast<size_t>(longest);
}

int currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<int>(mask);
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(done));
  }
  return true;
}

// Puts the finished temporary file in place of the old one.  Where the
// filesystem can swap two names in one step, the old content is swapped out
// and then removed: a rename over a file makes ext4 start writing the whole
// new file back at once (its guard for programs that forget to sync), which
// costs a third more than the write itself.  Either way the name holds the
// old file or the new one at every moment.
bool putInPlace(const std::string& temp, const std::string& final) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
#endif
  return ::rename(temp.c_str(), final.c_str()) == 0;
}

}  // namespace

OutputFile::OutputFile() { buffer_.reserve(kBufferBytes); }

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target) {
  discard();
  target_ = target;
  buffer_.clear();
  if (std::optional<int> fd = descriptorNamed(target)) {
    if (::fcntl(*fd, F_GETFD) < 0) return false;
    fd_ = *fd;
    ownsFd_ = false;
    return true;
  }
  std::optional<std::string> final = followLinks(target);
  if (!final) return false;
  struct stat st;
  bool exists = ::stat(final->c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(final->c_str(), O_WRONLY | O_CLOEXEC);
    ownsFd_ = fd_ >= 0;
    return fd_ >= 0;
  }
  if (exists && ::access(final->c_str(), W_OK) != 0) return false;
  if (!exists && !nameFits(*final)) return false;
  final_ = *final;
  mode_ = exists ? static_cast<int>(st.st_mode & 07777) : 0666 & ~currentUmask();
  // Cut, the name keeps a temporary of the longest target name within the
  // filesystem's 255 bytes.
  std::string pattern =
      directoryOf(final_) + "/." + fileNameOf(final_).substr(0, kTempNameBytes) + ".XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return false;
  temp_ = pattern;
  ownsFd_ = true;
  g_pendingTemp.store(temp_.c_str());
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) {
    discard();
    return false;
  }
  return true;
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  // A large block goes to the kernel as it is.
  if (bytes.size() >= kBufferBytes / 2) {
    flush();
    if (!writeAll(fd_, bytes)) failed();
    return;
  }
  if (bytes.size() > kBufferBytes - buffer_.size()) flush();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void OutputFile::rewrite(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!canRewrite()) failed();
  flush();
  while (!bytes.empty()) {
    ssize_t done = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) failed();
    bytes = bytes.subspan(static_cast<size_t>(done));
    offset += static_cast<uint64_t>(done);
  }
}

void OutputFile::flush() {
  if (!buffer_.empty() && !writeAll(fd_, buffer_)) failed();
  buffer_.clear();
}

void OutputFile::commit() {
  flush();
  int fd = fd_;
  bool owns = ownsFd_;
  fd_ = -1;
  if (owns && ::close(fd) != 0) {
    fd_ = -1;
    failed();
  }
  if (!temp_.empty()) {
    if (!putInPlace(temp_, final_)) failed();
    g_pendingTemp.store(nullptr);
    temp_.clear();
  }
}

void OutputFile::release() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

void OutputFile::discard() {
  release();
  if (!temp_.empty()) {
    g_pendingTemp.store(nullptr);
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void OutputFile::failed() {
  discard();
  fail(sformat("ERROR: unable to write wavFile %s\n", target_.c_str()));
}

void prepareProcessForOutput() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = removePendingAndRaise;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}
