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
#include <filesystem>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "io/resolve.h"

namespace {

constexpr size_t kBufferBytes = 1 << 20;
constexpr size_t kTempNameBytes = 200;
// The temporary file a signal must remove; one output is open at a time.
std::atomic<const char*> g_pendingTemp{nullptr};
bool g_standardOutputWasClosed = false;
// The folders whose new names still wait for the disk, each with the last
// output put in place there.
std::map<std::string, UnsyncedOutput> g_unsyncedFolders;

void removePendingAndRaise(int sig) {
  const char* temp = g_pendingTemp.load();
  if (temp) ::unlink(temp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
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

// A temporary is named ".NAME.PID.XXXXXX" beside the file it replaces: the
// process id tells a later run whether the run that made it still lives.
std::string temporaryPrefix(const std::string& final) {
  // Cut, the name keeps a temporary of the longest target name within the
  // filesystem's 255 bytes.
  std::string prefix(1, '.');
  prefix += fileNameOf(final).substr(0, kTempNameBytes);
  prefix += '.';
  return prefix;
}

// A temporary's name split into the prefix of the file it stood for and
// the process id, if it is one: the prefix, digits, a dot and mkstemp's six
// characters.
struct TemporaryName {
  std::string prefix;
  pid_t owner;
};

std::optional<TemporaryName> splitTemporaryName(const std::string& name) {
  if (name.size() < 11 || name[0] != '.' || name[name.size() - 7] != '.') return std::nullopt;
  size_t digits = name.size() - 7, start = digits;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == digits || digits - start > 9 || start < 3 || name[start - 1] != '.')
    return std::nullopt;
  long pid = 0;
  for (size_t i = start; i < digits; ++i) pid = pid * 10 + (name[i] - '0');
  return TemporaryName{name.substr(0, start), static_cast<pid_t>(pid)};
}

bool processIsGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The temporaries that runs now gone left in each folder, by the prefix of
// the file each stood for; a folder is read once a run, however many files
// are written into it.
std::map<std::string, std::multimap<std::string, std::string>> g_staleTemporaries;

std::multimap<std::string, std::string>& staleTemporariesIn(const std::string& folder) {
  auto [at, fresh] = g_staleTemporaries.try_emplace(folder);
  if (!fresh) return at->second;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    std::optional<TemporaryName> t = splitTemporaryName(name);
    if (t && t->owner != ::getpid() && processIsGone(t->owner))
      at->second.emplace(t->prefix, name);
  }
  return at->second;
}

// Removes what an earlier run writing the same file left behind when it was
// killed outright or crashed: temporaries whose process is gone.
void removeStaleTemporaries(const std::string& final) {
  const std::string folder = directoryOf(final);
  auto& stale = staleTemporariesIn(folder);
  auto [from, to] = stale.equal_range(temporaryPrefix(final));
  for (auto it = from; it != to; ++it) {
    std::string path = folder + "/" + it->second;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  stale.erase(from, to);
}

// The replaced file's owner and group, as a copy that keeps them would
// give them: all of it for root, the group where the caller belongs to it,
// and nothing where the system refuses.
void takeOwnership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // The file stays the caller's, as a new file would be.
  }
}

// In a folder whose sticky bit keeps each file to its owner, only the
// file's owner, the folder's owner or root may rename over it: asked when
// the output is opened, not once the whole new file is written.
bool mayReplaceIn(const std::string& final, const struct stat& old) {
  struct stat folder;
  if (::stat(directoryOf(final).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return true;
  uid_t caller = ::geteuid();
  return caller == 0 || old.st_uid == caller || folder.st_uid == caller;
}

// A filesystem that cannot sync (some FUSE ones) has no sync to wait for.
bool cannotSync(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

bool syncData(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return cannotSync(errno);
  }
  return true;
}

// Makes the new name reach the disk: the directory holds the rename.
// A filesystem that cannot sync a directory has nothing to sync.
bool syncDirectory(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = ::fsync(fd) == 0 || (errno != EIO && errno != ENOSPC);
  ::close(fd);
  return ok;
}

}  // namespace

bool standardOutputWasClosed() { return g_standardOutputWasClosed; }

bool isStandardOutput(const std::string& target) {
  if (g_standardOutputWasClosed) {
    // Descriptor 1 is /dev/null now: only a name of the descriptor says it.
    std::optional<std::string> name = target;
    for (int i = 0; name && i < kMaxLinks; ++i, name = linkTarget(*name))
      if (descriptorNamed(*name) == 1) return true;
    return false;
  }
  struct stat out, st;
  return ::fstat(1, &out) == 0 && ::stat(target.c_str(), &st) == 0 && out.st_dev == st.st_dev &&
         out.st_ino == st.st_ino;
}

OutputFile::OutputFile() { buffer_.reserve(kBufferBytes); }

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target) {
  discard();
  target_ = target;
  refusal_.clear();
  buffer_.clear();
  if (std::optional<int> fd = descriptorNamed(target)) return openDescriptor(*fd);
  ResolvedName resolved = followLinks(target);
  if (resolved.plantedLink) refusal_ = kPlantedLinkReason;
  if (!resolved.followed) return false;
  if (std::optional<int> fd = descriptorNamed(resolved.path)) return openDescriptor(*fd);
  const std::string& final = resolved.path;
  struct stat st;
  bool exists = ::stat(final.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(final.c_str(), O_WRONLY | O_CLOEXEC);
    ownsFd_ = fd_ >= 0;
    return fd_ >= 0;
  }
  if (exists && (::access(final.c_str(), W_OK) != 0 || !mayReplaceIn(final, st))) return false;
  if (!exists && !nameFits(final)) return false;
  return openTemporary(final, exists ? &st : nullptr);
}

