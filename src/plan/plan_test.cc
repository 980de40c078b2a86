/*
 * Builds small synthetic images in memory, plans each with planLoad and checks the result, without
 * touching a file. The main test walks a table whose rows pair an image and a settings change with
 * the expected plan, so a new kind of image needs only a new row. Two further tests cover the
 * images planLoad turns down, with the full text of the message, and the warning left when a
 * header page names more pages than are sent.
 */
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An image with no blank page, its reset vector `vector` at the top of the
// page `vectorPage`, and the pages listed in `blank` blank.
Bytes image(size_t size, unsigned vectorPage = 0, uint16_t vector = 0,
            const std::vector<unsigned>& blank = {}) {
  // Since 7 is odd, i * 7 runs through all 256 byte values within a page, so no page can pass for
  // blank by accident. The first byte, b[0], is 1.
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256 + 1);
  // The vector is stored low byte first, as the 6502 reads it. For vectorPage 15 and 0xF789, 0x89
  // goes to offset 0xFFC and 0xF7 to 0xFFD. A vector of 0 writes nothing, which lets the refusal
  // test build an image of 100 bytes, too short to hold offset 0xFC.
  if (vector != 0) {
    b[vectorPage * 256 + 0xFC] = static_cast<uint8_t>(vector);
    b[vectorPage * 256 + 0xFD] = static_cast<uint8_t>(vector >> 8);
  }
  // Blanking comes last and would wipe the vector if its page were listed, so a case must keep
  // vectorPage out of blank.
  for (unsigned p : blank) std::fill_n(b.begin() + p * 256, 256, 0);
  return b;
}

// The first 256 bytes of each of the first `banks` 4K banks filled with
// the image's first byte, as a dump of the extra RAM leaves them (blank
// pages, then).
Bytes withExtraRamFill(Bytes b, unsigned banks) {
  // The fill value is read from b[0] itself, which bank 0 overwrites with the same value, so every
  // bank gets one and the same byte. For 8K, pages 0 and 16 become blank: 30 of 32 pages are left
  // and the first one sent is page 1.
  for (unsigned bank = 0; bank < banks; ++bank) std::fill_n(b.begin() + bank * 4096, 256, b[0]);
  return b;
}

// A Supercharger image with a header page: start, control byte, page count
// and each page's page&bank byte.
Bytes withHeaderPage(uint16_t start, uint8_t control, uint8_t count, uint8_t multi) {
  // Bytes not set below keep the pattern of image(). The page&bank bytes count up from 0x80, so
  // the last one in a plan shows how many were taken: 0x84 after 5 pages, 0x97 after 24.
  Bytes b = image(supercharger::kImageBytes);
  size_t h = supercharger::kHeaderPageOffset;
  b[h + 0] = static_cast<uint8_t>(start);
  b[h + 1] = static_cast<uint8_t>(start >> 8);
  b[h + 2] = control;
  b[h + 3] = count;
  b[h + 5] = multi;
  for (size_t j = 0; j < 24; ++j) b[h + 16 + j] = static_cast<uint8_t>(0x80 + j);
  return b;
}

// pagesSent and nonBlankPages are separate because blank pages may be sent yet stay out of the
// speed bytes. The last two fields default to zero, so a row names them only when it expects
// something else.
struct Expected {
  const char* typeName;
  uint8_t controlByte;
  uint16_t startAddress;
  int pagesSent;
  int nonBlankPages;
  uint8_t firstPageBank, lastPageBank;
  uint8_t multiLoadByte = 0;
  size_t warnings = 0;
};

// The settings function changes a default Settings, so a row shows just what differs from the
// defaults.
struct Case {
  const char* what;
  Bytes image;
  std::function<void(Settings&)> settings;
  Expected expected;
  bool blankPagesForced = false;
};

void none(Settings&) {}

