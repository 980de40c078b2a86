// The load format's arithmetic: header blocks, checksums, page&bank bytes,
// speed bytes and the Supercharger header page.
#include "format/load_format.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Adds up independently of checksumHolds, so the tests do not rely on the code they check.
uint8_t sum(std::span<const uint8_t> b) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.end(), 0u));
}

TEST(LoadFormat, header_block_bytes_and_checksum) {
  load::HeaderBlock h{0xF012, 0xC8, 0x10, 0x00, {0xC3, 0x01}};
  load::HeaderBytes b = load::encodeHeaderBlock(h);
  // The start address goes low byte first. The other seven bytes sum to 0x29E, and 0x55 - 0x9E is
  // 0xB7 modulo 256.
  EXPECT_EQ(b, (load::HeaderBytes{0x12, 0xF0, 0xC8, 0x10, 0xB7, 0x00, 0xC3, 0x01}));
  EXPECT_EQ(sum(b), 0x55);
  EXPECT_TRUE(load::checksumHolds(b));
  // The empty load of a 2K image of zeros.
  EXPECT_EQ(load::encodeHeaderBlock({0x0000, 0xCA, 0x00, 0x00, {0x00, 0x01}}),
            (load::HeaderBytes{0x00, 0x00, 0xCA, 0x00, 0x8A, 0x00, 0x00, 0x01}));
}

TEST(LoadFormat, header_block_round_trip) {
  // All-zero and all-one fields catch lost bits, and 0x00FF and 0xFF00 catch swapped address
  // bytes.
  const load::HeaderBlock cases[] = {
      {0x0000, 0x00, 0x00, 0x00, {0x00, 0x00}}, {0xFFFF, 0xFF, 0xFF, 0xFF, {0xFF, 0xFF}},
      {0x1234, 0x1D, 0x18, 0x05, {0x24, 0x02}}, {0x00FF, 0xE6, 0x00, 0xAB, {0x3C, 0x0D}},
      {0xFF00, 0x09, 0x80, 0x80, {0x80, 0x80}},
  };
  for (const load::HeaderBlock& h : cases) {
    load::HeaderBytes b = load::encodeHeaderBlock(h);
    EXPECT_TRUE(load::checksumHolds(b));
    load::HeaderBlock back = load::decodeHeaderBlock(b);
    EXPECT_EQ(back.startAddress, h.startAddress);
    EXPECT_EQ(back.controlByte, h.controlByte);
    EXPECT_EQ(back.pageCount, h.pageCount);
    EXPECT_EQ(back.multiLoadByte, h.multiLoadByte);
    EXPECT_EQ(back.speed.low, h.speed.low);
    EXPECT_EQ(back.speed.high, h.speed.high);
    // Any one byte changed breaks the checksum.
    for (size_t i = 0; i < b.size(); ++i) {
      load::HeaderBytes bad = b;
      // Flipping the lowest bit moves the sum by exactly 1, up or down, so it can't land on 0x55
      // again. The loop includes the checksum byte itself.
      bad[i] ^= 0x01;
      EXPECT_FALSE(load::checksumHolds(bad)) << i;
    }
  }
}

TEST(LoadFormat, page_checksum_makes_the_record_sum_to_55) {
  std::vector<uint8_t> record(2 + load::kPageBytes);
  for (uint8_t pageBank : {0x00, 0x05, 0x1E, 0xFF}) {
    for (uint8_t fill : {0x00, 0x09, 0xFF}) {
      record[0] = pageBank;
      // The step of 3 makes neighbouring bytes differ. Because 256 copies of fill add a multiple
      // of 256, the three fills share one checksum for each page&bank byte, 0xD5 when that byte is
      // 0x00.
      for (size_t j = 0; j < load::kPageBytes; ++j)
        record[2 + j] = static_cast<uint8_t>(fill + j * 3);
      // Only the data after the first two bytes is passed, so the checksum left in record[1] by
      // the previous round has no influence.
      record[1] =
          load::pageChecksum(pageBank, std::span(record).subspan(2).first<load::kPageBytes>());
      EXPECT_EQ(sum(record), 0x55) << int(pageBank) << " " << int(fill);
    }
  }
  // A blank page of 9s at page&bank 05: 0x55 - 5 - 9 * 256, modulo 256.
  std::vector<uint8_t> nines(load::kPageBytes, 9);
  EXPECT_EQ(load::pageChecksum(0x05, std::span(nines).first<load::kPageBytes>()), 0x50);
  EXPECT_TRUE(load::checksumHolds(std::vector<uint8_t>{0x55}));
  // 0xFF + 0x56 = 0x155, which shows that the carry is dropped. The empty list after it sums to 0
  // and must fail.
  EXPECT_TRUE(load::checksumHolds(std::vector<uint8_t>{0xFF, 0x56}));
  EXPECT_FALSE(load::checksumHolds(std::vector<uint8_t>{}));
}

