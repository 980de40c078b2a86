/*
 * Runs suggestCuttleCartScheme and findControlRegisterAccess over a table of made-up images and
 * compares what they find as text. Each case starts from a quietImage of its size, writes a few
 * instruction bytes into it and names the result expected from both functions. The cases set list
 * order against offset and try matches at the image's edges, counts, vetoes and sizes without
 * rules. Separate tests check hexBytes, the scheme an image goes as and hintedSchemeTakesImage.
 */
#include "cart/hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace {

// Formats bytes without calling hexBytes, so the descriptions do not depend on a function that is
// itself under test.
std::string hex(std::span<const uint8_t> bytes) {
  std::ostringstream out;
  out << std::uppercase << std::hex << std::setfill('0');
  // Unary plus makes the byte an int, as a uint8_t would be printed as a character. setw holds for
  // one output only and must be repeated.
  for (size_t i = 0; i < bytes.size(); ++i) out << (i ? " " : "") << std::setw(2) << +bytes[i];
  return out.str();
}

std::string at(size_t offset) {
  std::ostringstream out;
  // Four digits are the minimum width, so 0x7FD is shown as 0x07FD.
  out << " at 0x" << std::uppercase << std::hex << std::setfill('0') << std::setw(4) << offset;
  return out.str();
}

std::string describe(const std::optional<SchemeHint>& hint) {
  if (!hint) return "none";
  return std::string(schemeOf(hint->scheme).name) + " [" + hex(hint->signature) + "]" +
         at(hint->offset);
}

std::string describe(const std::optional<ControlRegisterHint>& hint) {
  if (!hint) return "none";
  return "[" + hex(hint->signature) + "]" + at(hint->offset);
}

struct Placement {
  size_t offset;
  Bytes bytes;
};

// Expected texts have the form that describe gives, such as "CV [9D FF F3] at 0x0100", or "none"
// where the function returns nothing.
struct Case {
  const char* name;
  size_t size;
  std::vector<Placement> placements;  // written in order over a clean image
  const char* scheme;                 // what suggestCuttleCartScheme gives
  const char* control;                // what findControlRegisterAccess gives
};

