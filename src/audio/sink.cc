/*
 * Gathers bytes in a fixed buffer and hands them to a file descriptor; flushed_ + used_ is the
 * logical end of the file. create comes before any write, and close or the destructor ends the
 * use. An error goes through failed, which leaves fd_ at -1, so the destructor that runs
 * afterwards has nothing to do.
 */
#include "audio/sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "report/console.h"
#include "report/format.h"

namespace {

constexpr size_t kBufferBytes = 1 << 20;

bool writeAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was done; an interrupted
    // call is simply repeated.
    ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

Sink::Sink() : buffer_(kBufferBytes) {}

Sink::~Sink() {
  if (fd_ < 0) return;
  writeAll(fd_, buffer_.data(), used_);
  ::close(fd_);
}

bool Sink::create(const std::string& name) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  name_ = name;
  used_ = 0;
  flushed_ = 0;
  flength = 0;
  return true;
}

void Sink::writeUncounted(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) flush();
    size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
  }
}

void Sink::flush() {
  if (!writeAll(fd_, buffer_.data(), used_)) failed();
  flushed_ += used_;
  used_ = 0;
}

void Sink::patch32(uint32_t offset, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  // A small file is still wholly in the buffer: patch it there, and it
  // reaches the disk in one write.
  if (offset >= flushed_ && offset + 4 <= flushed_ + used_) {
    std::memcpy(buffer_.data() + (offset - flushed_), bytes, 4);
    return;
  }
  // The flush puts every byte of the field in the file first, or a later one would overwrite the
  // patch. pwrite leaves the file position at the end, where writing goes on.
  flush();
  if (::pwrite(fd_, bytes, 4, offset) != 4) failed();
}

void Sink::close() {
  flush();
  int fd = fd_;
  // Cleared before closing, so that failed does not close the descriptor a second time.
  fd_ = -1;
  if (::close(fd) != 0) failed();
}

void Sink::failed() {
  // Whatever is still buffered cannot be trusted to reach the file either.
  used_ = 0;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  fatal(sformat("ERROR: unable to write wavFile %s\n", name_.c_str()));
}
