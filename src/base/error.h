// The one way a run ends early.
//
// A fatal condition never returns to its caller: it throws RunEnd, which
// the program's top level catches, prints and turns into the exit status,
// so every path can be exercised inside one process.
#pragma once

#include <string>

struct RunEnd {
  int status;
  std::string message;  // for standard error; may be empty
};

// Ends the run with status 1 and message on standard error.
[[noreturn]] void fail(std::string message);
// Ends the run with the given status and no further text.
[[noreturn]] void endRun(int status);
