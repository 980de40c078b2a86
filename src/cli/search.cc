#include "cli/search.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>

bool isOrdinaryFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> findFiles(const std::string& pattern) {
  std::vector<std::string> found;
  glob_t matches{};
  // No escaping: a backslash in a pattern is a character of a name.  The
  // order is ours (byte-wise), not the locale's collation.
  int rc = ::glob(pattern.c_str(), GLOB_NOESCAPE | GLOB_NOSORT, nullptr, &matches);
  if (rc == GLOB_NOSPACE) {
    ::globfree(&matches);
    throw std::bad_alloc();
  }
  if (rc == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      std::string path = matches.gl_pathv[i];
      if (isOrdinaryFile(path)) found.push_back(std::move(path));
    }
  }
  ::globfree(&matches);
  std::sort(found.begin(), found.end());
  return found;
}
