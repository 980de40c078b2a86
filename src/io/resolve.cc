/*
 * Reduces an output name to a key that different spellings of one file share. followLinks() walks
 * the links of the last name step by step until it meets a descriptor, a name that is no link, or
 * a reason to stop. outputKey() then takes the identity of the open file or device itself, or that
 * of the folder plus the last name, and sameOutputFile() compares two such keys.
 */
#include "io/resolve.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The kernel's rule for links in shared folders: a folder anyone may write
// that keeps each file to its owner (the sticky bit) lends no trust to the
// links in it; only the caller's own, or the folder owner's, are followed.
bool followingIsRefused(const std::string& link, const struct stat& linkStat) {
  struct stat folder;
  if (::stat(directoryOf(link).c_str(), &folder) != 0) return false;
  // With mode 1777 the folder counts as shared, with 0777 it does not, as both bits are needed.
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!shared) return false;
  uid_t caller = ::geteuid();
  return linkStat.st_uid != caller && linkStat.st_uid != folder.st_uid;
}

// The buffer is one byte longer than the expected text, so a full buffer means the link grew since
// lstat() and the text may be cut. A size of 0, as links under /proc report, gives room for 255
// bytes. A relative text is joined to the link's folder: /a/l leading to b gives /a/b.
std::optional<std::string> linkText(const std::string& link, const struct stat& st) {
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  return text.front() == '/' ? text : directoryOf(link) + "/" + text;
}

std::optional<OutputKey> keyOfOpenFile(const struct stat& st) {
  return OutputKey{st.st_dev, st.st_ino, ""};
}

std::optional<OutputKey> folderKey(const std::string& folder, FolderLookups* folders) {
  if (folders) {
    auto known = folders->seen.find(folder);
    if (known != folders->seen.end()) return known->second;
  }
  struct stat st;
  std::optional<OutputKey> key;
  if (::stat(folder.c_str(), &st) == 0) key = keyOfOpenFile(st);
  // A failed lookup is kept too, so a missing folder is not asked for again.
  if (folders) folders->seen.emplace(folder, key);
  return key;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<int> descriptorNamed(const std::string& name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    // Nine digits at most, so that fd cannot overflow an int; a longer number is taken as an
    // ordinary path.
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

std::optional<std::string> linkTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  return linkText(path, st);
}

ResolvedName followLinks(std::string path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    // Asked before lstat(), because /dev/stdout is itself a link on Linux and following it would
    // lose the descriptor.
    if (descriptorNamed(path)) return {path, true, false, true};
    if (::lstat(path.c_str(), &st) != 0) return {path, true, false, errno != ENOENT};
    if (!S_ISLNK(st.st_mode)) return {path, true, false, true};
    if (followingIsRefused(path, st)) return {path, false, true, true};
    std::optional<std::string> next = linkText(path, st);
    if (!next) return {path, false, false, true};
    path = std::move(*next);
  }
  return {path, false, false, true};
}

std::optional<OutputKey> outputKey(const std::string& target, FolderLookups* folders) {
  struct stat st;
  if (std::optional<int> fd = descriptorNamed(target)) {
    if (::fstat(*fd, &st) != 0) return std::nullopt;
    return keyOfOpenFile(st);
  }
  ResolvedName resolved = followLinks(target);
  if (!resolved.followed) return std::nullopt;
  if (descriptorNamed(resolved.path)) return outputKey(resolved.path);
  // followLinks() found no name there when it stopped without a link.
  bool exists = resolved.exists && ::stat(resolved.path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return keyOfOpenFile(st);
  // A regular file is keyed by folder and name, not by its own inode, so two hard links in one
  // folder stay two outputs. The name is set on a copy, which leaves the entry in folders
  // nameless.
  std::optional<OutputKey> key = folderKey(directoryOf(resolved.path), folders);
  if (key) key->name = fileNameOf(resolved.path);
  return key;
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  std::optional<OutputKey> ka = outputKey(a), kb = outputKey(b);
  if (ka && kb) return *ka == *kb;
  return a == b;
}
