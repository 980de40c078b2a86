// The console a run talks to.  Every text the program prints goes to one of
// the two streams held here, so a whole run can be captured by a test.
#pragma once

#include <iosfwd>

struct Console {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  // Whether out is a terminal, where the progress meter is drawn.
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  bool inIsTerminal = false;
};
