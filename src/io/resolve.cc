/*
 * Reduces an output name to a key that is equal for two names when writing them would replace the
 * same file. outputKey() takes a descriptor name straight to its open file; any other name goes
 * through followLinks() and is then keyed by its folder and last name, or by itself when it is no
 * regular file. sameOutputFile() compares two such keys. The path helpers all split at
 * sys::fileNameStart(), so folder and name always meet at the same place.
 */
#include "io/resolve.h"

#include <cstring>
#include <utility>

#include "platform/system.h"

namespace {

std::optional<OutputKey> keyOfFile(const sys::FileInfo& info) { return OutputKey{info.id, ""}; }

// A failed lookup is stored as well, so a folder that cannot be found is asked for once per pass.
// The key returned is a copy, which lets outputKey() fill in its name without changing the stored
// one.
std::optional<OutputKey> folderKey(const std::string& folder, FolderLookups* folders) {
  if (folders) {
    auto known = folders->seen.find(folder);
    if (known != folders->seen.end()) return known->second;
  }
  std::optional<OutputKey> key;
  if (std::optional<sys::FileInfo> info = sys::fileInfo(folder)) key = keyOfFile(*info);
  if (folders) folders->seen.emplace(folder, key);
  return key;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  size_t start = sys::fileNameStart(path);
  if (start == 0) return ".";
  // The separator before the name goes, unless it is the root's.
  size_t end = start;
  // "roms/o" gives "roms", but "/o" keeps its "/" because end is 1, and a separator after a
  // drive's colon stays too.
  if (end > 1 && sys::isFolderSeparator(path[end - 1]) && path[end - 2] != ':') --end;
  return path.substr(0, end);
}

std::string fileNameOf(const std::string& path) { return path.substr(sys::fileNameStart(path)); }

std::string besideFile(const std::string& path, const std::string& name) {
  return path.substr(0, sys::fileNameStart(path)) + name;
}

std::optional<int> descriptorNamed(const std::string& name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    // At least one digit and at most nine: 999999999 still fits an int, so the sum below cannot
    // overflow.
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
  std::optional<sys::LinkStep> step = sys::linkStep(path);
  if (!step) return std::nullopt;
  return step->target;
}

ResolvedName followLinks(std::string path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    if (descriptorNamed(path)) return {path, true, false, true};
    std::optional<sys::LinkStep> step = sys::linkStep(path);
    if (!step) {
      // The folder the file goes in is reached through no planted link.
      if (sys::plantedLinkOnTheWay(path)) return {path, false, true, true};
      std::optional<bool> exists = sys::nameExists(path);
      // When the system cannot say whether the name exists, it counts as existing, and outputKey()
      // then asks for its file information.
      return {path, true, false, exists.value_or(true)};
    }
    if (step->planted) return {path, false, true, true};
    if (!step->target) return {path, false, false, true};
    // A loop of links uses up the count and leaves by the return below, with followed false.
    path = std::move(*step->target);
  }
  return {path, false, false, true};
}

std::optional<OutputKey> outputKey(const std::string& target, FolderLookups* folders) {
  if (std::optional<int> fd = descriptorNamed(target)) {
    std::optional<sys::FileInfo> info = sys::openFileInfo(*fd);
    if (!info) return std::nullopt;
    return keyOfFile(*info);
  }
  ResolvedName resolved = followLinks(target);
  if (!resolved.followed) return std::nullopt;
  // The second call ends in the descriptor branch above, so this goes one level deep.
  if (descriptorNamed(resolved.path)) return outputKey(resolved.path);
  // followLinks() found no name there when it stopped without a link.
  std::optional<sys::FileInfo> info;
  if (resolved.exists) info = sys::fileInfo(resolved.path);
  // A regular file falls through to folder and name, which keeps hard links apart.
  if (info && info->kind != sys::FileKind::Regular) return keyOfFile(*info);
  std::optional<OutputKey> key = folderKey(directoryOf(resolved.path), folders);
  if (key) key->name = fileNameOf(resolved.path);
  return key;
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  std::optional<OutputKey> ka = outputKey(a), kb = outputKey(b);
  if (ka && kb) return *ka == *kb;
  return a == b;
}
