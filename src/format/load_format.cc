/*
 * Converts the fields of a load to bytes and back, and reads the header page of a Supercharger
 * image. The functions keep no state. Decoding and checksum judgement are separate, so a caller
 * reading received bytes runs checksumHolds as well as decodeHeaderBlock.
 */
#include "format/load_format.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace load {

SpeedBytes speedBytes(int nonBlankPages) {
  return {static_cast<uint8_t>(256 * nonBlankPages / 21),
          static_cast<uint8_t>(nonBlankPages / 21 + 1)};
}

HeaderBytes encodeHeaderBlock(const HeaderBlock& h) {
  // Zero-filled so that the checksum slot adds nothing to the sum taken below.
  HeaderBytes b{};
  b[header::kStartLow] = static_cast<uint8_t>(h.startAddress);
  b[header::kStartHigh] = static_cast<uint8_t>(h.startAddress >> 8);
  b[header::kControlByte] = h.controlByte;
  b[header::kPageCount] = h.pageCount;
  b[header::kMultiLoadByte] = h.multiLoadByte;
  b[header::kSpeedLow] = h.speed.low;
  b[header::kSpeedHigh] = h.speed.high;
  unsigned sum = std::accumulate(b.begin(), b.end(), 0u);
  b[header::kChecksum] = static_cast<uint8_t>(kChecksumTarget - sum);
  return b;
}

HeaderBlock decodeHeaderBlock(const HeaderBytes& b) {
  return {static_cast<uint16_t>(b[header::kStartLow] | b[header::kStartHigh] << 8),
          b[header::kControlByte],
          b[header::kPageCount],
          b[header::kMultiLoadByte],
          {b[header::kSpeedLow], b[header::kSpeedHigh]}};
}

// An empty span sums to 0 and therefore fails.
bool checksumHolds(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u)) == kChecksumTarget;
}

uint8_t pageChecksum(uint8_t pageBank, Page page) {
  unsigned sum = std::accumulate(page.begin(), page.end(), 0u);
  return static_cast<uint8_t>(kChecksumTarget - pageBank - sum);
}

// firstBank is added without masking, so (p % 32) / 8 + firstBank must stay below 4 to keep out of
// the page bits.
uint8_t pageBankByte(unsigned p, unsigned firstBank) {
  return static_cast<uint8_t>(32 * (p / 32) + ((p % 32) / 8) + 4 * (p % 8) + firstBank);
}

// Shifting bits 5-7 down by 3 leaves them as a multiple of 4, ready to add to the low bank bits:
// 0xFF gives 3 + 28 = bank 31, page 7.
BankAndPage decodePageBank(uint8_t b) { return {(b & 3u) + ((b & 0xE0u) >> 3), (b >> 2) & 7u}; }

// Searches for the first neighbouring pair that differs; finding none means one value fills the
// page.
bool isBlankPage(Page page) {
  return std::adjacent_find(page.begin(), page.end(), std::not_equal_to<>()) == page.end();
}

}  // namespace load

namespace supercharger {

// The image must reach at least 8448 bytes, as nothing here checks its size. All 24 page&bank
// bytes are copied whatever pageCount says.
HeaderPage readHeaderPage(std::span<const uint8_t> image) {
  auto page = image.subspan(kHeaderPageOffset, load::kPageBytes);
  HeaderPage h;
  h.startAddress =
      static_cast<uint16_t>(page[headerPage::kStartLow] | page[headerPage::kStartHigh] << 8);
  h.controlByte = page[headerPage::kControlByte];
  h.pageCount = page[headerPage::kPageCount];
  h.multiLoadByte = page[headerPage::kMultiLoadByte];
  std::copy_n(page.begin() + headerPage::kPageBankList, kRamPages, h.pageBanks.begin());
  return h;
}

}  // namespace supercharger
