#include "cli/names.h"

#include "platform/system.h"

namespace {

std::string firstImage(const std::string& entry) {
  size_t start = entry.find_first_not_of('+');
  if (start == std::string::npos) return {};
  size_t end = entry.find('+', start);
  return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::vector<std::string> splitEntry(const std::string& entry, bool keepEmpty) {
  std::vector<std::string> names;
  size_t pos = entry.find_first_not_of('+');
  if (pos == std::string::npos) return keepEmpty ? std::vector<std::string>{""} : names;
  while (true) {
    size_t plus = entry.find('+', pos);
    std::string name = entry.substr(pos, plus == std::string::npos ? plus : plus - pos);
    if (keepEmpty || !name.empty()) names.push_back(std::move(name));
    if (plus == std::string::npos) break;
    pos = plus + 1;
  }
  return names;
}

std::string outputNamePart(const std::string& entry) {
  std::string image = firstImage(entry);
  std::string file = image.substr(sys::fileNameStart(image));
  size_t dot = file.rfind('.');
  return file.substr(0, dot == 0 ? std::string::npos : dot);
}

std::string outputName(const std::string& entry, int outputCount, const std::string& outputOption,
                       const std::string& extension) {
  if (outputCount <= 1) {
    if (!outputOption.empty()) return outputOption;
    std::string image = firstImage(entry);
    return image.substr(0, sys::fileNameStart(image)) + outputNamePart(entry) + extension;
  }
  std::string name = outputNamePart(entry) + extension;
  if (outputOption.empty()) return name;
  // A folder given with its separator, or a drive alone, takes the name as
  // it is; "/" separates on every system.
  bool ended = sys::fileNameStart(outputOption) == outputOption.size();
  return outputOption + (ended ? "" : "/") + name;
}
