// Conversions run inside the test process: a command line record filled
// directly (settings and names, no option text) and handed to
// runConversion, with the scratch directory as the current directory.
#pragma once

#include <string>
#include <vector>

#include "plan/settings.h"
#include "support/e2e.h"

struct InProcessRun {
  Settings settings;
  std::vector<std::string> names;  // as typed: image names, patterns, "+" groups
  std::string input = "y";         // standard input: the answer to the question
  bool outIsTerminal = false;      // draw the meter as on a terminal
  bool inIsTerminal = false;       // ask as of someone at a terminal
};

// Runs the conversion inside dir (names are relative to it) and restores
// the current directory.
RunResult convertIn(const TempDir& dir, const InProcessRun& run);

// The common case: these settings, these names.
inline RunResult convertIn(const TempDir& dir, const Settings& s,
                         const std::vector<std::string>& names) {
  return convertIn(dir, InProcessRun{s, names});
}

// Settings for a quiet run (-d0), raw (-r) unless wav is set.
Settings quietSettings(bool raw = true);
