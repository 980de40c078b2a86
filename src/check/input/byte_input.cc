/*
 * Wraps one descriptor, a named file or standard input, and counts the bytes consumed in
 * position_. Offsets are relative to base_, where the descriptor stood at opening, so seek and
 * readAt add it back. Input that cannot seek is skipped by reading it away.
 */
#include "check/input/byte_input.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "check/input/unusable.h"
#include "platform/system.h"

std::unique_ptr<ByteInput> ByteInput::open(const std::string& name) {
  std::unique_ptr<ByteInput> in(new ByteInput);
  in->name_ = name;
  if (name == "-") {
    in->standardInput_ = true;
    in->fd_ = 0;
    in->label_ = "standard input";
  } else {
    in->label_ = shownName(name);
    in->fd_ = sys::openForReading(name);
    if (in->fd_ < 0) unusable("cannot read " + in->label_);
  }
  std::optional<sys::FileInfo> info = sys::openFileInfo(in->fd_);
  if (!info) unusable("cannot read " + in->label_);
  if (info->kind == sys::FileKind::Directory)
    unusable("cannot read " + in->label_ + ": it is a directory");
  in->file_ = info->id;
  in->ordinaryFile_ = info->kind == sys::FileKind::Regular;
  if (in->ordinaryFile_) {
    std::optional<uint64_t> here = sys::positionOf(in->fd_);
    // A descriptor standing past the end would make the subtraction below wrap; such a file stays
    // unseekable with size 0.
    if (here && *here <= info->size) {
      in->seekable_ = true;
      // Standard input redirected from a file counts from where it stands.
      in->size_ = info->size - *here;
      in->base_ = *here;
    }
  }
  return in;
}

ByteInput::~ByteInput() {
  // Descriptor 0 was not opened here, so it is left open.
  if (fd_ >= 0 && !standardInput_) sys::closeFile(fd_);
}

size_t ByteInput::read(std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    long n = sys::readSome(fd_, out.subspan(got));
    if (n < 0) unusable("cannot read " + label_);
    // A short count therefore means the input ended, which skip relies on.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  position_ += got;
  return got;
}

bool ByteInput::skip(uint64_t n) {
  if (seekable_) {
    // The min keeps the subtraction from wrapping once position_ exceeds size_. With size_ 100 and
    // position_ 90, skipping 20 moves to 100 and returns false.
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
  // Leaves position_ as it was.
  return sys::readAt(fd_, base_ + offset, out);
}

void ByteInput::seek(uint64_t offset) {
  if (!sys::seekTo(fd_, base_ + offset))
    unusable("cannot read " + label_);
  position_ = offset;
}
