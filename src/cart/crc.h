// The CRC that names a known cartridge image.
//
// A 32-bit CRC taken least significant bit first, with the generator
// 0xA0000001 in that reflected form (0x80000005 written the usual way), an
// initial value of 0 and no final XOR.  With a zero start and no XOR the CRC
// is linear: the CRC of a XOR b is the CRC of a XOR the CRC of b for images
// of one length, and any run of zero bytes gives 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t kCrcGenerator = 0xA0000001;

// The accumulator after feeding the 8 low bits of data, lowest first.
constexpr uint32_t crcFeedByte(uint32_t data, uint32_t accum) {
  for (int k = 0; k < 8; ++k) {
    uint32_t bit = (data >> k) & 1u;
    accum = bit != (accum & 1u) ? (accum >> 1) ^ kCrcGenerator : accum >> 1;
  }
  return accum;
}

constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = crcFeedByte(i, 0);
  return table;
}

inline constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// The CRC of a whole image.
uint32_t imageCrc(std::span<const uint8_t> image);
