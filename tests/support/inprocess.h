// Conversions run inside the test process, with the settings record filled
// directly rather than from a command line.
#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"
#include "support/e2e.h"

struct Outcome {
  int status;
  std::string out, err;
};

// An entry's image names as paths in dir, still joined with "+".
std::string entryIn(const TempDir& dir, const std::string& entry);

// Queues the entries (image names in dir, joined with "+") and converts
// them with parms as they stand; with several entries the outputs land in
// dir.  The confirmation question is answered "y".
Outcome convertIn(const TempDir& dir, parmFlags& parms, const std::vector<std::string>& entries);
