// The directory search that wildcard arguments go through, as the system
// the program runs on matches names (see platform/system.h).
#pragma once

#include <string>
#include <vector>

// Whether name is an ordinary file, or a symbolic link to one.
bool isOrdinaryFile(const std::string& name);
// Whether name is a folder, or a symbolic link to one.
bool isFolder(const std::string& name);

// The ordinary files that pattern matches, as paths built from the
// pattern's folders, in byte-wise order: "*", "?" and "[...]", case
// counting, on POSIX; "*" and "?", case not counting, on Windows.  A
// leading "." of a name is matched only by a "." in the pattern.
std::vector<std::string> findFiles(const std::string& pattern);
