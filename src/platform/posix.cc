// The system interface on Linux and the other POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/system.h"

namespace sys {

namespace {

std::atomic<const char*> g_pendingRemoval{nullptr};
bool g_standardOutputWasClosed = false;

void removePendingAndRaise(int sig) {
  const char* path = g_pendingRemoval.load();
  if (path) ::unlink(path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

FileInfo infoOf(const struct stat& st) {
  FileKind kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                  : S_ISDIR(st.st_mode) ? FileKind::Directory
                                        : FileKind::Device;
  return {kind, {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
          static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0)};
}

std::string folderOf(const std::string& path) {
  size_t start = fileNameStart(path);
  if (start == 0) return ".";
  return start == 1 ? "/" : path.substr(0, start - 1);
}

// The kernel's rule for links in shared folders: a folder anyone may write
// that keeps each file to its owner (the sticky bit) lends no trust to the
// links in it; only the caller's own, or the folder owner's, are followed.
bool plantedInSharedFolder(const std::string& link, const struct stat& linkStat) {
  struct stat folder;
  if (::stat(folderOf(link).c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!shared) return false;
  uid_t caller = ::geteuid();
  return linkStat.st_uid != caller && linkStat.st_uid != folder.st_uid;
}

int currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<int>(mask);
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

// A filesystem that cannot sync (some FUSE ones) has no sync to wait for.
bool cannotSync(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

bool isFolderSeparator(char c) { return c == '/'; }

size_t fileNameStart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool nameFits(const std::string& path) {
  long longest = ::pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
  if (longest < 0 || path.size() - fileNameStart(path) <= static_cast<size_t>(longest)) return true;
  errno = ENAMETOOLONG;
  return false;
}

std::vector<std::string> findFiles(const std::string& pattern) {
  std::vector<std::string> found;
  glob_t matches{};
  // No escaping: a backslash in a pattern is a character of a name.  The
  // order is ours (byte-wise), not the locale's collation.
  int rc = ::glob(pattern.c_str(), GLOB_NOESCAPE | GLOB_NOSORT, nullptr, &matches);
  if (rc == GLOB_NOSPACE) {
    ::globfree(&matches);
    throw std::bad_alloc();
  }
  if (rc == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      std::string path = matches.gl_pathv[i];
      std::optional<FileInfo> info = fileInfo(path);
      if (info && info->kind == FileKind::Regular) found.push_back(std::move(path));
    }
  }
  ::globfree(&matches);
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

void prepareProcess() {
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

bool standardOutputWasClosed() { return g_standardOutputWasClosed; }

void removeWhenEnded(const char* path) { g_pendingRemoval.store(path); }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

long processId() { return static_cast<long>(::getpid()); }

bool processIsGone(long pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::optional<FileInfo> fileInfo(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return infoOf(st);
}

std::optional<FileInfo> openFileInfo(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return infoOf(st);
}

std::optional<bool> nameExists(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::nullopt;
}

std::optional<LinkStep> linkStep(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  LinkStep step;
  step.planted = plantedInSharedFolder(path, st);
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return step;
  text.resize(static_cast<size_t>(n));
  step.target = text.front() == '/' ? text : folderOf(path) + "/" + text;
  return step;
}

int openForReading(const std::string& path, bool nonBlocking) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
}

long readSome(int fd, std::span<uint8_t> into) {
  while (true) {
    ssize_t n = ::read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool readAt(int fd, uint64_t offset, std::span<uint8_t> into) {
  size_t got = 0;
  while (got < into.size()) {
    ssize_t n =
        ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool seekTo(int fd, uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<uint64_t> positionOf(int fd) {
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return std::nullopt;
  return static_cast<uint64_t>(here);
}

int closeFile(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : EIO;
    bytes = bytes.subspan(static_cast<size_t>(done));
  }
  return 0;
}

int writeAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : EIO;
    bytes = bytes.subspan(static_cast<size_t>(done));
    offset += static_cast<uint64_t>(done);
  }
  return 0;
}

std::string errorText(int error) { return std::strerror(error); }

int lastError() { return errno; }

bool isBrokenPipe(int error) { return error == EPIPE; }

int openInPlace(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }

bool mayReplace(const std::string& path) {
  struct stat old, folder;
  if (::stat(path.c_str(), &old) != 0 || ::access(path.c_str(), W_OK) != 0) return false;
  if (::stat(folderOf(path).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return true;
  uid_t caller = ::geteuid();
  if (caller == 0 || old.st_uid == caller || folder.st_uid == caller) return true;
  errno = EPERM;  // what the sticky folder's rename would say
  return false;
}

std::optional<Temporary> createTemporary(const std::string& prefix, const std::string& replacing) {
  struct stat old;
  bool keep = !replacing.empty() && ::stat(replacing.c_str(), &old) == 0;
  std::string pattern = prefix + std::to_string(::getpid()) + ".XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  // The owner first: a change of owner clears the set-id bits of the mode.
  if (keep) takeOwnership(fd, old);
  mode_t mode = keep ? old.st_mode & 07777 : static_cast<mode_t>(0666 & ~currentUmask());
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return std::nullopt;
  }
  return Temporary{fd, pattern};
}

void startWriteback([[maybe_unused]] int fd, [[maybe_unused]] uint64_t from,
                    [[maybe_unused]] uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#endif
}

bool syncData(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return cannotSync(errno);
  }
  return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A filesystem that cannot sync a directory has nothing to sync.
bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = ::fsync(fd) == 0 || (errno != EIO && errno != ENOSPC);
  ::close(fd);
  return ok;
}

void removeFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

// Local: the names of one library never stand in for another's.
void* openLibrary(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* libraryFunction(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

std::optional<std::string> buildWithoutLibraries() { return std::nullopt; }

}  // namespace sys
