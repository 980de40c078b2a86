// The load format: the bytes a Supercharger or a Cuttle Cart reads from its
// cassette input, and the Supercharger image that holds a load at rest.
//
// A load is a header tone of 0x55 bytes (alternating bits the receiver locks
// on to), the sync byte 0x54, an 8-byte header block and one 258-byte record
// per 256-byte page.  The header block carries the start address (low byte
// first), the control byte (which tells the device how to map its RAM, or
// which bank-switching scheme the Cuttle Cart emulates), the number of page
// records that follow, a checksum, the multi-load byte and two speed bytes.
// A page record is the page&bank byte, a checksum and the page's 256 bytes.
// Every checksum makes the bytes it covers sum to 0x55.
//
// The page&bank byte names where a page lands: bits 0-1 the 2K bank mod 4,
// bits 2-4 the page within that bank, bits 5-7 the bank / 4.
//
// Everything here is pure arithmetic on bytes; the writer and tonecheck
// both take the format from this one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace load {

inline constexpr size_t kPageBytes = 256;
inline constexpr uint8_t kToneByte = 0x55;
inline constexpr uint8_t kSyncByte = 0x54;
inline constexpr uint8_t kChecksumTarget = 0x55;
inline constexpr size_t kHeaderBlockBytes = 8;
inline constexpr size_t kPageRecordBytes = 2 + kPageBytes;
// The page count travels in one byte: a load of 256 pages announces 0.
inline constexpr int kMaxPages = 256;

using Page = std::span<const uint8_t, kPageBytes>;
using HeaderBytes = std::array<uint8_t, kHeaderBlockBytes>;

// On the wire a bit is one period of a waveform, a zero the shorter and a
// one the longer.  The standard period lengths in samples by speed (0 to
// 4), rate (22050, 44100 Hz) and bit value.
inline constexpr int kBitSamples[5][2][2] = {
    {{5, 9}, {15, 21}}, {{3, 7}, {6, 10}}, {{3, 5}, {5, 8}}, {{3, 5}, {4, 8}}, {{3, 5}, {4, 7}},
};

// Offsets of the header block's fields.
namespace header {
inline constexpr size_t kStartLow = 0, kStartHigh = 1, kControlByte = 2, kPageCount = 3,
                        kChecksum = 4, kMultiLoadByte = 5, kSpeedLow = 6, kSpeedHigh = 7;
}

// The speed bytes carry floor(256 * g / 21) + 256 for g pages that are not
// blank; the device times its load from them.
struct SpeedBytes {
  uint8_t low = 0;
  uint8_t high = 0;
};
SpeedBytes speedBytes(int nonBlankPages);

struct HeaderBlock {
  uint16_t startAddress = 0;
  uint8_t controlByte = 0;
  uint8_t pageCount = 0;  // page records that follow, modulo 256
  uint8_t multiLoadByte = 0;
  SpeedBytes speed;
};

// The eight bytes of a header block, its checksum worked out.
HeaderBytes encodeHeaderBlock(const HeaderBlock& h);
// The fields of eight received bytes (the checksum is judged apart).
HeaderBlock decodeHeaderBlock(const HeaderBytes& bytes);

// Whether bytes sum to 0x55 modulo 256, as every checksummed piece must.
bool checksumHolds(std::span<const uint8_t> bytes);
// The record checksum of a page.
uint8_t pageChecksum(uint8_t pageBank, Page page);

// The page&bank byte of image page p when the image's first page goes into
// 2K bank firstBank.
uint8_t pageBankByte(unsigned p, unsigned firstBank);
struct BankAndPage {
  unsigned bank;  // 2K bank, 0 to 31
  unsigned page;  // page within it, 0 to 7
};
BankAndPage decodePageBank(uint8_t pageBank);

// A page is blank when all its bytes are equal, whatever their value.
bool isBlankPage(Page page);

// Page p of an image (the caller keeps p inside it).
inline Page pageAt(std::span<const uint8_t> image, size_t p) {
  return image.subspan(p * kPageBytes).first<kPageBytes>();
}

}  // namespace load

// The Supercharger: 6K of RAM in three 2K banks, loaded 24 pages at most.
// A 2K cartridge image goes into its bank 2, a 4K image into banks 1 and 2.
// Supercharger images hold that RAM directly: 6144 bytes are the three banks
// in order; 8448 bytes add a header page at offset 8192 with the values of
// the header block and the page&bank byte of each page; a 32767-byte image
// is read as its first 8448 bytes.
namespace supercharger {

inline constexpr size_t kBareImageBytes = 6144;
inline constexpr size_t kImageBytes = 8448;
inline constexpr size_t kLongImageBytes = 32767;
inline constexpr int kRamPages = 24;
inline constexpr size_t kHeaderPageOffset = 8192;

// Offsets in the header page.  Bytes 64 to 87 hold the page checksums in
// the images tonecheck extracts; the writer never reads them.
namespace headerPage {
inline constexpr size_t kStartLow = 0, kStartHigh = 1, kControlByte = 2, kPageCount = 3,
                        kMultiLoadByte = 5, kPageBankList = 16, kChecksumList = 64;
}

// The control register, which reconfigures the RAM banking when touched.
inline constexpr uint16_t kControlRegister = 0xFFF8;

// The reset vector of a bare image: the top of its last 2K bank.
inline constexpr size_t kBareResetVector = 0x17FC;

// The control bytes for cartridge images: 0x1D, or 0x09 for a 2K image
// (kBankImageBytes) whose reset vector points at 0xF7FF or below.
inline constexpr uint8_t kControlByte = 0x1D;
inline constexpr uint8_t kLowVectorControlByte = 0x09;
inline constexpr uint8_t kLowVectorLimit = 0xF7;

// The sizes of Supercharger images, and the cartridge images the
// Supercharger takes with the 2K bank each starts in.
inline constexpr size_t kImageSizes[] = {kBareImageBytes, kImageBytes, kLongImageBytes};
struct CartridgePlacement {
  size_t imageBytes;
  unsigned firstBank;
};
inline constexpr size_t kBankImageBytes = 2048;  // one 2K bank
inline constexpr CartridgePlacement kCartridgePlacements[] = {{kBankImageBytes, 2},
                                                              {2 * kBankImageBytes, 1}};

constexpr bool isImageSize(size_t bytes) {
  for (size_t size : kImageSizes)
    if (size == bytes) return true;
  return false;
}
constexpr bool hasHeaderPage(size_t bytes) {
  return bytes == kImageBytes || bytes == kLongImageBytes;
}
constexpr bool takesCartridgeSize(size_t bytes) {
  for (const CartridgePlacement& c : kCartridgePlacements)
    if (c.imageBytes == bytes) return true;
  return false;
}

// The 2K bank a cartridge image of that size starts in (0 for a size the
// Supercharger does not take, as the Cuttle Cart places every image).
constexpr unsigned firstBankForCartridge(size_t bytes) {
  for (const CartridgePlacement& c : kCartridgePlacements)
    if (c.imageBytes == bytes) return c.firstBank;
  return 0;
}

struct HeaderPage {
  uint16_t startAddress = 0;
  uint8_t controlByte = 0;
  uint8_t pageCount = 0;  // as it stands, possibly above 24
  uint8_t multiLoadByte = 0;
  std::array<uint8_t, kRamPages> pageBanks{};
};
// The header page of an image that has one.
HeaderPage readHeaderPage(std::span<const uint8_t> image);

}  // namespace supercharger
