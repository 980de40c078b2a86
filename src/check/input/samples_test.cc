// Reading a channel from WAV frames: the one pass over both channels of a
// stereo file measures what a pass over each channel alone would, to the
// last bit, however the frames are cut into blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "check/input/meter.h"
#include "check/input/sample_test_source.h"
#include "check/input/wav_reader.h"

namespace {

// Stereo frames of noise, with runs at full scale in either channel, some
// across the meter's blocks of 1024 frames.
std::vector<int> stereoFrames(size_t frames, int fullScale) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(-fullScale / 2, fullScale / 2);
  std::vector<int> s(2 * frames);
  for (int& v : s) v = level(random);
  for (size_t start : {10u, 1022u, 2047u, 5000u})
    for (size_t k = 0; k < 5; ++k) s[2 * (start + k) + start % 2] = start % 3 ? fullScale : -fullScale - 1;
  return s;
}

// What a meter makes of the two channels one at a time and of their mean.
SignalMeter measuredApart(const std::vector<float>& left, const std::vector<float>& right) {
  SignalMeter m;
  m.setChannels(2);
  m.channel(0, left, 0);
  m.channel(1, right, 0);
  std::vector<float> mix(left.size());
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = (left[i] + right[i]) * 0.5f;
  m.listened(mix);
  return m;
}

TEST(Samples, one_pass_over_stereo_frames_measures_each_channel_as_apart) {
  struct Case {
    const char* name;
    uint16_t bits;
  };
  for (const Case& c : {Case{"16-bit, four frames at a time from their words", 16},
                        Case{"8-bit, four frames at a time from its samples", 8}}) {
    SCOPED_TRACE(c.name);
    const size_t frames = 6001;
    const int fullScale = c.bits == 16 ? 32767 : 127;
    const std::vector<int> s = stereoFrames(frames, fullScale);
    std::vector<uint8_t> bytes;
    std::vector<float> left, right;
    for (size_t i = 0; i < s.size(); ++i) {
      if (c.bits == 16) {
        bytes.push_back(static_cast<uint8_t>(s[i] & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s[i] >> 8) & 0xFF));
      } else {
        bytes.push_back(static_cast<uint8_t>(s[i] + 128));
      }
      const float v = static_cast<float>(s[i]) / static_cast<float>(fullScale + 1);
      (i % 2 ? right : left).push_back(v);
    }
    const WavFormat format{1, false, 2, 44100, c.bits};
    for (size_t block : {frames, size_t{1000}, size_t{77}}) {
      SCOPED_TRACE(block);
      SignalMeter m;
      m.setChannels(2);
      std::vector<float> out(frames);
      const size_t frameBytes = format.frameBytes();
      for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        convertFrames(std::span(bytes).subspan(at * frameBytes, n * frameBytes), format,
                      SourceChannel::mix, std::span(out).subspan(at, n), m);
      }
      m.finish();
      SignalMeter want = measuredApart(left, right);
      want.finish();
      checktest::expectSameMeasures(m, want);
      for (size_t i = 0; i < frames; ++i) ASSERT_EQ(out[i], (left[i] + right[i]) * 0.5f) << i;
    }
  }
}

}  // namespace
