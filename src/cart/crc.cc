#include "cart/crc.h"

uint32_t crc = 0;
std::array<uint32_t, 256> crctab{};

uint32_t crcrevhware(uint32_t data, uint32_t genpoly, uint32_t accum) {
  for (int k = 0; k < 8; ++k) {
    uint32_t bit = (data >> k) & 1u;
    if (bit != (accum & 1u))
      accum = (accum >> 1) ^ genpoly;
    else
      accum >>= 1;
  }
  return accum;
}

void init_crc() {
  for (uint32_t i = 0; i < crctab.size(); ++i) crctab[i] = crcrevhware(i, kCrcGenerator, 0);
}

void ucrc(int data) { crc = (crc >> 8) ^ crctab[(crc ^ static_cast<uint32_t>(data)) & 0xFFu]; }

int Lookup(std::span<const uint32_t> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == kCrcListEnd) return -1;
    if (table[i] == crc) return static_cast<int>(i);
  }
  return -1;
}

uint32_t imageCrc(std::span<const uint8_t> image) {
  crc = 0;
  // The table is the same every time; build it once per process.
  static const bool tableBuilt = (init_crc(), true);
  (void)tableBuilt;
  for (uint8_t b : image) ucrc(b);
  return crc;
}
