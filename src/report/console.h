// The console a run talks to, and the one way a run ends early.
//
// Every text the program prints goes to one of the two streams held here,
// so a whole run can be captured by a test or a fuzzer.  A fatal condition
// never returns to its caller: it throws RunEnd, which the driver catches,
// prints and turns into the exit status.
#pragma once

#include <iosfwd>
#include <string>

struct Console {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
};

// Thrown to end the run at once.  The message (possibly empty) goes to
// standard error when toStderr is set, else to standard output.
struct RunEnd {
  int status;
  std::string message;
  bool toStderr = false;
};

// Prints message on standard output and ends the run with status 1.
[[noreturn]] void fatal(std::string message);
// Prints message on standard error and ends the run with status 1.
[[noreturn]] void fatalToStderr(std::string message);
// Ends the run with the given status and no further text.
[[noreturn]] void endRun(int status);