// clang-format off
const Case kCases[] = {
    // 2K: CV
    {"CV first signature", 2048, {{0x100, {0x9D, 0xFF, 0xF3}}}, "CV [9D FF F3] at 0x0100", "none"},
    {"CV last signature ends on the last byte", 2048, {{2045, {0x99, 0x00, 0xF4}}},
     "CV [99 00 F4] at 0x07FD", "none"},

    // 8K: E0, then 3F, then FE
    {"E0 first signature at offset 0", 8192, {{0, {0x8D, 0xE0, 0x1F}}}, "E0 [8D E0 1F] at 0x0000",
     "none"},
    {"E0 last signature ends on the last byte", 8192, {{8189, {0xAD, 0xF3, 0xBF}}},
     "E0 [AD F3 BF] at 0x1FFD", "none"},
    {"E0 list order beats the lower offset", 8192,
     {{0x10, {0xAD, 0xF3, 0xBF}}, {0x1000, {0x8D, 0xE0, 0x1F}}}, "E0 [8D E0 1F] at 0x1000", "none"},
    {"E0 after a broken prefix", 8192, {{0x40, {0x8D, 0x8D, 0xE0, 0x1F}}},
     "E0 [8D E0 1F] at 0x0041", "none"},
    {"3F twice gives the first offset", 8192, {{0x200, {0x85, 0x3F}}, {8190, {0x85, 0x3F}}},
     "3F [85 3F] at 0x0200", "none"},
    {"3F adjacent pair counts twice", 8192, {{0x300, {0x85, 0x3F, 0x85, 0x3F}}},
     "3F [85 3F] at 0x0300", "none"},
    {"3F after a broken prefix", 8192, {{0x300, {0x85, 0x85, 0x3F}}, {0x400, {0x85, 0x3F}}},
     "3F [85 3F] at 0x0301", "none"},
    {"3F once is no hint", 8192, {{0x300, {0x85, 0x3F}}}, "none", "none"},
    {"a signature cut short by the end of the image", 8192, {{8190, {0x8D, 0xE0}}}, "none",
     "none"},
    {"E0 wins over an earlier 3F pair", 8192,
     {{0x10, {0x85, 0x3F}}, {0x20, {0x85, 0x3F}}, {0x1000, {0xAD, 0xF3, 0xBF}}},
     "E0 [AD F3 BF] at 0x1000", "none"},
    {"3F wins over an earlier FE signature", 8192,
     {{0x10, {0x20, 0x00, 0xD0, 0xC6, 0xC5}}, {0x800, {0x85, 0x3F, 0x85, 0x3F}}},
     "3F [85 3F] at 0x0800", "none"},
    {"FE first signature", 8192, {{0x400, {0x20, 0x00, 0xD0, 0xC6, 0xC5}}},
     "FE [20 00 D0 C6 C5] at 0x0400", "none"},
    {"FE last signature ends on the last byte", 8192, {{8187, {0x20, 0x00, 0xF0, 0x84, 0xD6}}},
     "FE [20 00 F0 84 D6] at 0x1FFB", "none"},
    {"FE vetoed by 8D F9 1F twice", 8192,
     {{0x400, {0x20, 0xC3, 0xF8, 0xA5, 0x82}}, {0x10, {0x8D, 0xF9, 0x1F}},
      {0x1FF0, {0x8D, 0xF9, 0x1F}}},
     "none", "none"},
    {"FE vetoed by 8D F9 FF twice, adjacent", 8192,
     {{0x400, {0xD0, 0xFB, 0x20, 0x73, 0xFE}}, {0x10, {0x8D, 0xF9, 0xFF, 0x8D, 0xF9, 0xFF}}},
     "none", "none"},
    {"FE not vetoed by one of each F8 signature", 8192,
     {{0x400, {0xD0, 0xFB, 0x20, 0x73, 0xFE}}, {0x10, {0x8D, 0xF9, 0x1F}},
      {0x20, {0x8D, 0xF9, 0xFF}}},
     "FE [D0 FB 20 73 FE] at 0x0400", "none"},
    {"the FE veto leaves E0 alone", 8192,
     {{0x400, {0x0C, 0xE0, 0x1F}}, {0x10, {0x8D, 0xF9, 0x1F}}, {0x20, {0x8D, 0xF9, 0x1F}}},
     "E0 [0C E0 1F] at 0x0400", "none"},

    // 16K: E7; 32K: 3F
    {"E7 first signature at offset 0", 16384, {{0, {0xAD, 0xE2, 0xFF}}}, "E7 [AD E2 FF] at 0x0000",
     "none"},
    {"E7 last signature ends on the last byte", 16384, {{16381, {0x8D, 0xE7, 0x1F}}},
     "E7 [8D E7 1F] at 0x3FFD", "none"},
    {"32K 3F twice", 32768, {{0x10, {0x85, 0x3F}}, {32766, {0x85, 0x3F}}}, "3F [85 3F] at 0x0010",
     "none"},
    {"32K 3F once", 32768, {{0x10, {0x85, 0x3F}}}, "none", "none"},
    {"32K ignores E0", 32768, {{0x10, {0x8D, 0xE0, 0x1F}}}, "none", "none"},

    // signatures in images of sizes whose rules do not have them
    {"2K ignores E0 and 3F", 2048, {{0x10, {0x8D, 0xE0, 0x1F, 0x85, 0x3F, 0x85, 0x3F}}}, "none",
     "none"},
    {"4K has no scheme rules", 4096,
     {{0x10, {0x9D, 0xFF, 0xF3, 0x8D, 0xE0, 0x1F, 0x85, 0x3F, 0x85, 0x3F, 0xAD, 0xE2, 0xFF}}},
     "none", "none"},
    {"8K ignores CV and E7", 8192, {{0x10, {0x9D, 0xFF, 0xF3, 0xAD, 0xE2, 0xFF}}}, "none", "none"},
    {"16K ignores E0 and 3F", 16384, {{0x10, {0x8D, 0xE0, 0x1F, 0x85, 0x3F, 0x85, 0x3F}}}, "none",
     "none"},
    {"8K less one byte", 8191, {{0x10, {0x8D, 0xE0, 0x1F}}}, "none", "none"},
    {"12K", 12288, {{0x10, {0x8D, 0xE0, 0x1F, 0x85, 0x3F, 0x85, 0x3F}}}, "none", "none"},
    {"64K", 65536, {{0x10, {0x85, 0x3F, 0x85, 0x3F}}}, "none", "none"},
    {"empty image", 0, {}, "none", "none"},

    // $1FF8/$FFF8, 2K and 4K only
    {"2K reads $1FF8", 2048, {{0x10, {0xAD, 0xF8, 0x1F}}}, "none", "[AD F8 1F] at 0x0010"},
    {"4K writes $FFF8 on the last bytes", 4096, {{4093, {0x8C, 0xF8, 0xFF}}}, "none",
     "[8C F8 FF] at 0x0FFD"},
    {"$FFF8 list order beats the lower offset", 4096,
     {{0, {0x8C, 0xF8, 0xFF}}, {0x10, {0xAD, 0xF8, 0xFF}}, {0xF00, {0xAD, 0xF8, 0x1F}}}, "none",
     "[AD F8 1F] at 0x0F00"},
    {"$FFF8 first occurrence", 4096, {{0x800, {0x2C, 0xF8, 0xFF}}, {0x80, {0x2C, 0xF8, 0xFF}}},
     "none", "[2C F8 FF] at 0x0080"},
    {"2K with both hints", 2048, {{0x100, {0x99, 0x00, 0xF4}}, {0x200, {0x8E, 0xF8, 0x1F}}},
     "CV [99 00 F4] at 0x0100", "[8E F8 1F] at 0x0200"},
    {"8K does not report $FFF8", 8192, {{0x10, {0xAD, 0xF8, 0x1F}}}, "none", "none"},
    {"2K plus one byte", 2049, {{0x10, {0xAD, 0xF8, 0x1F}}}, "none", "none"},
    {"4K less one byte", 4095, {{0x10, {0xAD, 0xF8, 0x1F}}}, "none", "none"},

    // nothing placed
    {"clean 2K", 2048, {}, "none", "none"},
    {"clean 4K", 4096, {}, "none", "none"},
    {"clean 8K", 8192, {}, "none", "none"},
    {"clean 16K", 16384, {}, "none", "none"},
    {"clean 32K", 32768, {}, "none", "none"},
};
// clang-format on

