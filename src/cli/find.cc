#include "cli/find.h"

// Placeholder until the wildcard search lands: every argument as given.
int myGlob(const std::string& globString, Queue& fileNameQ, int& fileCount, Console&) {
  addq(fileNameQ, globString, fileCount);
  return 0;
}
