// The command line: options, one per argument with the value attached,
// then image names, wildcard patterns and "+" groups.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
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

// The settings the web page offers, each made from the row of the option it
// stands for.  A choice's value is the option's value as the command line
// writes it; the default choice stands for the option not given.  A switch
// has no choices: any value but the empty one gives it.
struct PageChoice {
  std::string value;
  std::string label;
  size_t imageBytes = 0;    // a scheme's: the size of image it takes
  bool mayNotLoad = false;  // a volume below the lowest that loads through every player
};
struct PageSetting {
  std::string name;    // the page's field: "speed"
  std::string option;  // "-f", "--channels"
  std::string label;
  std::vector<PageChoice> choices;  // in the page's order
  std::string defaultValue;
};
// In the order of the rows: the options' letters first, then the long ones.
const std::vector<PageSetting>& pageSettings();

// The settings the page's choices give (a field's name and its value): each
// read by its option's row, and the whole checked as the command line is.
// A setting left out, or its default choice, is the option not given; a
// name the page does not offer, or a value the option does not take, ends
// the run with its message.
Settings readPageSettings(const std::vector<std::pair<std::string, std::string>>& chosen);
