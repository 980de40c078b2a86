// Rendering a load stream as the bytes of the output: bit periods for audio,
// the stream's own bytes for a raw file.
//
// Every byte value's eight bit periods (most significant bit first) are laid
// out once, end to end, so a stream byte costs one copy of prepared bytes
// into the block that goes to the sink.  Counting the output's length costs
// no copy at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/riff.h"
#include "io/byte_sink.h"
#include "plan/load_stream.h"
#include "plan/settings.h"
#include "plan/timing.h"

class Renderer : public StreamOut {
 public:
  Renderer(const Settings& settings, const Timing& timing);

  // Where the output goes; none counts its bytes instead.
  void setSink(ByteSink* sink) {
    sink_ = sink;
    counted_ = 0;
  }
  // Hands on what is still in the block.
  void flush();
  uint64_t counted() const { return counted_; }

  void clearingTone(int periods) override;
  void repeat(uint8_t byte, int count) override;
  void bytes(std::span<const uint8_t> bytes) override;

  // The output bytes of one stream byte.
  std::span<const uint8_t> byteWave(uint8_t byte) const {
    return std::span<const uint8_t>(byteWaves_).subspan(offset_[byte], length_[byte]);
  }
  std::span<const uint8_t> clearingPeriod() const { return clearingPeriod_; }
  bool raw() const { return raw_; }
  riff::PcmFormat pcmFormat() const { return pcm_; }

 private:
  void emit(std::span<const uint8_t> bytes) {
    if (!sink_) {
      counted_ += bytes.size();
      return;
    }
    if (bytes.size() > block_.size() - used_) flush();
    std::copy(bytes.begin(), bytes.end(), block_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
  }

  bool raw_;
  riff::PcmFormat pcm_;
  ByteSink* sink_ = nullptr;
  uint64_t counted_ = 0;
  std::vector<uint8_t> block_;
  size_t used_ = 0;
  std::vector<uint8_t> clearingPeriod_;
  std::vector<uint8_t> byteWaves_;
  std::array<uint32_t, 256> offset_{};
  std::array<uint32_t, 256> length_{};
  // Runs of the tone byte as one span: kToneRun of them end to end.
  std::vector<uint8_t> toneRun_;
};

// Where, in frames of the output, each load's lead-in tone starts (the end
// of the clearing tone for the first, of the previous load's last page
// record for a later one), and how many frames the stream holds: one
// counting pass, which copies nothing.
struct FrameLayout {
  std::vector<uint64_t> loadStarts;
  uint64_t totalFrames = 0;
  // The frames of the first bit of a later load's lead-in tone: its edge
  // ends the last bit of the load before, which a loader times from edge
  // to edge.
  uint64_t leadInBitFrames = 0;
};
FrameLayout frameLayout(std::span<const LoadPlan> loads, const Timing& timing, Renderer& renderer);

// The frames of an entry as a file per load: part i runs from one bit into
// load i's lead-in tone (the first from the file's start, its clearing tone
// included) to one bit into the next one's, the last to the end, so that
// every part ends on the edge that closes its load's last bit.  Joined in
// order, the parts are the entry's frames exactly.
struct FrameSpan {
  uint64_t first = 0;
  uint64_t count = 0;
};
std::vector<FrameSpan> loadParts(const FrameLayout& layout);

// Writes the loads of one entry to sink: for audio the 44-byte WAV header,
// its sizes from the entry's layout, then the stream.  Ends the run when
// the output would be too long for the WAV size fields.
void writeEntry(std::span<const LoadPlan> loads, const Timing& timing, Renderer& renderer,
                const FrameLayout& layout, ByteSink& sink, const std::string& outputName,
                StreamProgress* progress = nullptr);

// Writes only the frames of the entry's stream, for sinks that make their
// own container (an encoder, a sound server).
void writeEntryFrames(std::span<const LoadPlan> loads, const Timing& timing, Renderer& renderer,
                      ByteSink& sink, StreamProgress* progress = nullptr);
