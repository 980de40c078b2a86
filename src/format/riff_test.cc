/*
 * Compares RIFF header bytes with literal arrays, so that a wrong offset, width or byte order
 * shows. The little-endian helpers are tried alone first. The 44 bytes from pcmHeader() are then
 * checked in slices, once across formats at a fixed data size and once across data sizes at a
 * fixed format.
 */
#include "format/riff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Riff, little_endian_fields_round_trip) {
  // The 0xEE filler makes a write outside the four bytes at offset 2 visible.
  std::vector<uint8_t> b(8, 0xEE);
  riff::putLe32(b, 2, 0x12345678);
  EXPECT_EQ(b, (std::vector<uint8_t>{0xEE, 0xEE, 0x78, 0x56, 0x34, 0x12, 0xEE, 0xEE}));
  EXPECT_EQ(riff::le32(b, 2), 0x12345678u);
  riff::putLe16(b, 0, 0xABCD);
  EXPECT_EQ(b[0], 0xCD);
  EXPECT_EQ(b[1], 0xAB);
  EXPECT_EQ(riff::le16(b, 0), 0xABCD);
  riff::putLe32(b, 4, 0xFFFFFFFF);
  EXPECT_EQ(riff::le32(b, 4), 0xFFFFFFFFu);
  EXPECT_TRUE(riff::idAt(std::vector<uint8_t>{'x', 'R', 'I', 'F', 'F'}, 1, "RIFF"));
  // Only three bytes follow offset 1, so the answer must be false, not a read past the end.
  EXPECT_FALSE(riff::idAt(std::vector<uint8_t>{'x', 'R', 'I', 'F'}, 1, "RIFF"));
}

TEST(Riff, pcm_header_of_each_output_format) {
  struct Case {
    riff::PcmFormat format;
    std::vector<uint8_t> fields;  // bytes 20 to 35
  };
  // In the last case a block is 2 * 16 / 8 = 4 bytes and the byte rate 44100 * 4 = 176400,
  // 0x0002B110.
  const Case cases[] = {
      {{1, 44100, 8},
       {0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x01, 0x00, 0x08,
        0x00}},
      {{1, 22050, 8},
       {0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x22, 0x56, 0x00, 0x00, 0x01, 0x00, 0x08,
        0x00}},
      {{2, 44100, 16},
       {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10,
        0x00}},
  };
  for (const Case& c : cases) {
    riff::PcmHeader h = riff::pcmHeader(c.format, 1000);
    std::vector<uint8_t> b(h.begin(), h.end());
    // The RIFF size leaves out its own first eight bytes: 1000 + 36 = 1036, 0x040C.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20),
              (std::vector<uint8_t>{'R', 'I', 'F', 'F', 0x0C, 0x04, 0x00, 0x00, 'W',  'A',
                                    'V', 'E', 'f', 'm', 't',  ' ',  0x10, 0x00, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 36), c.fields);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 36, b.end()),
              (std::vector<uint8_t>{'d', 'a', 't', 'a', 0xE8, 0x03, 0x00, 0x00}));
  }
}

// The size fields carry every byte of their width: below and at each
// byte boundary, and the largest data a 32-bit RIFF size still counts.
TEST(Riff, size_fields_written_exactly) {
  struct Case {
    uint32_t data;
    std::vector<uint8_t> riffSize, dataSize;
  };
  // The 36 added can carry: 255 + 36 = 291, 0x0123. The last case is 0xFFFFFFDB, which 36 more
  // brings to exactly 0xFFFFFFFF.
  const Case cases[] = {
      {0, {0x24, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
      {255, {0x23, 0x01, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0x00}},
      {256, {0x24, 0x01, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},
      {65536, {0x24, 0x00, 0x01, 0x00}, {0x00, 0x00, 0x01, 0x00}},
      {16777216, {0x24, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}},
      {16777215, {0x23, 0x00, 0x00, 0x01}, {0xFF, 0xFF, 0xFF, 0x00}},
      {static_cast<uint32_t>(riff::kMaxDataBytes),
       {0xFF, 0xFF, 0xFF, 0xFF},
       {0xDB, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    riff::PcmHeader h = riff::pcmHeader({2, 44100, 16}, c.data);
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 4, h.begin() + 8), c.riffSize) << c.data;
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 40, h.end()), c.dataSize) << c.data;
  }
}

}  // namespace
