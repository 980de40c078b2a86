#include "cli/entries.h"

#include <ostream>
#include <unordered_set>

#include "base/text.h"
#include "cli/search.h"

Entries expandNames(const std::vector<std::string>& names, std::ostream& err) {
  Entries e;
  std::unordered_set<std::string> seen;
  auto queue = [&](const std::string& entry) {
    if (seen.insert(entry).second) e.queued.push_back(entry);
  };
  for (const std::string& name : names) {
    // A file that exists under exactly this name is that file, even when its
    // name holds pattern characters, as "Frogger [b].bin" does.
    // A folder named as an image is queued too, and its entry refused
    // when it is read, for the reason the system gives.
    if (name.find('+') != std::string::npos || isOrdinaryFile(name) || isFolder(name)) {
      queue(name);
      continue;
    }
    std::vector<std::string> found = findFiles(name);
    if (found.empty()) {
      err << sformat("No files matching %s in current directory!\n", shownName(name).c_str());
      e.unmatched.push_back(name);
    }
    for (const std::string& f : found) queue(f);
  }
  return e;
}
