// The command line: options, one per argument with the value attached,
// then image names, wildcard patterns and "+" groups.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plan/settings.h"

// The usage text, which lists the schemes of the scheme table.
const std::string& usageText();
extern const char* const versionText;
// The long options, one a line, printed after the usage text by --help.
const std::string& longOptionsText();

struct CommandLine {
  enum class Answer { Convert, Help, Version } answer = Answer::Convert;
  Settings settings;
  std::vector<std::string> names;  // the arguments after the options
  // The -c and -m confirmations, in the order given.
  std::vector<std::string> confirmations;
  // Which options were given, where that matters to others.
  bool formatGiven = false;          // -k
  std::optional<Channels> channels;  // --channels
  bool audioFormatGiven = false;
};

// Reads the options and checks the names' order and shape; every fault
// ends the run with its message and status 1.
CommandLine readCommandLine(int argc, const char* const argv[]);
