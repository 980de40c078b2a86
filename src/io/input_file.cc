#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::optional<InputFile> readInputFile(const std::string& name, size_t keepBytes) {
  // Non-blocking, so that a FIFO among the names cannot stall the run
  // before it is refused as no ordinary file.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  InputFile f;
  f.size = static_cast<size_t>(st.st_size);
  f.bytes.resize(std::min(f.size, keepBytes));
  size_t got = 0;
  while (got < f.bytes.size()) {
    ssize_t n = ::read(fd, f.bytes.data() + got, f.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < f.bytes.size()) return std::nullopt;
  return f;
}