// clang-format off
const std::vector<Case>& cases() {
  // The expected page&bank bytes follow bank + 4 * page, plus 0x20 for each further 8K. Page 15 of
  // a 4K image is page 7 of bank 1, so 7 * 4 + 1 = 0x1D; on the Supercharger the same image sits
  // one bank higher and ends at 0x1E. The last page of 12K, number 47, is 0x20 + 0x1D = 0x3D.
  static const std::vector<Case> kCases = {
      // Each size's scheme on the Cuttle Cart, its control byte and the page
      // its reset vector is read from.
      {"2K", image(2048, 7, 0xF123), none, {"2K", 0xCA, 0xF123, 8, 8, 0x00, 0x1C}},
      {"4K", image(4096, 15, 0xF456), none, {"4K", 0xC8, 0xF456, 16, 16, 0x00, 0x1D}},
      {"8K without extra RAM fill", image(8192, 15, 0xF789), none,
       {"F8", 0xC6, 0xF789, 32, 32, 0x00, 0x1F}},
      {"8K with extra RAM fill", withExtraRamFill(image(8192, 15, 0xF789), 2), none,
       {"F8SC", 0xE6, 0xF789, 30, 30, 0x04, 0x1F}},
      {"12K", image(12288, 15, 0xFABC), none, {"FA", 0xE0, 0xFABC, 48, 48, 0x00, 0x3D}},
      {"16K", image(16384, 15, 0xF00D), none, {"F6", 0xC4, 0xF00D, 64, 64, 0x00, 0x3F}},
      {"16K with extra RAM fill", withExtraRamFill(image(16384, 15, 0xF00D), 4), none,
       {"F6SC", 0xE4, 0xF00D, 60, 60, 0x04, 0x3F}},
      {"32K", image(32768, 15, 0xFEED), none, {"F4", 0xC2, 0xFEED, 128, 128, 0x00, 0x7F}},
      {"64K sends its blank pages", image(65536, 15, 0xFACE, {3, 200}), none,
       {"MB", 0xC9, 0xFACE, 256, 254, 0x00, 0xFF}},
      // A named scheme of the size: its control byte and start page.
      {"-bE0", image(8192, 31, 0xFBAD), [](Settings& s) { s.scheme = SchemeId::E0; },
       {"E0", 0xC1, 0xFBAD, 32, 32, 0x00, 0x1F}},
      {"-b3F", image(8192, 31, 0xFBAD), [](Settings& s) { s.scheme = SchemeId::k3F; },
       {"3F", 0xCE, 0xFBAD, 32, 32, 0x00, 0x1F}},
      {"-bE7", image(16384, 63, 0xF0E7), [](Settings& s) { s.scheme = SchemeId::E7; },
       {"E7", 0xE3, 0xF0E7, 64, 64, 0x00, 0x3F}},
      // Blank pages: left out, sent with -p or after an MB image, and
      // counted out of the speed bytes either way.
      {"4K with two blank pages", image(4096, 15, 0xF456, {0, 9}), none,
       {"4K", 0xC8, 0xF456, 14, 14, 0x04, 0x1D}},
      {"-p", image(4096, 15, 0xF456, {0, 9}), [](Settings& s) { s.sendBlankPages = true; },
       {"4K", 0xC8, 0xF456, 16, 14, 0x00, 0x1D}},
      {"after an MB image", image(4096, 15, 0xF456, {0, 9}), none,
       {"4K", 0xC8, 0xF456, 16, 14, 0x00, 0x1D}, true},
      // What the user gives overrides what the image says.
      {"-c42 -s1234 -m07", image(8192, 15, 0xF789),
       [](Settings& s) { s.controlByte = 0x42; s.startAddress = 0x1234; s.multiLoadByte = 7; },
       {"F8SC", 0x42, 0x1234, 32, 32, 0x00, 0x1F, 7}},
      // The Supercharger: cartridge images in its upper banks.
      {"2K on the Supercharger", image(2048, 7, 0xF900),
       [](Settings& s) { s.target = Target::Supercharger; },
       {"2K", 0x1D, 0xF900, 8, 8, 0x02, 0x1E}},
      {"2K on the Supercharger, vector below $F800", image(2048, 7, 0xF7FF),
       [](Settings& s) { s.target = Target::Supercharger; },
       {"2K", 0x09, 0xF7FF, 8, 8, 0x02, 0x1E}},
      {"4K on the Supercharger", image(4096, 15, 0xF000),
       [](Settings& s) { s.target = Target::Supercharger; },
       {"4K", 0x1D, 0xF000, 16, 16, 0x01, 0x1E}},
      // Supercharger images, on either target.
      {"6144 bytes", image(6144, 0x17, 0xF8F8), none,
       {"Supercharger", 0x1D, 0xF8F8, 24, 24, 0x00, 0x1E}},
      {"8448 bytes", withHeaderPage(0xFA50, 0x0D, 5, 3),
       [](Settings& s) { s.target = Target::Supercharger; },
       {"Supercharger", 0x0D, 0xFA50, 5, 5, 0x80, 0x84, 3}},
      {"8448 bytes naming 30 pages", withHeaderPage(0xFA50, 0x0D, 30, 0), none,
       {"Supercharger", 0x0D, 0xFA50, 24, 24, 0x80, 0x97, 0, 1}},
  };
  return kCases;
}
// clang-format on

