/*
 * Checks the whole-text readers with tables of accepted and refused texts, where an empty optional
 * marks a refusal. Most refused rows are a valid number with something missing or added, since
 * such text must not be read in part.
 */
#include "cli/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(Values, after_space_skips_leading_white_space_only) {
  EXPECT_EQ(afterSpace(" \t\n\v\f\rx y "), "x y ");
  EXPECT_EQ(afterSpace(""), "");
  EXPECT_EQ(afterSpace("  "), "");
}

// Leading zeros do not select octal, so "010" is 10. Clamping is symmetric: the lowest result is
// -kMax, one above the type's minimum. The row for kMax - 1 shows that clamping does not start
// early.
TEST(Values, whole_decimal_takes_the_whole_text) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  constexpr long long kMax = std::numeric_limits<long long>::max();
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"08", 8},
      {"010", 10},
      {"+2", 2},
      {"-5", -5},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"1 ", {}},
      {" 1", {}},
      {"1x", {}},
      {"0x10", {}},
      {"1.0", {}},
      {"--1", {}},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", -kMax},
      {"9223372036854775807", kMax},
      {"9223372036854775806", kMax - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(wholeDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(Values, whole_fraction_takes_plain_decimal_syntax) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  const Case cases[] = {
      {"1", 1.0f},    {".5", 0.5f},   {"0.5", 0.5f},  {"5.", 5.0f},  {"+2.5", 2.5f}, {"-1", -1.0f},
      {"1e1", 10.0f}, {"1E-1", 0.1f}, {"2e+0", 2.0f}, {"0.1", 0.1f}, {"", {}},       {".", {}},
      {"e1", {}},     {"1e", {}},     {"1e+", {}},    {"1.5x", {}},  {"1 ", {}},     {"inf", {}},
      {"nan", {}},    {"0x1p3", {}},  {"1..2", {}},   {"+-1", {}},
  };
  // Comparing optionals checks presence first, then the number, so one comparison serves both
  // accepted and refused rows.
  for (const Case& c : cases) EXPECT_EQ(wholeFraction(c.text), c.value) << '"' << c.text << '"';
  std::optional<float> huge = wholeFraction("1e99");
  // ASSERT stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(*huge));
}

// The count is exact in both directions, and a sign, blank or prefix is refused even when the
// length fits, as with "-1" or "0x" for two digits.
TEST(Values, hex_digits_exactly_so_many) {
  EXPECT_EQ(hexDigits("1F", 2), 0x1Fu);
  EXPECT_EQ(hexDigits("1f", 2), 0x1Fu);
  EXPECT_EQ(hexDigits("00", 2), 0u);
  EXPECT_EQ(hexDigits("12aB", 4), 0x12ABu);
  EXPECT_EQ(hexDigits("FFFF", 4), 0xFFFFu);
  for (const char* bad : {"", "1", "123", "-1", "+1", " 1", "1 ", "zz", "1G", "0x"})
    EXPECT_FALSE(hexDigits(bad, 2)) << '"' << bad << '"';
  for (const char* bad : {"123", "12345", "12G4", " 123", "0x12"})
    EXPECT_FALSE(hexDigits(bad, 4)) << '"' << bad << '"';
}

}  // namespace
