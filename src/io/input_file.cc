#include "io/input_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/system.h"

namespace {

// A folder is one on every system, also where it cannot be opened at all.
std::string unopenedReason(const std::string& name, int error) {
  std::optional<sys::FileInfo> info = sys::fileInfo(name);
  return sys::errorText(info && info->kind == sys::FileKind::Directory ? EISDIR : error);
}

std::optional<InputFile> refused(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<InputFile> readInputFile(const std::string& name, size_t keepBytes,
                                       std::string* why) {
  // Non-blocking, so that a FIFO among the names cannot stall the run
  // before it is refused as no ordinary file.
  int fd = sys::openForReading(name, true);
  if (fd < 0) return refused(why, unopenedReason(name, sys::lastError()));
  std::optional<sys::FileInfo> info = sys::openFileInfo(fd);
  if (!info || info->kind != sys::FileKind::Regular) {
    sys::closeFile(fd);
    if (info && info->kind == sys::FileKind::Directory)
      return refused(why, sys::errorText(EISDIR));
    return refused(why, "not a regular file");
  }
  InputFile f;
  f.size = static_cast<size_t>(info->size);
  f.bytes.resize(std::min(f.size, keepBytes));
  size_t got = 0;
  long n = 0;
  while (got < f.bytes.size()) {
    n = sys::readSome(fd, std::span(f.bytes).subspan(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  int error = n < 0 ? sys::lastError() : EIO;
  sys::closeFile(fd);
  if (got < f.bytes.size()) return refused(why, sys::errorText(error));
  return f;
}