TEST(PlanLoad, each_kind_of_image_gets_its_scheme_control_byte_start_and_pages) {
  for (const Case& c : cases()) {
    // Adds the row's name to any failure below, since all rows share the same checks.
    SCOPED_TRACE(c.what);
    Settings s;
    c.settings(s);
    PlanResult r = planLoad("x.bin", c.image, c.image.size(), s, c.blankPagesForced);
    // An assertion here, not an expectation: the plan is dereferenced next, so a refusal has to
    // end the test.
    ASSERT_FALSE(r.refusal) << r.refusal->message;
    const LoadPlan& p = *r.plan;
    const Expected& e = c.expected;
    EXPECT_EQ(p.typeName, e.typeName);
    EXPECT_EQ(p.header.controlByte, e.controlByte);
    EXPECT_EQ(p.header.startAddress, e.startAddress);
    EXPECT_EQ(p.header.multiLoadByte, e.multiLoadByte);
    EXPECT_EQ(p.pagesSent(), e.pagesSent);
    // The header's count is one byte, so the 256 pages of a 64K image are expected as 0.
    EXPECT_EQ(p.header.pageCount, static_cast<uint8_t>(e.pagesSent));
    EXPECT_EQ(p.nonBlankPages, e.nonBlankPages);
    // Worked out from the non-blank count, not from the pages sent: the -p row sends 16 pages but
    // its speed bytes stand for 14.
    load::SpeedBytes speed = load::speedBytes(e.nonBlankPages);
    EXPECT_EQ(p.header.speed.low, speed.low);
    EXPECT_EQ(p.header.speed.high, speed.high);
    ASSERT_FALSE(p.pages.empty());
    EXPECT_EQ(p.pages.front().pageBank, e.firstPageBank);
    EXPECT_EQ(p.pages.back().pageBank, e.lastPageBank);
    EXPECT_EQ(p.warnings.size(), e.warnings);
    // Each page is rebuilt as a record of page&bank byte, checksum and 256 data bytes. The data is
    // fetched through page.index, so an index that does not match the checksum fails too.
    for (const PageToSend& page : p.pages)
      EXPECT_TRUE(load::checksumHolds([&] {
        Bytes record = {page.pageBank, page.checksum};
        auto data = p.pageData(page.index);
        record.insert(record.end(), data.begin(), data.end());
        return record;
      }()))
          << "page " << page.index;
  }
}

TEST(PlanLoad, refusals_say_why) {
  struct Refused {
    const char* what;
    size_t size;
    std::function<void(Settings&)> settings;
    PlanRefusal::Kind kind;
    std::string message;
  };
  // 8192 bytes is a size the Cuttle Cart takes, so the second row is refused for its target alone.
  // The last two rows have good sizes but name a scheme of another size, which gives the other
  // kind of refusal.
  const std::vector<Refused> refused = {
      {"a size no scheme has", 100, none, PlanRefusal::SizeNotTaken,
       "Skipping x.bin: 100 bytes is not a cartridge size (2048, 4096, 8192, 12288, 16384, 32768 "
       "or 65536 bytes, or a Supercharger image of 6144, 8448 or 32767 bytes)\n"},
      {"8K on the Supercharger", 8192, [](Settings& s) { s.target = Target::Supercharger; },
       PlanRefusal::SizeNotTaken,
       "Skipping x.bin: 8192 bytes does not fit the Supercharger (2048 or 4096 bytes, or a "
       "Supercharger image of 6144, 8448 or 32767 bytes)\n"},
      {"-bF8 for 2K", 2048, [](Settings& s) { s.scheme = SchemeId::F8; },
       PlanRefusal::SchemeDoesNotFit, "Bankswitch scheme F8 is not legal for a 2K ROM\n"},
      {"-bMB for 32K", 32768, [](Settings& s) { s.scheme = SchemeId::MB; },
       PlanRefusal::SchemeDoesNotFit, "Bankswitch scheme MB is not legal for a 32K ROM\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    Settings s;
    c.settings(s);
    PlanResult r = planLoad("x.bin", image(c.size), c.size, s, false);
    EXPECT_FALSE(r.plan);
    // Must stop the test when there is no refusal, because the next lines read through it.
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(r.refusal->kind, c.kind);
    EXPECT_EQ(r.refusal->message, c.message);
  }
}

TEST(PlanLoad, a_header_page_naming_too_many_pages_is_cut_to_the_ram) {
  Bytes b = withHeaderPage(0xFA50, 0x0D, 30, 0);
  PlanResult r = planLoad("s.bin", b, b.size(), {}, false);
  ASSERT_TRUE(r.plan);
  // Checked before the first warning is indexed; get_if then gives null if the warning is of
  // another type.
  ASSERT_EQ(r.plan->warnings.size(), 1u);
  const auto* cut = std::get_if<PageCountCut>(&r.plan->warnings[0]);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->named, 30);
  EXPECT_EQ(cut->sent, 24);
}

}  // namespace
