// Where a name leads: the file that writing under it would replace.
//
// Two names are one file when they resolve to one, however they are typed:
// through symbolic links, "." and "..", another spelling of the same
// folder.  Links are followed by the rule the kernel applies when it
// protects links: a link in a world-writable sticky folder (/tmp) is
// followed only when it belongs to the caller or to the folder's owner, so
// no one can plant a link there that sends a run's output onto a file of
// their choosing.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <string>

#include "platform/system.h"

std::string directoryOf(const std::string& path);
std::string fileNameOf(const std::string& path);
// A name in the folder of path: "roms/game.wav" and ".x" give "roms/.x".
std::string besideFile(const std::string& path, const std::string& name);

// The descriptor that a name of an open descriptor names (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N).
std::optional<int> descriptorNamed(const std::string& name);

// As many links as the kernel follows in one name.
inline constexpr int kMaxLinks = 40;

// The name a symbolic link leads to, one step; nothing when path is no link
// or cannot be read.
std::optional<std::string> linkTarget(const std::string& path);

struct ResolvedName {
  std::string path;          // links followed; the last name may not exist
  bool followed = false;     // false: a loop, or a link that cannot be read
  bool plantedLink = false;  // refused: a link another user left in a shared folder
  bool exists = true;        // false: no name at path at all
};

// Follows the links of the last name, stopping at a name of an open
// descriptor, which stands for itself; a link another user planted in a
// shared folder, there or anywhere on the way to the folder the name
// ends in, is refused.
ResolvedName followLinks(std::string path);

inline constexpr const char* kPlantedLinkReason =
    "a link in a shared folder owned by another user";
inline constexpr const char* kPlantedFileReason =
    "a file in a shared folder owned by another user";

// What tells the written files apart: an existing file that is written in
// place (a device, a FIFO) by itself, any other by its folder and name, so
// that a new file and a file to be replaced compare alike.
struct OutputKey {
  sys::FileId file;  // of the file itself, or of the folder
  std::string name;  // empty for a file written in place
  auto operator<=>(const OutputKey&) const = default;
};

// The folders a pass over many names has looked up, so that each is
// looked up once; for one pass only, since a folder can change between two.
struct FolderLookups {
  std::map<std::string, std::optional<OutputKey>> seen;
};

// The key of the file that writing target would put in place; nothing when
// target leads nowhere a file could be.
std::optional<OutputKey> outputKey(const std::string& target, FolderLookups* folders = nullptr);

// Whether two output names lead to one file; two names that lead nowhere
// are compared as they are spelled.
bool sameOutputFile(const std::string& a, const std::string& b);
