/*
 * Wraps plain descriptor calls for a file or standard input. open() settles whether the input is
 * an ordinary file, and so whether size_ and seeking apply. read, skip and seek share position_,
 * counted from base_, while readAt moves neither it nor the descriptor's own offset.
 */
#include "check/byte_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "check/unusable.h"

std::unique_ptr<ByteInput> ByteInput::open(const std::string& name) {
  std::unique_ptr<ByteInput> in(new ByteInput);
  in->name_ = name;
  if (name == "-") {
    in->standardInput_ = true;
    in->fd_ = 0;
    in->label_ = "standard input";
  } else {
    in->label_ = name;
    in->fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in->fd_ < 0) unusable("cannot read " + name);
  }
  struct stat st;
  if (::fstat(in->fd_, &st) != 0) unusable("cannot read " + in->label_);
  if (S_ISDIR(st.st_mode)) unusable("cannot read " + in->label_ + ": it is a directory");
  in->device_ = st.st_dev;
  in->inode_ = st.st_ino;
  if (S_ISREG(st.st_mode)) {
    off_t here = ::lseek(in->fd_, 0, SEEK_CUR);
    if (here >= 0 && here <= st.st_size) {
      in->seekable_ = true;
      in->size_ = static_cast<uint64_t>(st.st_size);
      in->position_ = static_cast<uint64_t>(here);
      // Standard input redirected from a file counts from where it stands.
      if (here > 0) {
        // A file of 100 bytes standing at 40 becomes an input of size 60 with base_ 40 and
        // position_ 0; seek and readAt add base_ back.
        in->size_ -= static_cast<uint64_t>(here);
        in->base_ = static_cast<uint64_t>(here);
        in->position_ = 0;
      }
    }
  }
  return in;
}

ByteInput::~ByteInput() {
  // Descriptor 0 was not opened here, so it is left open.
  if (fd_ >= 0 && !standardInput_) ::close(fd_);
}

size_t ByteInput::read(std::span<uint8_t> out) {
  size_t got = 0;
  // A pipe may hand over fewer bytes than asked for, so a short read is no sign of the end; only 0
  // is.
  while (got < out.size()) {
    ssize_t n = ::read(fd_, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) unusable("cannot read " + label_);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  position_ += got;
  return got;
}

bool ByteInput::skip(uint64_t n) {
  if (seekable_) {
    // The min keeps the unsigned subtraction from wrapping if position_ has passed size_. With
    // size 100 at position 90, skip(20) finds 10 left, moves to 100 and returns false.
    bool whole = n <= size_ - std::min(position_, size_);
    seek(whole ? position_ + n : size_);
    return whole;
  }
  std::array<uint8_t, 1 << 16> scratch;
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, scratch.size()));
    size_t got = read(std::span(scratch).first(want));
    if (got < want) return false;
    n -= got;
  }
  return true;
}

bool ByteInput::readAt(uint64_t offset, std::span<uint8_t> out) const {
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n =
        ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(base_ + offset + got));
    if (n < 0 && errno == EINTR) continue;
    // An error and an early end both give false, and out may be partly filled by then.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

void ByteInput::seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(base_ + offset), SEEK_SET) < 0)
    unusable("cannot read " + label_);
  position_ = offset;
}
