#include "cart/crc.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "cart/forge_test.h"
#include "cart/known.h"

namespace {

uint32_t crcOf(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return imageCrc(bytes);
}

TEST(Crc, check_values) {
  EXPECT_EQ(crcOf("123456789"), 0x00B059A9u);
  EXPECT_EQ(crc, 0x00B059A9u);
  EXPECT_EQ(crcOf("abc"), 0x2969A8C0u);
  EXPECT_EQ(crcOf(""), 0u);
  for (size_t n : {1u, 256u, 65536u}) EXPECT_EQ(imageCrc(std::vector<uint8_t>(n, 0)), 0u) << n;
}

TEST(Crc, table_entries) {
  init_crc();
  EXPECT_EQ(crctab[0x00], 0u);
  EXPECT_EQ(crctab[0x01], 0xC0C00001u);
  EXPECT_EQ(crctab[0x80], 0xA0000001u);
  EXPECT_EQ(crctab[0xFF], 0x40400000u);
  init_crc();
  EXPECT_EQ(crctab[0x01], 0xC0C00001u);
}

// The table step per byte gives what feeding the byte bit by bit gives.
TEST(Crc, table_step_matches_bitwise_feed) {
  init_crc();
  uint32_t bitwise = 0;
  crc = 0;
  for (int i = 0; i < 1000; ++i) {
    int data = (i * 37 + 11) & 0xFF;
    bitwise = crcrevhware(static_cast<uint32_t>(data), kCrcGenerator, bitwise);
    ucrc(data);
    ASSERT_EQ(crc, bitwise) << "after byte " << i;
  }
}

TEST(Crc, only_low_eight_bits_of_data_count) {
  init_crc();
  crc = 0x12345678;
  ucrc(0x1A5);
  uint32_t high = crc;
  crc = 0x12345678;
  ucrc(0xA5);
  EXPECT_EQ(high, crc);
  EXPECT_EQ(crcrevhware(0x1A5, kCrcGenerator, 7), crcrevhware(0xA5, kCrcGenerator, 7));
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

TEST(Crc, lookup_finds_first_entry_before_end_marker) {
  const std::vector<uint32_t> list = {5, 9, 5, kCrcListEnd, 7};
  crc = 5;
  EXPECT_EQ(Lookup(list), 0);
  crc = 9;
  EXPECT_EQ(Lookup(list), 1);
  crc = 7;  // past the end marker
  EXPECT_EQ(Lookup(list), -1);
  crc = kCrcListEnd;  // the end marker itself never matches
  EXPECT_EQ(Lookup(list), -1);
  crc = 5;
  EXPECT_EQ(Lookup(std::vector<uint32_t>{}), -1);
  EXPECT_EQ(Lookup(std::vector<uint32_t>{9, 9}), -1);  // no end marker: stops at the end
}

TEST(Crc, forged_images_reach_any_crc) {
  std::vector<uint8_t> image(2048, 0x3C);
  for (uint32_t target : {0u, 1u, 0x80000000u, 0x34AE2945u, 0xFFFFFFFEu}) {
    forgeCrc(image, 0x100, target);
    EXPECT_EQ(imageCrc(image), target);
    EXPECT_EQ(image[0xFF], 0x3C);
    EXPECT_EQ(image[0x104], 0x3C);
  }
}

TEST(KnownImages, no_crc_stands_in_two_lists) {
  std::set<uint32_t> seen;
  size_t count = 0;
  auto add = [&](std::span<const uint32_t> list) {
    for (size_t i = 0; i + 1 < list.size(); ++i, ++count) seen.insert(list[i]);
    EXPECT_EQ(list.back(), kCrcListEnd);
  };
  add(BS_1);
  add(BS_3);
  add(BS_4);
  add(BS_5);
  add(BS_6);
  add(BS_7);
  EXPECT_EQ(count, 2u + 24 + 12 + 5 + 3 + 4);
  EXPECT_EQ(seen.size(), count);
}

}  // namespace
