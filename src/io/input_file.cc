#include "io/input_file.h"

#include <algorithm>

#include "platform/system.h"

std::optional<InputFile> readInputFile(const std::string& name, size_t keepBytes) {
  // Non-blocking, so that a FIFO among the names cannot stall the run
  // before it is refused as no ordinary file.
  int fd = sys::openForReading(name, true);
  if (fd < 0) return std::nullopt;
  std::optional<sys::FileInfo> info = sys::openFileInfo(fd);
  if (!info || info->kind != sys::FileKind::Regular) {
    sys::closeFile(fd);
    return std::nullopt;
  }
  InputFile f;
  f.size = static_cast<size_t>(info->size);
  f.bytes.resize(std::min(f.size, keepBytes));
  size_t got = 0;
  while (got < f.bytes.size()) {
    long n = sys::readSome(fd, std::span(f.bytes).subspan(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  sys::closeFile(fd);
  if (got < f.bytes.size()) return std::nullopt;
  return f;
}
