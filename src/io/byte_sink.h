// Where output bytes go: a file, a pipe, an encoder, a sound server.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Bytes valid for the call only; writers hand over large blocks.
  virtual void write(std::span<const uint8_t> bytes) = 0;
  // Whether bytes already written can be written over where they lie (a
  // file, not a pipe): an encoder that finishes its header once it has
  // seen every frame asks before it starts.
  virtual bool canRewrite() const { return false; }
  // Writes bytes over those at offset from the start of the output, which
  // must all have been written before; only where canRewrite().
  virtual void rewrite(uint64_t, std::span<const uint8_t>) {
    fail("ERROR: this output cannot be written over\n");
  }
};
