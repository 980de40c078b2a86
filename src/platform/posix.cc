// The system interface on Linux and the other POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/system.h"

namespace sys {

namespace {

// The named temporary a signal must remove: its folder and its name, in
// one of two slots that take turns, each with room for any name, so that
// a handler never reads a name while it is written or freed.
struct PendingRemoval {
  int folder = -1;
  std::string name;
};
std::array<PendingRemoval, 2> g_pendingSlots = [] {
  std::array<PendingRemoval, 2> slots;
  for (PendingRemoval& slot : slots) slot.name.reserve(1024);
  return slots;
}();
std::atomic<const PendingRemoval*> g_pendingRemoval{nullptr};

void removeWhenEnded(int folder, const std::string& name) {
  const PendingRemoval* current = g_pendingRemoval.exchange(nullptr);
  if (name.empty() || name.size() >= 1024) return;
  PendingRemoval& slot = current == &g_pendingSlots[0] ? g_pendingSlots[1] : g_pendingSlots[0];
  slot.folder = folder;
  slot.name.assign(name);
  g_pendingRemoval.store(&slot);
}
bool g_standardOutputWasClosed = false;

void removePendingAndRaise(int sig) {
  if (const PendingRemoval* pending = g_pendingRemoval.load())
    ::unlinkat(pending->folder, pending->name.c_str(), 0);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

FileInfo infoOf(const struct stat& st) {
  FileKind kind = S_ISREG(st.st_mode)                            ? FileKind::Regular
                  : S_ISDIR(st.st_mode)                          ? FileKind::Directory
                  : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? FileKind::Pipe
                                                                 : FileKind::Device;
  return {kind, {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
          static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0)};
}

std::string folderOf(const std::string& path) {
  size_t start = fileNameStart(path);
  if (start == 0) return ".";
  return start == 1 ? "/" : path.substr(0, start - 1);
}

// The kernel's rule for shared folders: a folder anyone may write that
// keeps each file to its owner (the sticky bit) lends no trust to the
// links, FIFOs and files in it; only the caller's own, or the folder
// owner's, are followed, written or replaced.
// A second name of a FIFO, a device or a link there may lead to another
// user's: it is no more trusted than a name of another user's.
bool plantedIn(const struct stat& folder, const struct stat& st) {
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!shared) return false;
  uid_t caller = ::geteuid();
  bool another = st.st_uid != caller && st.st_uid != folder.st_uid;
  bool secondName = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && st.st_nlink > 1;
  return another || secondName;
}

bool plantedByAnother(const std::string& path, const struct stat& st) {
  struct stat folder;
  return ::stat(folderOf(path).c_str(), &folder) == 0 && plantedIn(folder, st);
}

// As many links as the kernel follows in one name.
constexpr int kLinkLimit = 40;

// The text of a link as a path from the current folder.
std::optional<std::string> linkText(const std::string& link, const struct stat& st) {
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  return text.front() == '/' ? text : folderOf(link) + "/" + text;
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
#if defined(__GLIBC__)
  // The blocks of samples, their intervals and the output's buffers are
  // some hundred kilobytes each: taken from the heap and kept there, not
  // mapped one by one and unmapped when freed, which has the system stop
  // every processor that runs one of the process's threads to forget the
  // mapping, and the next block's memory fault in page by page again.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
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
  // Every signal whose default ends the process, those that dump a core
  // among them (the core follows once the temporary is gone); one ignored
  // at the start (nohup's SIGHUP) stays ignored.
  std::vector<int> ending = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                             SIGUSR2, SIGPROF, SIGXCPU, SIGVTALRM, SIGPOLL, SIGABRT,
                             SIGBUS,  SIGSEGV, SIGFPE,  SIGILL,    SIGSYS,  SIGTRAP};
#ifdef SIGPWR
  ending.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  ending.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
  for (int sig : ending) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

bool standardOutputWasClosed() { return g_standardOutputWasClosed; }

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
  step.planted = plantedByAnother(path, st);
  step.target = linkText(path, st);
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

// A FIFO nobody reads would hold the run for ever: it is opened without
// waiting, and given a few seconds to find its reader.
constexpr int kFifoWaitMilliseconds = 5000;

int openInPlace(const std::string& path, const FileId& expected) {
  int fd = -1;
  for (int waited = 0;; waited += 10) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO || waited >= kFifoWaitMilliseconds) break;
    ::usleep(10000);
  }
  if (fd < 0) return -1;
  // The name may have been changed since it was looked at: the file
  // opened must be the one checked, and pass the rule of shared folders.
  std::optional<FileInfo> opened = openFileInfo(fd);
  struct stat st;
  int flags = ::fcntl(fd, F_GETFL);
  if (!opened || opened->id != expected || ::fstat(fd, &st) != 0 || plantedByAnother(path, st) ||
      opened->kind == FileKind::Regular ||
      opened->kind == FileKind::Directory || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool mayReplace(const std::string& path) {
  struct stat old, folder;
  if (::stat(path.c_str(), &old) != 0 || ::access(path.c_str(), W_OK) != 0) return false;
  if (::stat(folderOf(path).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return true;
  uid_t caller = ::geteuid();
  if (caller == 0 || old.st_uid == caller || folder.st_uid == caller) return true;
  errno = EPERM;  // what the sticky folder's rename would say
  return false;
}

bool plantedInSharedFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && plantedByAnother(path, st);
}

namespace {

int openPath(int at, const char* name) {
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the folder at path as the kernel walks it, a part at a time from
// the folder before it, each link's text spliced in where it stands, with
// the rule of shared folders applied to every link on the way.  The folder
// held open is the one that was checked, whatever a name is changed to
// afterwards.  -1 when the way cannot be walked, with planted set when a
// link on it is another user's in a shared folder.
int openFolder(const std::string& path, bool& planted) {
  planted = false;
  int at = openPath(AT_FDCWD, path.front() == '/' ? "/" : ".");
  std::string todo = path;
  bool walked = false;
  for (int links = 0; at >= 0;) {
    if (todo.empty()) {
      walked = true;
      break;
    }
    size_t slash = todo.find('/');
    std::string part = todo.substr(0, slash);
    todo = slash == std::string::npos ? "" : todo.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    struct stat st, folder;
    if (::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (!S_ISLNK(st.st_mode)) {
      int next = openPath(at, part.c_str());
      ::close(at);
      at = next;
      continue;
    }
    if (::fstat(at, &folder) != 0) break;
    if (plantedIn(folder, st)) {
      planted = true;
      break;
    }
    std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlinkat(at, part.c_str(), text.data(), text.size());
    if (++links > kLinkLimit || n <= 0 || static_cast<size_t>(n) >= text.size()) break;
    text.resize(static_cast<size_t>(n));
    if (text.front() == '/') {
      ::close(at);
      at = openPath(AT_FDCWD, "/");
    }
    if (!todo.empty()) text.append(1, '/').append(todo);
    todo = std::move(text);
  }
  if (at >= 0 && walked) return at;
  if (at >= 0) ::close(at);
  return -1;
}

}  // namespace

bool plantedLinkOnTheWay(const std::string& path) {
  bool planted = false;
  int folder = openFolder(folderOf(path), planted);
  if (folder >= 0) ::close(folder);
  return planted;
}

namespace {

// The replaced file's access control list and the user's own attributes
// go with its contents; a list that cannot be copied fails the output
// rather than leave the new file more open than the old.  Whether a list
// was copied.
bool copyAttributes(int from, int to, bool& copiedList) {
  copiedList = false;
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return size == 0 || errno == ENOTSUP;
  std::string names(static_cast<size_t>(size), '\0');
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) return false;
  names.resize(static_cast<size_t>(size));
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    bool list = std::strcmp(name, "system.posix_acl_access") == 0;
    if (std::strncmp(name, "user.", 5) != 0 && !list) continue;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<size_t>(length), '\0');
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0)
      return false;
    copiedList = copiedList || list;
  }
  return true;
}

std::string nameIn(const std::string& path) { return path.substr(fileNameStart(path)); }

// Whether fd is still the one file under name in folder.
bool stillNamed(int folder, const std::string& name, int fd) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && held.st_nlink == 1 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Where the folder cannot hold an unnamed file: a name with the mark, held
// with a lock from the moment it exists to the moment it is in place.  A
// later run that took the lock first (and so removes the file) leaves the
// name to be tried again.
int createNamed(Temporary& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName(nameIn(temp.prefix));
    int fd = ::openat(temp.folder, name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(temp.folder, name, fd)) {
      temp.path = temp.prefix.substr(0, fileNameStart(temp.prefix)) + name;
      removeWhenEnded(temp.folder, name);
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// An unnamed file gets its name when it is complete, under the mark, and
// is renamed into place at once.
int nameUnnamed(Temporary& temp) {
  const std::string proc = "/proc/self/fd/" + std::to_string(temp.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName(nameIn(temp.prefix));
    if (::linkat(temp.fd, "", temp.folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, proc.c_str(), temp.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.path = temp.prefix.substr(0, fileNameStart(temp.prefix)) + name;
      removeWhenEnded(temp.folder, name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void closeFolder(Temporary& temp) {
  if (temp.folder >= 0) ::close(temp.folder);
  temp.folder = -1;
}

}  // namespace

std::optional<Temporary> createTemporary(const std::string& prefix, const std::string& replacing) {
  Temporary temp;
  temp.prefix = prefix;
  bool planted = false;
  temp.folder = openFolder(folderOf(prefix), planted);
  if (temp.folder < 0) return std::nullopt;
  // The file replaced, opened once: its owner, mode and attributes are
  // those of the file that was checked, not of one put there since.
  struct stat old, folder;
  int oldFd = -1;
  if (!replacing.empty()) {
    oldFd = ::openat(temp.folder, nameIn(replacing).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (oldFd < 0 || ::fstat(oldFd, &old) != 0 || !S_ISREG(old.st_mode) ||
        ::fstat(temp.folder, &folder) != 0 || plantedIn(folder, old)) {
      if (oldFd >= 0) ::close(oldFd);
      closeFolder(temp);
      return std::nullopt;
    }
  }
  temp.fd = ::openat(temp.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Locked as a named one is, for the moment it has a name.
  if (temp.fd >= 0) ::flock(temp.fd, LOCK_EX | LOCK_NB);
  // Filesystems without unnamed files say so in one of these ways.
  if (temp.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    temp.fd = createNamed(temp);
  bool made = temp.fd >= 0;
  if (made && oldFd >= 0) {
    // The owner first: a change of owner clears the set-id bits of the
    // mode; the group and others get their share only once any access
    // control list is in place, which sets them itself.
    takeOwnership(temp.fd, old);
    bool copiedList = false;
    made = ::fchmod(temp.fd, old.st_mode & 07700) == 0 && copyAttributes(oldFd, temp.fd, copiedList) &&
           (copiedList || ::fchmod(temp.fd, old.st_mode & 07777) == 0);
  } else if (made) {
    made = ::fchmod(temp.fd, static_cast<mode_t>(0666 & ~currentUmask())) == 0;
  }
  if (oldFd >= 0) ::close(oldFd);
  if (!made) {
    discardTemporary(temp);
    return std::nullopt;
  }
  return temp;
}

int putInPlace(Temporary& temp, const std::string& to) {
  int error = temp.path.empty() ? nameUnnamed(temp) : 0;
  if (error == 0 && ::renameat(temp.folder, nameIn(temp.path).c_str(), temp.folder,
                               nameIn(to).c_str()) != 0)
    error = errno;
  if (error != 0) {
    discardTemporary(temp);
    return error;
  }
  removeWhenEnded(-1, "");
  temp.path.clear();
  closeFolder(temp);
  // The lock goes with the close, once the file has its name.
  error = closeFile(temp.fd);
  temp.fd = -1;
  return error;
}

void discardTemporary(Temporary& temp) {
  if (temp.fd >= 0) ::close(temp.fd);
  temp.fd = -1;
  if (!temp.path.empty()) {
    removeWhenEnded(-1, "");
    ::unlinkat(temp.folder, nameIn(temp.path).c_str(), 0);
    temp.path.clear();
  }
  closeFolder(temp);
}

void removeIfStale(const std::string& path) {
  bool planted = false;
  int folder = openFolder(folderOf(path), planted);
  if (folder < 0) return;
  const std::string name = nameIn(path);
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat held;
  // Ours alone: an ordinary file of this user, with one name, that no
  // live run holds, and still the file under that name.
  if (fd >= 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      stillNamed(folder, name, fd))
    ::unlinkat(folder, name.c_str(), 0);
  if (fd >= 0) ::close(fd);
  ::close(folder);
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

// A filesystem that cannot sync a directory has nothing to sync.
bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = ::fsync(fd) == 0 || (errno != EIO && errno != ENOSPC);
  ::close(fd);
  return ok;
}

bool cutTo(int fd, uint64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)) == 0; }

bool appends(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND);
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

// Local: the names of one library never stand in for another's.
void* openLibrary(const char* soname, std::string& failure) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  failure.clear();
  if (library) return library;
  // The loader says "SONAME: ... No such file or directory" of a library
  // it found nowhere on its path; anything else (a library it needs that
  // is missing among them) is a file that would not load.
  const char* why = ::dlerror();
  const size_t length = std::strlen(soname);
  bool absent = why && std::strncmp(why, soname, length) == 0 && why[length] == ':' &&
                std::strstr(why, "No such file or directory");
  if (why && !absent) failure = why;
  return nullptr;
}

void* libraryFunction(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

std::optional<std::string> buildWithoutLibraries() { return std::nullopt; }

}  // namespace sys
