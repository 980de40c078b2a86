#include "support/inprocess.h"

#include <algorithm>
#include <sstream>

#include "cli/queue.h"
#include "driver/driver.h"

std::string entryIn(const TempDir& dir, const std::string& entry) {
  std::string full;
  size_t pos = 0;
  while (pos <= entry.size()) {
    size_t plus = std::min(entry.find('+', pos), entry.size());
    if (!full.empty()) full += '+';
    full += dir / entry.substr(pos, plus - pos);
    pos = plus + 1;
  }
  return full;
}

Outcome convertIn(const TempDir& dir, parmFlags& parms, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries)
    addq(parms.binFileQ, entryIn(dir, entry), parms.binFileCount);
  if (entries.size() > 1) parms.fullPath = dir.path() + "/";
  std::ostringstream out, err;
  std::istringstream in("y");
  Console con{out, err, in};
  int status = convertQueue(parms, con);
  return {status, out.str(), err.str()};
}
