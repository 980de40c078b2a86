// Samples made to order for the unit tests of the edge and bit stages,
// and of what the signal meter makes of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "check/input/samples.h"

namespace checktest {

// Two meters measured the same, to the last bit.
inline void expectSameMeasures(const SignalMeter& got, const SignalMeter& want) {
  for (unsigned c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const ChannelLevel &g = got.channels()[c], &w = want.channels()[c];
    EXPECT_EQ(g.lowest, w.lowest);
    EXPECT_EQ(g.highest, w.highest);
    EXPECT_EQ(g.clipRuns, w.clipRuns);
    EXPECT_EQ(g.clipped, w.clipped);
    EXPECT_EQ(g.firstClip, w.firstClip);
    EXPECT_EQ(g.clipBlocks, w.clipBlocks);
  }
  EXPECT_EQ(got.peaks().lowest, want.peaks().lowest);
  EXPECT_EQ(got.peaks().highest, want.peaks().highest);
  EXPECT_EQ(std::bit_cast<uint64_t>(got.mean()), std::bit_cast<uint64_t>(want.mean()));
  EXPECT_EQ(got.frames(), want.frames());
  for (double at = 0; at < static_cast<double>(want.frames()); at += 1024) {
    EXPECT_EQ(got.peaksBetween(at, at + 1).lowest, want.peaksBetween(at, at + 1).lowest);
    EXPECT_EQ(got.peaksBetween(at, at + 1).highest, want.peaksBetween(at, at + 1).highest);
  }
}


// A signal held in memory, handed out in blocks as a file's would be, or
// at most longest frames at a time, as a pipe may hand them.
class MemorySource : public SampleSource {
 public:
  MemorySource(std::vector<float> samples, unsigned rate, size_t longest = SIZE_MAX)
      : samples_(std::move(samples)), longest_(longest) {
    sampleRate = rate;
    channels = 1;
  }
  size_t read(std::span<float> out) override {
    const size_t n = std::min({out.size(), samples_.size() - at_, longest_});
    std::copy_n(samples_.begin() + static_cast<long>(at_), n, out.begin());
    at_ += n;
    return n;
  }

 private:
  std::vector<float> samples_;
  size_t longest_;
  size_t at_ = 0;
};

// A square wave whose level steps after each of the half periods given
// (in samples), starting on `first`, with `lead` samples of midline
// before it and after it.
inline std::vector<float> squareWave(const std::vector<int>& halves, float first, float second,
                                     size_t lead) {
  std::vector<float> s(lead, (first + second) / 2);
  bool high = true;
  for (int n : halves) {
    s.insert(s.end(), static_cast<size_t>(n), high ? first : second);
    high = !high;
  }
  s.insert(s.end(), lead, (first + second) / 2);
  return s;
}

// A meter that has heard the samples, in the one channel listened to.
inline SignalMeter metered(const std::vector<float>& samples) {
  SignalMeter m;
  m.setChannels(1);
  m.channel(0, samples, 0);
  m.listened(samples);
  m.finish();
  return m;
}

}  // namespace checktest
