/*
 * Gathers text up to kHeldBytes and passes it to the descriptor when the buffer fills, on a flush
 * and at the end. drain() sets error_ at the first failed write; from then on text is accepted and
 * dropped, and finish() gives the reason.
 */
#include "io/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// As much as the standard library's own stream would hold.
constexpr size_t kHeldBytes = BUFSIZ;

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) { held_.reserve(kHeldBytes); }

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  size_t count = static_cast<size_t>(n);
  if (held_.size() + count > kHeldBytes) drain();
  // After a failure the text has nowhere to go; the run goes on to its end.
  if (error_ == 0) held_.insert(held_.end(), s, s + count);
  // A text larger than the whole buffer is held for a moment and goes out here.
  if (held_.size() >= kHeldBytes) drain();
  return n;
}

int DescriptorBuffer::sync() {
  drain();
  return 0;
}

void DescriptorBuffer::drain() {
  size_t done = 0;
  while (error_ == 0 && done < held_.size()) {
    ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as a failure, or the loop would not end.
    if (n <= 0) error_ = n < 0 ? errno : EIO;
    if (n > 0) done += static_cast<size_t>(n);
  }
  held_.clear();
}

std::optional<std::string> DescriptorBuffer::finish() {
  drain();
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
  // A second finish() then closes nothing.
  fd_ = -1;
  if (error_ == 0 || error_ == EPIPE) return std::nullopt;
  return std::string(std::strerror(error_));
}
