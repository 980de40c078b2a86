// Standard output's text, every write checked.
//
// A report that cannot be written is no success: the first failure's
// reason is kept, and the end of the run asks for it once the last text is
// flushed and the descriptor closed.  A reader that leaves a pipe early
// (`| head`) has chosen to read no more, which is no failure.
#pragma once

#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  ~DescriptorBuffer() override { drain(); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  // Flushes, closes the descriptor and gives the system's reason for the
  // first failure of a write or of the close, if there was one.
  std::optional<std::string> finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void drain();

  int fd_;
  std::vector<uint8_t> held_;
  int error_ = 0;
};
