/*
 * Computes an image's CRC with one table lookup per byte.
 */
#include "cart/crc.h"

uint32_t imageCrc(std::span<const uint8_t> image) {
  uint32_t crc = 0;
  for (uint8_t b : image) crc = (crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFFu];
  return crc;
}
