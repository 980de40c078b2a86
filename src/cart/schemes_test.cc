/*
 * Checks the scheme table row by row against an independent copy, then the lookups built on it.
 * Rows are matched by position, so the order of the two tables is part of what is tested, and that
 * order also decides which scheme a size alone selects. The remaining tests cover control byte
 * pairs, name matching and sizes that fit no scheme.
 */
#include "cart/schemes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>

namespace {

// The table written out independently: a slip in a control byte, a size or
// a start page sends a load the device cannot run.
struct Row {
  const char* name;
  unsigned control;
  size_t size;
  unsigned startPage;
  unsigned extraRamBanks;
  // Null where the scheme names no counterpart; otherwise the counterpart's name, compared through
  // schemeOf().
  const char* withoutExtraRam;
};

const Row kRows[] = {
    {"2K", 0xCA, 2048, 7, 0, nullptr},    {"CV", 0xEA, 2048, 7, 0, nullptr},
    {"4K", 0xC8, 4096, 15, 0, nullptr},   {"F8SC", 0xE6, 8192, 15, 2, "F8"},
    {"F8", 0xC6, 8192, 15, 0, nullptr},   {"FE", 0xCC, 8192, 15, 0, nullptr},
    {"3F", 0xCE, 8192, 31, 0, nullptr},   {"E0", 0xC1, 8192, 31, 0, nullptr},
    {"FANR", 0xC0, 8192, 15, 0, nullptr}, {"FA", 0xE0, 12288, 15, 0, nullptr},
    {"F6SC", 0xE4, 16384, 15, 4, "F6"},   {"F6", 0xC4, 16384, 15, 0, nullptr},
    {"E7", 0xE3, 16384, 63, 0, nullptr},  {"E7NR", 0xC3, 16384, 63, 0, nullptr},
    {"F4SC", 0xE2, 32768, 15, 8, "F4"},   {"F4", 0xC2, 32768, 15, 0, nullptr},
    {"MB", 0xC9, 65536, 15, 0, nullptr},
};

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Schemes, table_rows) {
  // Stops the test on a length mismatch, since the loop indexes both tables with one counter.
  ASSERT_EQ(std::size(kRows), std::size(kSchemes));
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    const Scheme& s = kSchemes[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(s.name, row.name);
    EXPECT_EQ(s.controlByte, row.control);
    EXPECT_EQ(s.imageBytes, row.size);
    EXPECT_EQ(s.startPage, row.startPage);
    // Equality is allowed: start page 7 gives (7 + 1) * 256 = 2048, exactly the 2K image.
    EXPECT_LE((s.startPage + 1) * 256, s.imageBytes);  // the vector lies inside
    EXPECT_EQ(s.extraRamBanks, row.extraRamBanks);
    if (row.withoutExtraRam) {
      // Must be fatal, because the next line dereferences the optional.
      ASSERT_TRUE(s.withoutExtraRam);
      EXPECT_EQ(schemeOf(*s.withoutExtraRam).name, row.withoutExtraRam);
    } else {
      EXPECT_FALSE(s.withoutExtraRam);
    }
    EXPECT_EQ(schemeNamed(row.name), s.id);
    EXPECT_EQ(schemeNamed(lower(row.name)), s.id);
  }
}

TEST(Schemes, extra_ram_pairs_differ_in_bit_0x20) {
  // The scheme with the bit set comes first: F8SC's 0xE6 is F8's 0xC6 | 0x20.
  const SchemeId pairs[][2] = {{SchemeId::F8SC, SchemeId::F8}, {SchemeId::FA, SchemeId::FANR},
                               {SchemeId::F6SC, SchemeId::F6}, {SchemeId::E7, SchemeId::E7NR},
                               {SchemeId::F4SC, SchemeId::F4}, {SchemeId::CV, SchemeId::k2K}};
  for (auto& p : pairs)
    EXPECT_EQ(schemeOf(p[0]).controlByte, schemeOf(p[1]).controlByte | 0x20u)
        << schemeOf(p[0]).name;
}

TEST(Schemes, names_in_mixed_case_and_unknown_names) {
  EXPECT_EQ(schemeNamed("F8sc"), SchemeId::F8SC);
  EXPECT_EQ(schemeNamed("mB"), SchemeId::MB);
  // Only a whole name matches: prefixes, longer names and surrounding blanks give an empty result.
  for (const char* name : {"F8S", "", "F8SCX", " F8", "2k ", "NR", "Supercharger"})
    EXPECT_FALSE(schemeNamed(name)) << '"' << name << '"';
}

TEST(Schemes, first_scheme_of_each_size) {
  struct Case {
    size_t size;
    std::optional<SchemeId> scheme;
  };
  // Several schemes share 8192 and 16384 bytes, so reordering the table can change these answers;
  // near misses such as 2047 must give none.
  for (Case c :
       {Case{2048, SchemeId::k2K}, Case{4096, SchemeId::k4K}, Case{8192, SchemeId::F8SC},
        Case{12288, SchemeId::FA}, Case{16384, SchemeId::F6SC}, Case{32768, SchemeId::F4SC},
        Case{65536, SchemeId::MB}, Case{0, {}}, Case{2047, {}}, Case{6144, {}}, Case{8448, {}},
        Case{12228, {}}, Case{32767, {}}, Case{65537, {}}})
    EXPECT_EQ(defaultSchemeForSize(c.size), c.scheme) << c.size;
}

}  // namespace
