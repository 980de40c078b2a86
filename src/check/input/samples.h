// One channel of audio as the check listens to it: the channel picked from
// each frame, and the source that hands it over in blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "check/input/lanes.h"
#include "check/input/meter.h"
#include "check/input/mixing.h"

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
// A stretch of the meter's blocks at a time, which the passes over it
// then find in the processor's nearest cache; mono and stereo, the common
// layouts, are measured in one pass over each channel, and two channels
// mixed in one pass over both, which four(i, left, right) gives four
// frames at a time.
template <typename Sample, typename Four>
void pickChannel(SourceChannel channel, unsigned channels, std::span<float> out, Sample sample,
                 SignalMeter& meter, Four four) {
  const bool mix = channel == SourceChannel::mix && channels > 1;
  const unsigned pick = channel == SourceChannel::right && channels > 1 ? 1 : 0;
  const float scale = 1.0f / static_cast<float>(channels);
  constexpr size_t kStretch = SignalMeter::kBlockFrames;
  std::span<float> room = meter.room(channels > 1 ? 2 * std::min(out.size(), kStretch) : 0);
  for (size_t from = 0; from < out.size();) {
    const uint64_t first = meter.frames();
    const size_t n = std::min<size_t>(out.size() - from, kStretch - first % kStretch);
    std::span<float> here = out.subspan(from, n);
    auto decode = [&](unsigned c, std::span<float> into) {
      for (size_t i = 0; i < n; ++i) into[i] = sample(from + i, c);
    };
    if (channels == 1) {
      decode(0, here);
      const Stretch s = measure(here);
      meter.channelMeasured(0, s, here, first);
      meter.listenedMeasured(here, s);
    } else if (channels == 2) {
      // The other channel, or both when the two are mixed, beside out.
      std::span<float> left = room.first(n), right = room.subspan(n, n);
      if (mix) {
        const MixedStretch s = measureMixedWith(
            here, [&](size_t i, Lanes& a, Lanes& b) { four(from + i, a, b); },
            [&](size_t i) { return std::pair{sample(from + i, 0), sample(from + i, 1)}; });
        // A channel's samples are only needed where a run at full scale
        // may begin or go on.
        for (unsigned c = 0; c < 2; ++c) {
          const Stretch& measured = c == 0 ? s.left : s.right;
          std::span<float> samples = c == 0 ? left : right;
          const bool runs = measured.full || meter.channels()[c].run > 0;
          if (runs) decode(c, samples);
          meter.channelMeasured(c, measured, runs ? samples : std::span<float>(), first);
        }
        meter.listenedMeasured(here, s.mixed);
      } else {
        std::span<float> other = pick == 0 ? right : left;
        decode(pick, here);
        decode(1 - pick, other);
        const Stretch picked = measure(here), unpicked = measurePeaks(other);
        meter.channelMeasured(pick, picked, here, first);
        meter.channelMeasured(1 - pick, unpicked, other, first);
        meter.listenedMeasured(here, picked);
      }
    } else {
      // A channel at a time, each measured as a whole stretch: the first
      // into out, each other one beside it and then into out.
      std::span<float> other = room.first(n);
      for (unsigned c = 0; c < channels; ++c) {
        const bool into = c == 0 || (!mix && c == pick);
        std::span<float> samples = into ? here : other;
        decode(c, samples);
        meter.channel(c, samples, first);
        if (mix && c > 0 && c + 1 < channels)
          for (size_t i = 0; i < n; ++i) here[i] += other[i];
        if (mix && c > 0 && c + 1 == channels)
          for (size_t i = 0; i < n; ++i) here[i] = (here[i] + other[i]) * scale;
      }
      meter.listened(here);
    }
    from += n;
  }
}

// The same, four frames at a time from sample() itself.
template <typename Sample>
void pickChannel(SourceChannel channel, unsigned channels, std::span<float> out, Sample sample,
                 SignalMeter& meter) {
  pickChannel(channel, channels, out, sample, meter, [&](size_t i, Lanes& a, Lanes& b) {
    a = Lanes{sample(i, 0), sample(i + 1, 0), sample(i + 2, 0), sample(i + 3, 0)};
    b = Lanes{sample(i, 1), sample(i + 1, 1), sample(i + 2, 1), sample(i + 3, 1)};
  });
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
