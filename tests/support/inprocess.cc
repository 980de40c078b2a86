#include "support/inprocess.h"

#include <algorithm>
#include <sstream>

#include "cli/queue.h"
#include "driver/driver.h"

Outcome convertIn(const TempDir& dir, parmFlags& parms, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    std::string full;
    size_t pos = 0;
    while (pos <= entry.size()) {
      size_t plus = std::min(entry.find('+', pos), entry.size());
      if (!full.empty()) full += '+';
      full += dir / entry.substr(pos, plus - pos);
      pos = plus + 1;
    }
    addq(parms.binFileQ, full, parms.binFileCount);
  }
  if (entries.size() > 1) parms.fullPath = dir.path() + "/";
  std::ostringstream out, err;
  std::istringstream in("y");
  Console con{out, err, in};
  int status = convertQueue(parms, con);
  return {status, out.str(), err.str()};
}
