// Output names and the pieces of a queue entry.
#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"
#include "report/console.h"

// The entry text up to its first "." or "+" (see names.cc for entries that
// begin with those characters).
std::string baseFileName(const std::string& entry);

// The image names of an entry: its text split at "+", empty pieces skipped.
std::vector<std::string> splitEntry(const std::string& entry);

// The name of the current entry's output file, from the number of entries,
// -o (wavFileName, fullPath) and the entry's base name.
std::string outputFileName(const parmFlags& parms, const std::string& baseFileName);

// The directory part of a path removed: what follows the drive and the last
// slash or backslash.
std::string namePart(const std::string& path);

// With more than four output files, asks on standard error whether to go on;
// anything but "y" or "Y" (end of input included) ends the run with status 1.
void confirmOutputCount(const parmFlags& parms, Console& con);
