/*
 * Holds imageCrc and its table to fixed values, to the bit-by-bit crcFeedByte and to the linearity
 * that lets forgeCrc give an image a chosen CRC.
 */
#include "cart/crc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "cart/forge_test.h"

namespace {

uint32_t crcOf(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return imageCrc(bytes);
}

TEST(Crc, check_values) {
  EXPECT_EQ(crcOf("123456789"), 0x00B059A9u);
  EXPECT_EQ(crcOf("abc"), 0x2969A8C0u);
  EXPECT_EQ(crcOf(""), 0u);
  for (size_t n : {1u, 256u, 65536u}) EXPECT_EQ(imageCrc(std::vector<uint8_t>(n, 0)), 0u) << n;
}

TEST(Crc, table_entries) {
  EXPECT_EQ(kCrcTable[0x00], 0u);
  EXPECT_EQ(kCrcTable[0x01], 0xC0C00001u);
  // Bit 7 is fed last, so the generator goes in once and is not shifted afterwards; for entry 0x01
  // seven more steps follow.
  EXPECT_EQ(kCrcTable[0x80], 0xA0000001u);
  EXPECT_EQ(kCrcTable[0xFF], 0x40400000u);
}

// The table step per byte gives what feeding the byte bit by bit gives.
TEST(Crc, table_step_matches_bitwise_feed) {
  uint32_t bitwise = 0;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 1000; ++i) {
    // The odd factor makes data run through all 256 byte values.
    int data = (i * 37 + 11) & 0xFF;
    bitwise = crcFeedByte(static_cast<uint32_t>(data), bitwise);
    bytes.push_back(static_cast<uint8_t>(data));
    // Comparing after each byte shows the first one where the two ways part.
    ASSERT_EQ(imageCrc(bytes), bitwise) << "after byte " << i;
  }
}

TEST(Crc, only_low_eight_bits_of_data_count) {
  EXPECT_EQ(crcFeedByte(0x1A5, 7), crcFeedByte(0xA5, 7));
  EXPECT_EQ(crcFeedByte(0xFFFFFF00u, 0x12345678), crcFeedByte(0, 0x12345678));
}

TEST(Crc, is_linear_for_images_of_one_length) {
  std::vector<uint8_t> a(300), b(300), both(300);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<uint8_t>(i * 7);
    b[i] = static_cast<uint8_t>(i * i + 3);
    both[i] = a[i] ^ b[i];
  }
  EXPECT_EQ(imageCrc(both), imageCrc(a) ^ imageCrc(b));
}

TEST(Crc, forged_images_reach_any_crc) {
  std::vector<uint8_t> image(2048, 0x3C);
  // Each round rewrites the same four bytes over the last result, and the neighbours at 0xFF and
  // 0x104 must survive.
  for (uint32_t target : {0u, 1u, 0x80000000u, 0x34AE2945u, 0xFFFFFFFEu}) {
    forgeCrc(image, 0x100, target);
    EXPECT_EQ(imageCrc(image), target);
    EXPECT_EQ(image[0xFF], 0x3C);
    EXPECT_EQ(image[0x104], 0x3C);
  }
}

}  // namespace
