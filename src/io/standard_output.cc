#include "io/standard_output.h"

#include <cstdio>

#include "platform/system.h"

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
  if (error_ == 0 && !held_.empty())
    error_ = sys::writeAll(fd_, held_);
  held_.clear();
}

std::optional<std::string> DescriptorBuffer::finish() {
  drain();
  if (fd_ >= 0) {
    int closing = sys::closeFile(fd_);
    if (error_ == 0) error_ = closing;
  }
  fd_ = -1;
  if (error_ == 0 || sys::isBrokenPipe(error_)) return std::nullopt;
  return sys::errorText(error_);
}
