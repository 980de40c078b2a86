// The output file: every byte of a conversion goes through here.
//
// Writes are gathered in a large buffer and reach the file in big blocks,
// so a bit costs a memory copy, not a system call.  flength counts the bytes
// of the load stream (everything after the WAV header).  Every write, seek
// and close is checked: a full disk ends the run with a message instead of
// leaving a short file behind a report of success.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

class Sink {
 public:
  Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  // Hands what is buffered to the file and closes it, ignoring errors: this
  // is the path of a run that a fatal error cut short.
  ~Sink();

  // Creates the file, or replaces it; false when it cannot be created.
  bool create(const std::string& name);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // A piece of the load stream: counted in flength.
  void write(std::span<const uint8_t> bytes) {
    if (bytes.size() <= buffer_.size() - used_) {
      std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      writeUncounted(bytes);
    }
    flength += bytes.size();
  }
  void put(uint8_t byte) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = byte;
    ++flength;
  }
  // Bytes that are not part of the stream (the WAV header).
  void writeUncounted(std::span<const uint8_t> bytes);
  // Writes a 32-bit little-endian value at an absolute offset.
  void patch32(uint32_t offset, uint32_t value);
  // Flushes and closes; a failure ends the run.
  void close();

  // Bytes of the stream written since the file was created.
  uint64_t flength = 0;

 private:
  void flush();
  [[noreturn]] void failed();

  int fd_ = -1;
  std::string name_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t flushed_ = 0;  // bytes already handed to the file
};
