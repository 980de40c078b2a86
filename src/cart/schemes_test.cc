#include "cart/schemes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>

#include "report/console.h"

namespace {

struct Row {
  const char* name;
  unsigned control;
  int size;
  int startPage;
};

const Row kRows[] = {
    {"2K", 0xCA, 2048, 7},     {"CV", 0xEA, 2048, 7},     {"4K", 0xC8, 4096, 15},
    {"F8SC", 0xE6, 8192, 15},  {"F8", 0xC6, 8192, 15},    {"FE", 0xCC, 8192, 15},
    {"3F", 0xCE, 8192, 31},    {"E0", 0xC1, 8192, 31},    {"FANR", 0xC0, 8192, 15},
    {"FA", 0xE0, 12288, 15},   {"F6SC", 0xE4, 16384, 15}, {"F6", 0xC4, 16384, 15},
    {"E7", 0xE3, 16384, 63},   {"E7NR", 0xC3, 16384, 63}, {"F4SC", 0xE2, 32768, 15},
    {"F4", 0xC2, 32768, 15},   {"MB", 0xC9, 65536, 15},
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Schemes, table_rows) {
  ASSERT_EQ(std::size(kRows) + 1, static_cast<size_t>(kSchemeRows));
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(bankSwitchList[i], row.name);
    EXPECT_EQ(controlByteList[i], row.control);
    EXPECT_EQ(fileSizeList[i], row.size);
    EXPECT_EQ(startPageList[i], row.startPage);
    EXPECT_LT((startPageList[i] + 1) * 256, fileSizeList[i] + 1);  // the vector lies inside
    int mode = -1;
    setBankSwitchMode(row.name, &mode);
    EXPECT_EQ(mode, i);
    mode = -1;
    setBankSwitchMode(lower(row.name), &mode);
    EXPECT_EQ(mode, i);
  }
  EXPECT_EQ(bankSwitchList[17], "");
  EXPECT_EQ(controlByteList[17], 0u);
  EXPECT_EQ(fileSizeList[17], 0);
  EXPECT_EQ(startPageList[17], 0);
}

TEST(Schemes, extra_ram_pairs_differ_in_bit_0x20) {
  const int pairs[][2] = {{scheme::kF8SC, scheme::kF8}, {scheme::kFA, scheme::kFANR},
                          {scheme::kF6SC, scheme::kF6}, {scheme::kE7, scheme::kE7NR},
                          {scheme::kF4SC, scheme::kF4}, {scheme::kCV, scheme::k2K}};
  for (auto& p : pairs) EXPECT_EQ(controlByteList[p[0]], controlByteList[p[1]] | 0x20u);
}

TEST(Schemes, mixed_case_name_selects_scheme) {
  int mode = -1;
  setBankSwitchMode("F8sc", &mode);
  EXPECT_EQ(mode, scheme::kF8SC);
  setBankSwitchMode("mB", &mode);
  EXPECT_EQ(mode, scheme::kMB);
}

TEST(Schemes, unknown_names_end_the_run) {
  for (const char* name : {"F8S", "", "F8SCX", " F8", "2k ", "NR"}) {
    SCOPED_TRACE(name);
    int mode = 5;
    try {
      setBankSwitchMode(name, &mode);
      ADD_FAILURE() << "accepted";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.status, 1);
      EXPECT_EQ(end.message, "Illegal bankswitch type!\n");
      EXPECT_FALSE(end.toStderr);
    }
    EXPECT_EQ(mode, 5);
  }
}

TEST(Schemes, size_scan_gives_first_scheme_of_each_size) {
  struct Case {
    long size;
    int scheme, pages;
  };
  for (Case c : {Case{2048, scheme::k2K, 8}, Case{4096, scheme::k4K, 16},
                 Case{8192, scheme::kF8SC, 32}, Case{12288, scheme::kFA, 48},
                 Case{16384, scheme::kF6SC, 64}, Case{32768, scheme::kF4SC, 128},
                 Case{65536, scheme::kMB, 256}}) {
    SizeScan scan = sizeScan(c.size, -1);
    EXPECT_EQ(scan.bankSwitchMode, c.scheme) << c.size;
    EXPECT_EQ(scan.file_page_count, c.pages) << c.size;
  }
}

TEST(Schemes, size_scan_takes_a_named_scheme_of_the_size) {
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
    SizeScan scan = sizeScan(kRows[i].size, i);
    EXPECT_EQ(scan.bankSwitchMode, i) << kRows[i].name;
    EXPECT_EQ(scan.file_page_count, kRows[i].size / 256) << kRows[i].name;
  }
}

RunEnd scanFailure(long size, int named) {
  try {
    sizeScan(size, named);
  } catch (const RunEnd& end) {
    return end;
  }
  ADD_FAILURE() << size << " accepted";
  return {};
}

TEST(Schemes, size_scan_refuses_a_named_scheme_of_another_size) {
  RunEnd end = scanFailure(8192, scheme::kF6);
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(end.toStderr);
  EXPECT_EQ(end.message, "Bankswitch scheme F6 is not legal for a 8K ROM\n");
  EXPECT_EQ(scanFailure(65536, scheme::kF4SC).message,
            "Bankswitch scheme F4SC is not legal for a 64K ROM\n");
  EXPECT_EQ(scanFailure(2048, scheme::kMB).message,
            "Bankswitch scheme MB is not legal for a 2K ROM\n");
}

TEST(Schemes, size_scan_refuses_sizes_of_no_scheme) {
  const std::string message =
      "ERROR!  Source .bin file must be 2048, 4096, 6144, 8192, 8448, 12228, 16384, 32768, or "
      "65536 bytes\n";
  for (long size : {0L, 1L, 2047L, 6144L, 8448L, 12228L, 32767L, 65535L, 65537L, 131072L}) {
    for (int named : {-1, scheme::kF8SC}) {
      SCOPED_TRACE(testing::Message() << size << " named " << named);
      RunEnd end = scanFailure(size, named);
      EXPECT_EQ(end.status, 1);
      EXPECT_TRUE(end.toStderr);
      EXPECT_EQ(end.message, message);
    }
  }
}

}  // namespace
