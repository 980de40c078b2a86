// The directory search that wildcard arguments go through: a thin layer
// over POSIX glob(3) and stat(2), standing in for a first-match/next-match
// search for ordinary files.  "/" separates directories; a backslash is an
// ordinary character of a name.
#pragma once

#include <string>
#include <vector>

// Whether name is an ordinary file, or a symbolic link to one.
bool isOrdinaryFile(const std::string& name);

// The ordinary files that pattern matches ("*", "?" and "[...]", case
// counting, a leading "." of a name matched only by a "." in the pattern),
// as paths built from the pattern's directories, in byte-wise order.
std::vector<std::string> findFiles(const std::string& pattern);
