// What a check was asked for: the settings tonecheck's command line
// (command_line.h) reads, which the report words its findings by.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/input/samples.h"

struct Options {
  bool raw = false;
  bool invert = false;  // listen as through a player that inverts
  bool verbose = false;  // every record and page, not only the first failure
  SourceChannel channel = SourceChannel::mix;
  std::optional<std::string> extract, plot;
  std::string file;
  std::vector<std::string> images;
};

