// A file or standard input, read once from start to end in blocks, or at
// any offset when it is an ordinary file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/system.h"

// A file or standard input, read in order; an ordinary file can also be
// read at any offset.
class ByteInput {
 public:
  // Ends the run as unusable when the name cannot be opened or is a directory.
  static std::unique_ptr<ByteInput> open(const std::string& name);
  ~ByteInput();
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  // Reads until out is full or the input ends; the bytes read.  Ends the run
  // as unusable on a read error.
  size_t read(std::span<uint8_t> out);
  // Passes over n bytes; false when the input ended first.
  bool skip(uint64_t n);
  uint64_t position() const { return position_; }

  // An ordinary file (also standard input redirected from one): its size
  // is known and it can be read anywhere.
  bool seekable() const { return seekable_; }
  uint64_t size() const { return size_; }
  bool readAt(uint64_t offset, std::span<uint8_t> out) const;
  void seek(uint64_t offset);

  int fd() const { return fd_; }
  bool isStandardInput() const { return standardInput_; }
  const std::string& name() const { return name_; }    // as given
  const std::string& label() const { return label_; }  // for messages
  // The file read, to tell it from the outputs.
  const sys::FileId& file() const { return file_; }
  bool isOrdinaryFile() const { return ordinaryFile_; }

 private:
  ByteInput() = default;
  int fd_ = -1;
  bool standardInput_ = false;
  bool seekable_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t base_ = 0;  // where the input starts in its file
  std::string name_, label_;
  sys::FileId file_;
  bool ordinaryFile_ = false;
};
