#include "cli/names.h"

#include <istream>
#include <ostream>

#include "report/format.h"

std::string baseFileName(const std::string& entry) {
  size_t start = 0;
  size_t cut = 0;
  if (!entry.empty() && (entry[0] == '.' || entry[0] == '+')) {
    // Leading "+" characters are separators, not part of a name; a leading
    // relative prefix such as "./", "../" or "..\..\" belongs to the name.
    start = entry.find_first_not_of('+');
    if (start == std::string::npos) return {};
    cut = entry.find_first_not_of("./\\", start);
    if (cut == std::string::npos) cut = entry.size();
  }
  size_t end = entry.find_first_of(".+", cut);
  if (end == std::string::npos) end = entry.size();
  return entry.substr(start, end - start);
}

std::vector<std::string> splitEntry(const std::string& entry) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < entry.size()) {
    size_t plus = entry.find('+', pos);
    if (plus == std::string::npos) plus = entry.size();
    if (plus > pos) names.push_back(entry.substr(pos, plus - pos));
    pos = plus + 1;
  }
  return names;
}

std::string namePart(const std::string& path) {
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    start = 2;
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && slash + 1 > start) start = slash + 1;
  return path.substr(start);
}

std::string outputFileName(const parmFlags& parms, const std::string& base) {
  if (parms.binFileCount <= 1) return parms.wavFileName;
  return parms.fullPath + namePart(base) + ".wav";
}

void confirmOutputCount(const parmFlags& parms, Console& con) {
  if (parms.binFileCount <= 4) return;
  // Lines already printed (the -c and -m confirmations) come before the
  // question on a terminal.
  con.out.flush();
  con.err << sformat("Warning! %d .wav files will be created, Continue? (Y/N)", parms.binFileCount);
  con.err.flush();
  char answer = 0;
  if (!con.in.get(answer) || (answer != 'y' && answer != 'Y')) endRun(1);
}
