// Samples made to order for the unit tests of the edge and bit stages,
// and of what the signal meter makes of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "check/input/samples.h"

namespace checktest {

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
