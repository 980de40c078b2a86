// The entries of a run: every name argument expanded, each entry once.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct Entries {
  std::vector<std::string> queued;     // entry texts in order, each once
  std::vector<std::string> unmatched;  // name arguments that matched nothing
};

// Queues a "+" group as typed, an existing ordinary file or folder as
// named, and every ordinary file a pattern matches; a name that matches nothing is
// reported on err and kept in unmatched.
Entries expandNames(const std::vector<std::string>& names, std::ostream& err);
