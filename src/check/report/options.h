// tonecheck's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/input/samples.h"

extern const char* const tonecheckUsage;

struct Options {
  bool raw = false;
  bool invert = false;  // listen as through a player that inverts
  bool verbose = false;  // every record and page, not only the first failure
  SourceChannel channel = SourceChannel::mix;
  std::optional<std::string> extract, plot;
  std::string file;
  std::vector<std::string> images;
};

// The options of a run that checks a file.  A fault in them ends the run
// as unusable, with the usage text.
Options parseOptions(int argc, const char* const argv[]);
