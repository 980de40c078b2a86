#include "cli/find.h"

#include <ostream>

#include "cli/search.h"
#include "report/format.h"

int myGlob(const std::string& globString, Queue& fileNameQ, int& fileCount, Console& con) {
  // A multi-load group goes into the queue as typed; its images are opened
  // (or found missing) when its turn comes.
  if (globString.find('+') != std::string::npos) {
    addq(fileNameQ, globString, fileCount);
    return 0;
  }
  // A file that exists under exactly this name is that file, even when its
  // name holds pattern characters, as "Frogger [b].bin" does.
  if (isOrdinaryFile(globString)) {
    addq(fileNameQ, globString, fileCount);
    return 0;
  }
  std::vector<std::string> found = findFiles(globString);
  if (found.empty()) {
    con.out << sformat("No files matching %s in current directory!\n", globString.c_str());
    return 0;
  }
  for (const std::string& name : found) addq(fileNameQ, name, fileCount);
  return 0;
}
