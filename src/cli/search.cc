/*
 * Answers what a name is and which files match a pattern by asking the platform layer afresh on
 * each call.
 */
#include "cli/search.h"

#include "platform/system.h"

bool isOrdinaryFile(const std::string& name) {
  std::optional<sys::FileInfo> info = sys::fileInfo(name);
  // No info also gives false.
  return info && info->kind == sys::FileKind::Regular;
}

bool isFolder(const std::string& name) {
  std::optional<sys::FileInfo> info = sys::fileInfo(name);
  return info && info->kind == sys::FileKind::Directory;
}

std::vector<std::string> findFiles(const std::string& pattern) { return sys::findFiles(pattern); }
