/*
 * Makes repeatable byte images for tests and reports where two byte strings part. A seeded pattern
 * is the base: quietImage filters it, headerPageImage replaces everything from the header page on,
 * and planted lays chosen bytes over a finished image. No state is kept between calls, so the same
 * arguments give the same bytes.
 */
#include "support/bytes.h"

#include <algorithm>

#include "format/load_format.h"

uint32_t le32(const Bytes& b, size_t at) {
  // at() throws when fewer than four bytes remain. The top byte is widened to unsigned first,
  // since 0x80 << 24 does not fit an int.
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t{b.at(at + 3)} << 24;
}

std::string hex(const Bytes& bytes, size_t max) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0x0F];
    s += ' ';
  }
  if (bytes.size() > max) s += "...";
  return s;
}

::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want) {
  size_t n = std::min(got.size(), want.size());
  size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.begin() + static_cast<long>(n), want.begin()).first -
      got.begin());
  // Only the common length was compared; when one side is a prefix of the other, the sizes decide.
  if (at == n && got.size() == want.size()) return ::testing::AssertionSuccess();
  // The window is 24 bytes from up to 8 before the difference: one at 20 shows bytes 12 to 35, cut
  // at each side's end.
  size_t from = at >= 8 ? at - 8 : 0;
  auto slice = [&](const Bytes& b) {
    return Bytes(b.begin() + static_cast<long>(std::min(from, b.size())),
                 b.begin() + static_cast<long>(std::min(from + 24, b.size())));
  };
  return ::testing::AssertionFailure()
         << got.size() << " bytes, expected " << want.size() << "; first difference at " << at
         << " (0x" << std::hex << std::uppercase << at << std::dec << "), shown from " << from << "\n  got  " << hex(slice(got))
         << "\n  want " << hex(slice(want));
}

Bytes patternImage(size_t size, uint8_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short cycles.
    byte = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

Bytes quietImage(size_t size, uint8_t seed) {
  Bytes b = patternImage(size, seed);
  for (uint8_t& byte : b) {
    switch (byte) {
      case 0x0C:
      case 0x20:
      case 0x2C:
      case 0x85:
      case 0x8C:
      case 0x8D:
      case 0x8E:
      case 0x99:
      case 0x9D:
      case 0xAC:
      case 0xAD:
      case 0xAE:
      case 0xD0:
        byte = 0xEA;
        break;
      default:
        break;
    }
  }
  if (size == 2048) {  // start at $F800
    b[0x7FC] = 0x00;
    b[0x7FD] = 0xF8;
  }
  return b;
}

Bytes planted(Bytes image, size_t at, const Bytes& bytes) {
  // The copy does not grow the image: at + bytes.size() must not exceed its size.
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
  return image;
}

Bytes headerPageImage(int count, const std::vector<uint8_t>& pageBanks, uint8_t multi,
                      uint8_t seed) {
  constexpr size_t h = supercharger::kHeaderPageOffset;
  Bytes img = patternImage(supercharger::kImageBytes, seed);
  std::fill(img.begin() + h, img.end(), 0);
  img[h + supercharger::headerPage::kStartLow] = 0x00;
  img[h + supercharger::headerPage::kStartHigh] = 0xF8;
  img[h + supercharger::headerPage::kControlByte] = 0x1B;
  // The count is independent of pageBanks, so a header can claim more pages than it lists;
  // unlisted entries stay zero.
  img[h + supercharger::headerPage::kPageCount] = static_cast<uint8_t>(count);
  img[h + supercharger::headerPage::kMultiLoadByte] = multi;
  for (size_t j = 0; j < pageBanks.size(); ++j)
    img[h + supercharger::headerPage::kPageBankList + j] = pageBanks[j];
  return img;
}
