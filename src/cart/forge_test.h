// Test images with a chosen CRC.
//
// With a zero start and no final XOR the image CRC is linear over GF(2):
// flipping a bit of the image XORs a fixed value into the CRC, whatever
// the other bytes hold.  Any 32 consecutive bits give 32 independent such
// values (the generator has its constant term set, so shifting never loses
// a bit), so four consecutive bytes can always be solved for any CRC.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "cart/crc.h"

// Rewrites image[pos .. pos + 3] so that the CRC of the whole image is
// target; every other byte is kept.
inline void forgeCrc(std::vector<uint8_t>& image, size_t pos, uint32_t target) {
  if (pos + 4 > image.size()) throw std::invalid_argument("forgeCrc: bytes outside the image");
  for (size_t i = 0; i < 4; ++i) image[pos + i] = 0;
  const uint32_t base = imageCrc(image);

  // basis[b]: a CRC change whose highest set bit is b, and the image bits
  // (bit k = bit k % 8 of byte pos + k / 8) whose flipping makes it.
  std::array<uint32_t, 32> vec{}, mask{};
  std::vector<uint8_t> single(image.size(), 0);
  for (int k = 0; k < 32; ++k) {
    single[pos + k / 8] = static_cast<uint8_t>(1u << (k % 8));
    uint32_t v = imageCrc(single), m = 1u << k;
    single[pos + k / 8] = 0;
    for (int b = 31; b >= 0 && v; --b) {
      if (!(v >> b & 1u)) continue;
      if (!vec[b]) {
        vec[b] = v;
        mask[b] = m;
        break;
      }
      v ^= vec[b];
      m ^= mask[b];
    }
  }

  uint32_t want = base ^ target, bits = 0;
  for (int b = 31; b >= 0; --b) {
    if (!(want >> b & 1u)) continue;
    if (!vec[b]) throw std::logic_error("forgeCrc: bits not independent");
    want ^= vec[b];
    bits ^= mask[b];
  }
  for (size_t i = 0; i < 4; ++i) image[pos + i] = static_cast<uint8_t>(bits >> (8 * i));
  if (imageCrc(image) != target) throw std::logic_error("forgeCrc: no solution");
}
