// One channel of audio as the check listens to it: the channel picked from
// each frame, and the source that hands it over in blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check/input/meter.h"

enum class SourceChannel { mix, left, right };

// Samples beyond this are held to it, and one that is no number is 0: a
// float file may hold anything.
inline constexpr float kMaxMagnitude = 16.0f;
inline float heldSample(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -kMaxMagnitude, kMaxMagnitude);
}

// The one channel of each frame the check listens to: the one asked for,
// or the mean of all (a mono file's one channel either way).  Every
// channel is measured on the way.  sample(i, c) is channel c of frame i.
template <typename Sample>
void pickChannel(SourceChannel channel, unsigned channels, std::span<float> out, Sample sample,
                 SignalMeter& meter) {
  const bool mix = channel == SourceChannel::mix && channels > 1;
  const unsigned pick = channel == SourceChannel::right && channels > 1 ? 1 : 0;
  const uint64_t first = meter.frames();
  // A channel at a time, each measured as a whole stretch: the first into
  // out, each other one beside it and then into out.
  const float scale = 1.0f / static_cast<float>(channels);
  std::span<float> other = meter.room(channels > 1 ? out.size() : 0);
  for (unsigned c = 0; c < channels; ++c) {
    const bool into = c == 0 || (!mix && c == pick);
    std::span<float> samples = into ? out : other;
    for (size_t i = 0; i < out.size(); ++i) samples[i] = sample(i, c);
    meter.channel(c, samples, first);
    if (mix && c > 0 && c + 1 < channels)
      for (size_t i = 0; i < out.size(); ++i) out[i] += other[i];
    if (mix && c > 0 && c + 1 == channels)
      for (size_t i = 0; i < out.size(); ++i) out[i] = (out[i] + other[i]) * scale;
  }
  meter.listened(out);
}

// One channel of audio as floats on the scale of full scale = 1.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills out with the next frames; fewer only at the end, 0 after it.
  virtual size_t read(std::span<float> out) = 0;
  // Container faults that only the end of a stream shows.
  virtual std::vector<std::string> lateProblems() { return {}; }

  std::string description;  // "8-bit mono WAV at 44100 Hz"
  unsigned sampleRate = 0;
  unsigned channels = 0;
  std::vector<std::string> problems;  // container faults known at the start
  bool streamedSizes = false;         // a stream whose size fields were left unset
  // What the samples read so far measure: the reading's own, which an
  // EdgeSource hands over block by block to the meter its caller reads.
  SignalMeter meter;
};
