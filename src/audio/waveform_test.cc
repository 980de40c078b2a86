/*
 * Checks the samples bitPeriod draws and the bytes toOutputBytes makes of them against worked-out
 * values. Two helpers build a period or its stereo bytes and widen them to int. Exact lists pin
 * down rounding and sample order, while one test sweeps volumes and lengths up to kMaxBitSamples
 * for rules that hold throughout.
 */
#include "audio/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "plan/timing.h"

namespace {

using Samples = std::vector<int>;

// Widening to int lets expected lists be built from int variables such as h and l, which a braced
// uint8_t list would refuse as narrowing.
Samples period(int length, std::optional<int> volume, Waveform shape) {
  std::vector<uint8_t> b = bitPeriod(length, shape, volume);
  return Samples(b.begin(), b.end());
}

Samples stereo(const std::vector<uint8_t>& mono) {
  std::vector<uint8_t> b = toOutputBytes(mono, SampleLayout{SampleFormat::Stereo16});
  return Samples(b.begin(), b.end());
}

constexpr Waveform kSquare = Waveform::Square, kSine = Waveform::Sine;

TEST(Waveform, square_levels_at_every_volume) {
  struct Case {
    std::optional<int> volume;
    int high, low;
  };
  // Each volume keeps the default's distances from 128 (118 up, 123 down)
  // scaled by v / 9.8 and rounded toward 128.
  const Case cases[] = {{{}, 246, 5},  {1, 140, 116}, {2, 152, 103}, {3, 164, 91},
                        {4, 176, 78},  {5, 188, 66},  {6, 200, 53},  {7, 212, 41},
                        {8, 224, 28},  {9, 236, 16},  {10, 248, 3}};
  // Volume 5, for example, gives 128 + 5900 / 98 = 188 and 128 - 6150 / 98 = 66, as integer
  // division drops the fractions of 60.2 and 62.8.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume.value_or(0));
    int h = c.high, l = c.low;
    EXPECT_EQ(period(6, c.volume, kSquare), (Samples{h, h, h, l, l, l}));
    EXPECT_EQ(period(10, c.volume, kSquare), (Samples{h, h, h, h, h, l, l, l, l, l}));
    // The middle of an odd period sits at the midline.
    EXPECT_EQ(period(5, c.volume, kSquare), (Samples{h, h, 128, l, l}));
    EXPECT_EQ(period(7, c.volume, kSquare), (Samples{h, h, h, 128, l, l, l}));
    EXPECT_EQ(period(2, c.volume, kSquare), (Samples{h, l}));
    EXPECT_EQ(period(1, c.volume, kSquare), (Samples{128}));
  }
}

TEST(Waveform, clearing_tone_at_44100) {
  Samples s = period(51, {}, kSine);
  ASSERT_EQ(s.size(), 51u);
  EXPECT_EQ(Samples(s.begin(), s.begin() + 8), (Samples{128, 143, 158, 173, 187, 200, 212, 223}));
  // A quarter of 51 is 12.75, so sample 13 lies nearest the crest, and sample 38 nearest the
  // trough at 38.25.
  auto top = std::max_element(s.begin(), s.end());
  auto bottom = std::min_element(s.begin(), s.end());
  EXPECT_EQ(*top, 253);
  EXPECT_EQ(top - s.begin(), 13);
  EXPECT_EQ(*bottom, 2);
  EXPECT_EQ(bottom - s.begin(), 38);
  // Flooring breaks the symmetry about 128: a step of 15.4 gives 143 above the midline but 112
  // below it.
  EXPECT_EQ(s.back(), 112);
}

TEST(Waveform, clearing_tone_at_22050) {
  EXPECT_EQ(period(26, {}, kSine),
            (Samples{128, 158, 186, 211, 231, 245, 252, 252, 245, 231, 211, 186, 158,
                     128, 97,  69,  44,  24,  10,  3,   3,   10,  24,  44,  69,  97}));
}

TEST(Waveform, sine_bits_at_22050_speed_1) {
  EXPECT_EQ(period(3, {}, kSine), (Samples{128, 236, 19}));
  EXPECT_EQ(period(7, {}, kSine), (Samples{128, 226, 250, 182, 73, 5, 29}));
}

TEST(Waveform, full_volume_sine_crest_is_stored_as_255) {
  // Sample 2 computes to 128 * (1 + 1) = 256, which no byte holds, so it is clamped; the trough is
  // 0 by itself.
  EXPECT_EQ(period(8, 10, kSine), (Samples{128, 218, 255, 218, 128, 37, 0, 37}));
  EXPECT_EQ(period(4, 10, kSine), (Samples{128, 255, 128, 0}));
}

TEST(Waveform, sine_starts_at_midline_and_rises_at_every_length) {
  for (int volume = 0; volume <= 10; ++volume) {
    std::optional<int> v = volume ? std::optional<int>(volume) : std::nullopt;
    for (int length = 2; length <= kMaxBitSamples; ++length) {
      SCOPED_TRACE(testing::Message() << "volume " << volume << " length " << length);
      Samples s = period(length, v, kSine);
      ASSERT_EQ(s.size(), static_cast<size_t>(length));
      EXPECT_EQ(s[0], 128);
      // At length 2, sample 1 is already the midpoint. The tightest case is volume 1 at length 80,
      // where 12.8 * sin(2*pi / 80) = 1.004 just reaches 129.
      if (length >= 3) {
        EXPECT_GT(s[1], 128);
      }
      // kTwoPi lies slightly under the true value, so the sine at the midpoint is a tiny positive
      // number and flooring gives 128, not 127.
      if (length % 2 == 0) {
        EXPECT_EQ(s[static_cast<size_t>(length / 2)], 128);
      }
    }
  }
}

TEST(Waveform, stereo_frames_carry_the_sample_in_both_channels) {
  // Sample 246 becomes 118 * 256 = 0x7600 and 5 becomes -123 * 256 = 0x8500, each stored low byte
  // first.
  EXPECT_EQ(stereo({246, 128, 5, 0, 255}),
            (Samples{0x00, 0x76, 0x00, 0x76, 0x00, 0x00, 0x00, 0x00, 0x00, 0x85,
                     0x00, 0x85, 0x00, 0x80, 0x00, 0x80, 0x00, 0x7F, 0x00, 0x7F}));
  // Mono formats keep the samples as they are.
  for (SampleFormat f : {SampleFormat::Mono22050, SampleFormat::Mono44100})
    EXPECT_EQ(toOutputBytes(std::vector<uint8_t>{246, 128, 5}, SampleLayout{f}),
              (std::vector<uint8_t>{246, 128, 5}));
}

TEST(Waveform, longest_stereo_period) {
  // An even length has no midline sample, so the high half meets the low half directly.
  Samples b = stereo(bitPeriod(kMaxBitSamples, kSquare, {}));
  ASSERT_EQ(b.size(), 320u);
  for (size_t i = 0; i < kMaxBitSamples; ++i) {
    int expected = i < kMaxBitSamples / 2 ? 0x76 : 0x85;
    EXPECT_EQ(b[4 * i], 0);
    EXPECT_EQ(b[4 * i + 1], expected) << i;
    EXPECT_EQ(b[4 * i + 2], 0);
    EXPECT_EQ(b[4 * i + 3], expected) << i;
  }
}

}  // namespace
