/*
 * Cuts entries into image names and builds output names from them. outputName takes the first
 * image, drops its folders and extension through outputNamePart and adds the format's extension.
 * partName and playlistName start from a finished output name and share extensionStart to find
 * where to cut. Where a file name begins is left to sys::fileNameStart, so the differences between
 * systems enter there.
 */
#include "cli/names.h"

#include "platform/system.h"

namespace {

// For "+a.b.bin+c.bin" the name runs from index 1 up to the "+" at 8, giving "a.b.bin"; an entry
// with nothing but "+" gives an empty string.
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
  // With keepEmpty, an entry without any name still yields one empty name, so a caller looking for
  // missing names finds it.
  if (pos == std::string::npos) return keepEmpty ? std::vector<std::string>{""} : names;
  while (true) {
    size_t plus = entry.find('+', pos);
    std::string name = entry.substr(pos, plus == std::string::npos ? plus : plus - pos);
    if (keepEmpty || !name.empty()) names.push_back(std::move(name));
    if (plus == std::string::npos) break;
    // After a trailing "+" this equals the entry's length, which find and substr accept; the next
    // turn yields an empty name and ends.
    pos = plus + 1;
  }
  return names;
}

std::string outputNamePart(const std::string& entry) {
  std::string image = firstImage(entry);
  std::string file = image.substr(sys::fileNameStart(image));
  size_t dot = file.rfind('.');
  // Without a dot, rfind gives npos and the whole name stays, as it does for ".hidden", whose only
  // dot is at 0.
  return file.substr(0, dot == 0 ? std::string::npos : dot);
}

namespace {

// Where output's extension begins, or its end when it has none; a name
// that is only the extension has none.
size_t extensionStart(const std::string& output, const std::string& extension) {
  size_t name = sys::fileNameStart(output);
  // At least one character must stand before the extension: "out/.wav" has 8 characters and would
  // need 4 + 4 + 1.
  if (output.size() < name + extension.size() + 1) return output.size();
  size_t at = output.size() - extension.size();
  for (size_t i = 0; i < extension.size(); ++i) {
    char c = output[at + i];
    // Only output's letters are lowered, so extension must be passed in lower case.
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != extension[i]) return output.size();
  }
  return at;
}

}  // namespace

std::string partName(const std::string& output, int part, const std::string& extension) {
  size_t at = extensionStart(output, extension);
  // The tail is copied from output, so "LOAD.FLAC" keeps its capitals in "LOAD-2.FLAC".
  return output.substr(0, at) + "-" + std::to_string(part) + output.substr(at);
}

std::string playlistName(const std::string& output, const std::string& extension) {
  return output.substr(0, extensionStart(output, extension)) + ".m3u";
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