// What an image of the size goes as when its size alone is known and it
// shows no extra RAM: the schemes the rules are for, else the first of
// the size (or a scheme of another size, which no image passes).
SchemeId sentAs(size_t size) {
  // Other schemes share these sizes, so the ones with rules are asked for first: 3F has the size
  // of F8, but no rule lists it as sentAs, so an image going as 3F would get no hint.
  for (SchemeId plain : {SchemeId::k2K, SchemeId::F8, SchemeId::F6, SchemeId::F4})
    if (schemeOf(plain).imageBytes == size) return plain;
  return defaultSchemeForSize(size).value_or(SchemeId::k4K);
}

TEST(Hints, images_give_their_hints) {
  uint32_t seed = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case passes its own seed. The clean cases place nothing and show that the background
    // alone gives no hint.
    Bytes image = quietImage(c.size, static_cast<uint8_t>(seed++));
    for (const Placement& p : c.placements) {
      // The copy below does not check bounds. A failed ASSERT leaves the whole test, so a
      // placement that does not fit is never written.
      ASSERT_LE(p.offset + p.bytes.size(), image.size());
      std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + static_cast<ptrdiff_t>(p.offset));
    }
    // Rules are tried in order, each over the whole image, so an FE sequence at 0x10 loses to 3F
    // at 0x800. The adjacent 85 3F pair at 0x300 counts twice, since the search resumes at 0x302,
    // and the reported offset stays 0x300. Vetoes are counted one signature at a time: 8D F9 1F
    // and 8D F9 FF once each leave both below the two needed, so FE stands.
    EXPECT_EQ(describe(suggestCuttleCartScheme(image, sentAs(c.size))), c.scheme);
    // List order decides here too: AD F8 1F at 0xF00 is reported although AD F8 FF stands at 0x10
    // and 8C F8 FF at 0. The size is tested before any search, so an 8K image holding AD F8 1F
    // gives none.
    EXPECT_EQ(describe(findControlRegisterAccess(image)), c.control);
  }
}

TEST(Hints, hex_bytes_are_padded_upper_case_pairs) {
  EXPECT_EQ(hexBytes(Bytes{}), "");
  EXPECT_EQ(hexBytes(Bytes{0x0A}), "0A");
  EXPECT_EQ(hexBytes(Bytes{0x00, 0xD0, 0xFB, 0x20, 0xfe}), "00 D0 FB 20 FE");
}

TEST(Hints, only_the_scheme_an_image_goes_as_has_rules) {
  Bytes image = quietImage(8192, 99);
  const uint8_t e0[] = {0x8D, 0xE0, 0x1F};
  std::copy(std::begin(e0), std::end(e0), image.begin() + 0x10);
  EXPECT_EQ(describe(suggestCuttleCartScheme(image, SchemeId::F8)), "E0 [8D E0 1F] at 0x0010");
  // No rule is keyed to the first three. 2K has one, but it is never tried, because 8192 bytes is
  // not the size of 2K.
  for (SchemeId other : {SchemeId::F8SC, SchemeId::FE, SchemeId::E0, SchemeId::k2K})
    EXPECT_EQ(describe(suggestCuttleCartScheme(image, other)), "none") << schemeOf(other).name;
}

TEST(Hints, a_hint_knows_whether_its_scheme_takes_the_image) {
  Bytes image = quietImage(32768, 7);
  // Two occurrences side by side meet the count of two that the 3F rule asks for.
  const uint8_t sta3f[] = {0x85, 0x3F, 0x85, 0x3F};
  std::copy(std::begin(sta3f), std::end(sta3f), image.begin() + 0x40);
  std::optional<SchemeHint> hint = suggestCuttleCartScheme(image, SchemeId::F4);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->sentAs, SchemeId::F4);
  // The hint is given although 3F has no 32K form; comparing the two schemes' sizes is what tells
  // a caller that -b would not take the image.
  EXPECT_FALSE(hintedSchemeTakesImage(*hint));
  // Only the two schemes are read, so the empty signature and the offset of 0 do not matter; 3F
  // and F8 share one size.
  EXPECT_TRUE(hintedSchemeTakesImage({SchemeId::k3F, SchemeId::F8, {}, 0}));
}

}  // namespace
