#include "check/loads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A track of the bits of some stream bytes, positions counting bits.
Track bitsOf(const std::vector<uint8_t>& bytes, bool zeroIsLong = false) {
  Track t;
  for (uint8_t b : bytes)
    for (int bit = 7; bit >= 0; --bit) {
      t.symbol.push_back(static_cast<uint8_t>(((b >> bit) & 1) ^ (zeroIsLong ? 1 : 0)));
      t.position.push_back(static_cast<double>(t.position.size()));
    }
  return t;
}

// Tone, sync byte, the header block of an empty load, closing tone.
std::vector<uint8_t> emptyLoad() {
  std::vector<uint8_t> s(40, kToneByte);
  s.push_back(kSyncByte);
  auto h = headerBlockBytes({0x00, 0xF0, 0xCA, 0, 0, speedBytes(0)});
  s.insert(s.end(), h.begin(), h.end());
  s.insert(s.end(), 40, kToneByte);
  return s;
}

TEST(Loads, empty_load_has_no_records_and_ends_before_the_closing_tone) {
  Track t = bitsOf(emptyLoad());
  size_t at = 0;
  Load load;
  ASSERT_TRUE(readLoad(t, at, load));
  EXPECT_TRUE(load.clean());
  EXPECT_EQ(load.startAddress(), 0xF000u);
  EXPECT_EQ(load.pageRecords, 0);
  EXPECT_EQ(load.position, 41 * 8);
  EXPECT_EQ(at, 49u * 8);
  // The closing tone holds no further load.
  EXPECT_FALSE(readLoad(t, at, load));
}

TEST(Loads, zero_bit_may_be_the_longer_period) {
  Track t = bitsOf(emptyLoad(), true);
  size_t at = 0;
  Load load;
  ASSERT_TRUE(readLoad(t, at, load));
  EXPECT_EQ(load.zeroSymbol, 1);
  EXPECT_TRUE(load.headerOk);
  EXPECT_EQ(load.header[2], 0xCA);
}

TEST(Loads, glitch_in_the_tone_is_not_the_sync_byte) {
  Track t = bitsOf(emptyLoad());
  // Two equal periods in the middle of the tone, as noise makes them.
  t.symbol[20 * 8 + 3] = t.symbol[20 * 8 + 2];
  size_t at = 0;
  Load load;
  ASSERT_TRUE(readLoad(t, at, load));
  EXPECT_TRUE(load.clean());
  EXPECT_EQ(load.position, 41 * 8);
}

TEST(Loads, bad_header_checksum_is_reported_not_skipped) {
  std::vector<uint8_t> s = emptyLoad();
  s[41 + 2] ^= 0x01;  // the control byte
  Track t = bitsOf(s);
  size_t at = 0;
  Load load;
  ASSERT_TRUE(readLoad(t, at, load));
  EXPECT_FALSE(load.headerOk);
  EXPECT_EQ(load.header[2], 0xCB);
}

TEST(Loads, raw_stream_holds_every_load) {
  std::vector<uint8_t> s = {0x80, 0x97, 0xAE, 0x54};  // clearing-tone samples
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> one = emptyLoad();
    one[41 + 5] = static_cast<uint8_t>(k);  // multi-load byte
    one[41 + 4] = static_cast<uint8_t>(one[41 + 4] - k);
    s.insert(s.end(), one.begin(), one.end());
  }
  std::vector<Load> loads = decodeRaw(s);
  ASSERT_EQ(loads.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(loads[k].clean()) << k;
    EXPECT_EQ(loads[k].header[5], k);
  }
  EXPECT_EQ(loads[1].position, 4 + 89 + 41);
}

}  // namespace
