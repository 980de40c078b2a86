#include "audio/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Samples = std::vector<int>;

Samples period(int length, unsigned volume, int wavType) {
  WaveBuffer b{};
  createSineWave(b, length, static_cast<double>(volume), wavType);
  return Samples(b.begin(), b.begin() + length);
}

Samples stereo(const Samples& mono) {
  WaveBuffer b{};
  for (size_t i = 0; i < mono.size(); ++i) b[i] = static_cast<uint8_t>(mono[i]);
  int length = static_cast<int>(mono.size());
  make16BitStereo(b, length);
  return Samples(b.begin(), b.begin() + length);
}

TEST(Waveform, square_levels_at_every_volume) {
  struct Case {
    unsigned volume;
    int high, low;
  };
  const Case cases[] = {{0, 246, 5},   {1, 25, 0},   {2, 50, 1},   {3, 75, 1},
                        {4, 100, 2},   {5, 126, 3},  {6, 151, 3},  {7, 176, 4},
                        {8, 201, 4},   {9, 226, 5},  {10, 252, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume);
    int h = c.high, l = c.low;
    EXPECT_EQ(period(6, c.volume, 0), (Samples{h, h, h, l, l, l}));
    EXPECT_EQ(period(10, c.volume, 0), (Samples{h, h, h, h, h, l, l, l, l, l}));
    // The middle of an odd period sits at 128 even where the high level is
    // below it.
    EXPECT_EQ(period(5, c.volume, 0), (Samples{h, h, 128, l, l}));
    EXPECT_EQ(period(7, c.volume, 0), (Samples{h, h, h, 128, l, l, l}));
    EXPECT_EQ(period(2, c.volume, 0), (Samples{h, l}));
    EXPECT_EQ(period(1, c.volume, 0), (Samples{128}));
  }
}

TEST(Waveform, clearing_tone_at_44100) {
  Samples s = period(51, 0, 1);
  ASSERT_EQ(s.size(), 51u);
  EXPECT_EQ(Samples(s.begin(), s.begin() + 8), (Samples{128, 143, 158, 173, 187, 200, 212, 223}));
  auto top = std::max_element(s.begin(), s.end());
  auto bottom = std::min_element(s.begin(), s.end());
  EXPECT_EQ(*top, 253);
  EXPECT_EQ(top - s.begin(), 13);
  EXPECT_EQ(*bottom, 2);
  EXPECT_EQ(bottom - s.begin(), 38);
  EXPECT_EQ(s.back(), 112);
}

TEST(Waveform, clearing_tone_at_22050) {
  EXPECT_EQ(period(26, 0, 1),
            (Samples{128, 158, 186, 211, 231, 245, 252, 252, 245, 231, 211, 186, 158,
                     128, 97,  69,  44,  24,  10,  3,   3,   10,  24,  44,  69,  97}));
}

TEST(Waveform, sine_bits_at_22050_speed_1) {
  EXPECT_EQ(period(3, 0, 1), (Samples{128, 236, 19}));
  EXPECT_EQ(period(7, 0, 1), (Samples{128, 226, 250, 182, 73, 5, 29}));
}

TEST(Waveform, any_nonzero_type_is_a_sine) {
  EXPECT_EQ(period(7, 0, 2), period(7, 0, 1));
  EXPECT_EQ(period(7, 0, -1), period(7, 0, 1));
}

TEST(Waveform, full_volume_sine_crest_is_stored_as_255) {
  EXPECT_EQ(period(8, 10, 1), (Samples{128, 218, 255, 218, 128, 37, 0, 37}));
  EXPECT_EQ(period(4, 10, 1), (Samples{128, 255, 128, 0}));
}

TEST(Waveform, sine_starts_at_midline_and_rises_at_every_length) {
  for (unsigned volume = 0; volume <= 10; ++volume) {
    for (int length = 2; length <= kMaxBitSamples; ++length) {
      SCOPED_TRACE(testing::Message() << "volume " << volume << " length " << length);
      Samples s = period(length, volume, 1);
      EXPECT_EQ(s[0], 128);
      if (length >= 3) {
        EXPECT_GT(s[1], 128);
      }
      if (length % 2 == 0) {
        EXPECT_EQ(s[length / 2], 128);
      }
    }
  }
}

TEST(Waveform, stereo_frames_carry_the_sample_in_both_channels) {
  EXPECT_EQ(stereo({246, 128, 5, 0, 255}),
            (Samples{0x00, 0x76, 0x00, 0x76, 0x00, 0x00, 0x00, 0x00, 0x00, 0x85,
                     0x00, 0x85, 0x00, 0x80, 0x00, 0x80, 0x00, 0x7F, 0x00, 0x7F}));
}

TEST(Waveform, stereo_of_the_default_bits) {
  Samples zero = stereo(period(6, 0, 0));
  Samples one = stereo(period(10, 0, 0));
  ASSERT_EQ(zero.size(), 24u);
  ASSERT_EQ(one.size(), 40u);
  const Samples high = {0x00, 0x76, 0x00, 0x76}, low = {0x00, 0x85, 0x00, 0x85};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Samples(zero.begin() + 4 * i, zero.begin() + 4 * i + 4), i < 3 ? high : low) << i;
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Samples(one.begin() + 4 * i, one.begin() + 4 * i + 4), i < 5 ? high : low) << i;
}

TEST(Waveform, longest_stereo_period_fits_its_buffer) {
  WaveBuffer b{};
  b.fill(0xEE);
  createSineWave(b, kMaxBitSamples, 0, 0);
  int length = kMaxBitSamples;
  make16BitStereo(b, length);
  ASSERT_EQ(length, 320);
  ASSERT_EQ(b.size(), 320u);
  for (int i = 0; i < kMaxBitSamples; ++i) {
    uint8_t expected = i < kMaxBitSamples / 2 ? 0x76 : 0x85;
    EXPECT_EQ(b[4 * i], 0);
    EXPECT_EQ(b[4 * i + 1], expected) << i;
    EXPECT_EQ(b[4 * i + 2], 0);
    EXPECT_EQ(b[4 * i + 3], expected) << i;
  }
}

}  // namespace