// Bits 0-1 the bank mod 4, bits 2-4 the page in the bank, bits 5-7 the
// bank / 4.
TEST(LoadFormat, page_bank_bytes_encode_and_decode) {
  struct Case {
    unsigned page, firstBank;
    uint8_t byte;
    unsigned bank, pageInBank;
  };
  // Page 7 from bank 2, page 15 from bank 1 and page 23 from bank 0 all land on page 7 of bank 2,
  // so they share the byte 0x1E.
  const Case cases[] = {
      {0, 0, 0x00, 0, 0},    {1, 0, 0x04, 0, 1},  {7, 0, 0x1C, 0, 7},  {8, 0, 0x01, 1, 0},
      {9, 0, 0x05, 1, 1},    {31, 0, 0x1F, 3, 7}, {32, 0, 0x20, 4, 0}, {64, 0, 0x40, 8, 0},
      {255, 0, 0xFF, 31, 7}, {0, 2, 0x02, 2, 0},  {7, 2, 0x1E, 2, 7},  {0, 1, 0x01, 1, 0},
      {15, 1, 0x1E, 2, 7},   {8, 1, 0x02, 2, 0},  {23, 0, 0x1E, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " from bank " << c.firstBank);
    EXPECT_EQ(load::pageBankByte(c.page, c.firstBank), c.byte);
    load::BankAndPage where = load::decodePageBank(c.byte);
    EXPECT_EQ(where.bank, c.bank);
    EXPECT_EQ(where.page, c.pageInBank);
  }
  // Every byte decodes to a place that encodes back to it.
  for (unsigned b = 0; b < 256; ++b) {
    load::BankAndPage where = load::decodePageBank(static_cast<uint8_t>(b));
    // bank * 8 + page rebuilds the image page number from bank 0: 0x1D decodes to bank 1, page 7,
    // which is page 15 and encodes to 0x1D. With all 256 values covered, no two pages share a
    // byte.
    EXPECT_EQ(load::pageBankByte(where.bank * 8 + where.page, 0), b);
  }
}

// floor(256 g / 21) + 256, low byte then high byte.
TEST(LoadFormat, speed_bytes_count_the_pages_not_blank) {
  struct Case {
    int pages;
    uint8_t low, high;
  };
  // Pages 20 and 21 sit on either side of the step where the low byte wraps from 0xF3 to 0x00 and
  // the high byte goes from 1 to 2.
  for (Case c : {Case{0, 0x00, 0x01}, Case{1, 0x0C, 0x01}, Case{5, 0x3C, 0x01},
                 Case{16, 0xC3, 0x01}, Case{20, 0xF3, 0x01}, Case{21, 0x00, 0x02},
                 Case{23, 0x18, 0x02}, Case{248, 0xCF, 0x0C}, Case{256, 0x30, 0x0D}}) {
    load::SpeedBytes s = load::speedBytes(c.pages);
    // The value is computed here as one number, so the test also proves that the two separately
    // calculated bytes are halves of it. For 256 pages it is 3120 + 256 = 0x0D30.
    unsigned whole = 256u * static_cast<unsigned>(c.pages) / 21 + 256;
    EXPECT_EQ(s.low, static_cast<uint8_t>(whole)) << c.pages;
    EXPECT_EQ(s.high, whole >> 8) << c.pages;
    EXPECT_EQ(s.low, c.low) << c.pages;
    EXPECT_EQ(s.high, c.high) << c.pages;
  }
}

TEST(LoadFormat, blank_pages_hold_one_value) {
  std::vector<uint8_t> page(load::kPageBytes, 0xEA);
  // The vector is viewed afresh at each call; first gives the span the fixed length that
  // isBlankPage requires.
  auto view = [&] { return std::span<const uint8_t>(page).first<load::kPageBytes>(); };
  EXPECT_TRUE(load::isBlankPage(view()));
  // The first and last bytes have a single neighbour each, so they would expose a scan that stops
  // short. Each byte is restored before the next is tried.
  for (size_t at : {size_t{0}, size_t{1}, size_t{128}, size_t{255}}) {
    page[at] = 0xEB;
    EXPECT_FALSE(load::isBlankPage(view())) << at;
    page[at] = 0xEA;
  }
}

TEST(Supercharger, image_sizes_and_banks) {
  for (size_t n : {6144u, 8448u, 32767u}) EXPECT_TRUE(supercharger::isImageSize(n)) << n;
  // Includes near misses such as 6143, 8449 and 32768, and 2048, which is a cartridge size but not
  // a Supercharger image size.
  for (size_t n : {0u, 2048u, 6143u, 8192u, 8449u, 32768u})
    EXPECT_FALSE(supercharger::isImageSize(n)) << n;
  EXPECT_TRUE(supercharger::hasHeaderPage(8448));
  EXPECT_TRUE(supercharger::hasHeaderPage(32767));
  EXPECT_FALSE(supercharger::hasHeaderPage(6144));
  EXPECT_TRUE(supercharger::takesCartridgeSize(2048));
  EXPECT_TRUE(supercharger::takesCartridgeSize(4096));
  EXPECT_FALSE(supercharger::takesCartridgeSize(8192));
  EXPECT_EQ(supercharger::firstBankForCartridge(2048), 2u);
  EXPECT_EQ(supercharger::firstBankForCartridge(4096), 1u);
}

TEST(Supercharger, header_page_fields) {
  // The 0xAA filler matches none of the expected fields, so a read from a wrong offset shows up.
  std::vector<uint8_t> image(8448, 0xAA);
  uint8_t* h = image.data() + 8192;
  // The 0x77 at offset 4 has no field in HeaderPage. The page count 0x19 is 25, one above the
  // RAM's 24 pages, and must come back unclamped.
  h[0] = 0x34, h[1] = 0x12, h[2] = 0x1B, h[3] = 0x19, h[4] = 0x77, h[5] = 0x05;
  // Rising values reveal a list that is shifted or out of order.
  for (int i = 0; i < 24; ++i) h[16 + i] = static_cast<uint8_t>(0x40 + i);
  supercharger::HeaderPage p = supercharger::readHeaderPage(image);
  EXPECT_EQ(p.startAddress, 0x1234);
  EXPECT_EQ(p.controlByte, 0x1B);
  EXPECT_EQ(p.pageCount, 0x19);
  EXPECT_EQ(p.multiLoadByte, 0x05);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p.pageBanks[static_cast<size_t>(i)], 0x40 + i) << i;
}

}  // namespace
