/*
 * Checks the stream's timing and byte arithmetic against worked values, without writing any sound.
 * The timing tests run setUpStream on default or adjusted parmFlags and then call the counting
 * functions, which need no sink. The remaining tests call the header, page and checksum functions
 * directly, with no Stream at all.
 */
#include "driver/stream.h"

#include <gtest/gtest.h>

namespace {

// The returned Stream has a null wavFile, so it serves for counts and lengths but not for writing.
Stream timedStream(int fflag, int kflag, int stereo = 0) {
  parmFlags parms;
  parms.fflag = fflag;
  parms.kflag = kflag;
  parms.stereoFlag = stereo;
  Stream s;
  setUpStream(s, parms);
  return s;
}

TEST(Stream, tone_counts_for_every_rate_and_speed) {
  struct Case {
    int kflag, fflag, zero, one, bytesPerSecond, header, interLoad, closing;
  };
  // First row: 22050 / (5 + 9) = 1575, and 1575 / 4 = 393 bytes a second. The header is one less,
  // 392; the inter-load tone is 2 * 393 - 1 = 785; the closing tone is 196 - 1 = 195.
  const Case cases[] = {
      {0, 0, 5, 9, 393, 392, 785, 195},   {0, 1, 3, 7, 551, 550, 1101, 274},
      {0, 2, 3, 5, 689, 688, 1377, 343},  {0, 3, 3, 5, 689, 688, 1377, 343},
      {0, 4, 3, 5, 689, 688, 1377, 343},  {1, 0, 15, 21, 306, 305, 611, 152},
      {1, 1, 6, 10, 689, 688, 1377, 343}, {1, 2, 5, 8, 848, 847, 1695, 423},
      {1, 3, 4, 8, 918, 917, 1835, 458},  {1, 4, 4, 7, 1002, 1001, 2003, 500},
  };
  for (const Case& c : cases) {
    parmFlags parms;
    parms.fflag = c.fflag;
    parms.kflag = c.kflag;
    Stream s;
    setUpStream(s, parms);
    SCOPED_TRACE(testing::Message() << "rate " << c.kflag << " speed " << c.fflag);
    EXPECT_EQ(s.zeroBitLength, c.zero);
    EXPECT_EQ(s.oneBitLength, c.one);
    EXPECT_EQ(s.bytesPerSecond, c.bytesPerSecond);
    // hlength is read from parms because setUpStream stores it there, not in the Stream.
    EXPECT_EQ(headerToneCount(parms.hlength), c.header);
    EXPECT_EQ(interLoadToneCount(s), c.interLoad);
    EXPECT_EQ(closingToneCount(s), c.closing);
  }
}

TEST(Stream, clearing_tone_periods_at_each_format) {
  EXPECT_EQ(clearingToneCount(timedStream(1, 0)), 84);
  EXPECT_EQ(clearingToneCount(timedStream(1, 1)), 86);
  Stream stereo = timedStream(1, 1, 1);
  // 51 samples at 4 bytes each; the zero and one bits below grow from 6 and 10 in the same way.
  EXPECT_EQ(stereo.clearingToneLength[1], 204);
  EXPECT_EQ(clearingToneCount(stereo), 11);
  // Stereo timing is the timing of 8-bit mono at 44100 Hz.
  EXPECT_EQ(stereo.bytesPerSecond, 689);
  EXPECT_EQ(stereo.zeroBitLength, 24);
  EXPECT_EQ(stereo.oneBitLength, 40);
}

TEST(Stream, user_zero_bit_keeps_table_one_bit) {
  parmFlags parms;
  parms.zeroBitLength = 4;
  Stream s;
  setUpStream(s, parms);
  EXPECT_EQ(s.oneBitLength, 10);
  // The timing follows the mixed lengths: 44100 / (4 + 10) = 3150, and 3150 / 4 = 787.
  EXPECT_EQ(s.bytesPerSecond, 787);
}

TEST(Stream, short_header_time_sends_no_header_tone) {
  parmFlags parms;
  parms.headerSeconds = 0.002f;  // 689 * 0.002 < 2
  Stream s;
  setUpStream(s, parms);
  // hlength is floored to 1, and the count takes only whole numbers from 1 that lie below it.
  EXPECT_EQ(headerToneCount(parms.hlength), 0);
}

TEST(Stream, speed_bytes) {
  struct Case {
    int g;
    uint8_t low, high;
  };
  // For 24 pages, 6144 / 21 = 292 = 0x124, so the low byte is 0x24 and the high byte is 1 + 1. At
  // 256 pages the high byte is 12 + 1 = 0x0D.
  for (Case c : {Case{0, 0x00, 0x01}, Case{16, 0xC3, 0x01}, Case{24, 0x24, 0x02},
                 Case{32, 0x86, 0x02}, Case{256, 0x30, 0x0D}}) {
    SpeedBytes b = speedBytes(c.g);
    EXPECT_EQ(b.speedLow, c.low) << c.g;
    EXPECT_EQ(b.speedHi, c.high) << c.g;
  }
}

TEST(Stream, header_block_sums_to_0x55) {
  auto b = headerBlockBytes({0x00, 0xF0, 0xC8, 16, 0, speedBytes(16)});
  // The fifth byte is the checksum: the others sum to 0x28C, and 0xC9 brings the total to 0x355.
  std::array<uint8_t, 8> expected = {0x00, 0xF0, 0xC8, 0x10, 0xC9, 0x00, 0xC3, 0x01};
  EXPECT_EQ(b, expected);
  auto zero = headerBlockBytes({0, 0, 0xCA, 0, 0, speedBytes(0)});
  std::array<uint8_t, 8> zeroExpected = {0x00, 0x00, 0xCA, 0x00, 0x8A, 0x00, 0x00, 0x01};
  EXPECT_EQ(zero, zeroExpected);
}

TEST(Stream, page_and_bank_bytes) {
  struct Case {
    unsigned p, bank;
    uint8_t expected;
  };
  // Pages 7 and 8 straddle a 2K bank and pages 31 and 32 the step into bits 5-7. The last entries
  // start from a later bank.
  for (Case c : {Case{0, 0, 0x00}, Case{1, 0, 0x04}, Case{7, 0, 0x1C}, Case{8, 0, 0x01},
                 Case{15, 0, 0x1D}, Case{16, 0, 0x02}, Case{24, 0, 0x03}, Case{31, 0, 0x1F},
                 Case{32, 0, 0x20}, Case{255, 0, 0xFF}, Case{0, 2, 0x02}, Case{7, 2, 0x1E},
                 Case{0, 1, 0x01}, Case{15, 1, 0x1E}}) {
    EXPECT_EQ(pgBankByte(c.p, c.bank), c.expected) << "page " << c.p << " bank " << c.bank;
  }
}

TEST(Stream, page_record_sums_to_0x55) {
  std::array<uint8_t, kPageBytes> page{};
  for (int i = 0; i < kPageBytes; ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t pg = 0x1D;
  unsigned sum = pg + pageChecksum(pg, page);
  for (uint8_t b : page) sum += b;
  // The sum is kept in a wide integer, so it is reduced modulo 256 before comparing.
  EXPECT_EQ(sum % 256, 0x55u);
}

TEST(Stream, blank_page_is_any_single_value) {
  std::array<uint8_t, kPageBytes> page{};
  EXPECT_TRUE(isBlankPage(page));
  page.fill(0xFF);
  EXPECT_TRUE(isBlankPage(page));
  // The odd byte sits last here and first below, so a scan that skipped either end would fail.
  page[255] = 0xFE;
  EXPECT_FALSE(isBlankPage(page));
  page.fill(0xFF);
  page[0] = 0;
  EXPECT_FALSE(isBlankPage(page));
}

}  // namespace
