// Where output bytes go: a file, a pipe, an encoder, a sound server.
#pragma once

#include <cstdint>
#include <span>

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Bytes valid for the call only; writers hand over large blocks.
  virtual void write(std::span<const uint8_t> bytes) = 0;
};