bool OutputFile::openDescriptor(int fd) {
  if (::fcntl(fd, F_GETFD) < 0) return false;
  fd_ = fd;
  ownsFd_ = false;
  return true;
}

bool OutputFile::openTemporary(const std::string& final, const struct stat* old) {
  final_ = final;
  removeStaleTemporaries(final_);
  std::string pattern = directoryOf(final_) + "/" + temporaryPrefix(final_) +
                        std::to_string(::getpid()) + ".XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return false;
  temp_ = pattern;
  ownsFd_ = true;
  g_pendingTemp.store(temp_.c_str());
  // The owner first: a change of owner clears the set-id bits of the mode.
  if (old) takeOwnership(fd_, *old);
  mode_t mode = old ? old->st_mode & 07777 : static_cast<mode_t>(0666 & ~currentUmask());
  if (::fchmod(fd_, mode) != 0) {
    discard();
    return false;
  }
  return true;
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  // A large block goes to the kernel as it is.
  if (bytes.size() >= kBufferBytes / 2) {
    flush();
    send(bytes);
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
  if (!buffer_.empty()) send(buffer_);
  buffer_.clear();
}

// Hands bytes to the kernel at the end of the file.  A temporary's data is
// started on its way to the disk as it comes, block by block, so that the
// sync before the rename has little left to wait for.
void OutputFile::send(std::span<const uint8_t> bytes) {
  if (!writeAll(fd_, bytes)) failed();
  appended_ += bytes.size();
  if (temp_.empty() || appended_ - writebackFrom_ < kBufferBytes) return;
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                    static_cast<off_t>(appended_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
  writebackFrom_ = appended_;
}

// A file's data reaches the disk before it takes the old one's name: a
// power cut at any moment leaves the old file or the new one, never an
// empty one, since the rename reaches the disk whole or not at all.  The
// folders are synced once at the end of the run (syncWrittenFolders()),
// so that many files cost one sync each, not two.  Pipes and devices are
// not synced.
void OutputFile::commit() {
  flush();
  int fd = fd_;
  bool owns = ownsFd_;
  bool replacing = !temp_.empty();
  fd_ = -1;
  if (replacing && !syncData(fd)) {
    fd_ = fd;
    failed();
  }
  if (owns && ::close(fd) != 0) failed();
  if (!replacing) return;
  if (::rename(temp_.c_str(), final_.c_str()) != 0) failed();
  g_pendingTemp.store(nullptr);
  temp_.clear();
  g_unsyncedFolders[directoryOf(final_)] = UnsyncedOutput{target_, kind_};
}

std::optional<UnsyncedOutput> syncWrittenFolders() {
  std::optional<UnsyncedOutput> failure;
  for (const auto& [folder, output] : g_unsyncedFolders)
    if (!syncDirectory(folder) && !failure) failure = output;
  g_unsyncedFolders.clear();
  return failure;
}

void OutputFile::release() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  appended_ = writebackFrom_ = 0;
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
  fail(sformat("ERROR: unable to write %s %s\n", kind_.c_str(), target_.c_str()));
}

void prepareProcessForOutput() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    if (fd == 1) g_standardOutputWasClosed = true;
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
  // Every signal whose default ends the process; one ignored at the start
  // (nohup's SIGHUP) stays ignored.
  std::vector<int> ending = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};
#ifdef SIGPWR
  ending.push_back(SIGPWR);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
  for (int sig : ending) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}
