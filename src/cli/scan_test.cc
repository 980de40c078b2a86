// The option value reader, case by case: what each kind of field reads,
// where its width stops it, and when no value is formed.
#include "cli/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Picks the reader for a row. The loop below sends whatever is neither decimal nor hex to
// scanInteger, so a further kind needs its own branch there.
enum class Kind { decimal, hex, integer };

// Rows fill these fields by position, so the order of the fields is part of the table's format. A
// width of kAnyWidth, which is 0, means no limit rather than no characters.
struct IntCase {
  Kind kind;
  std::string text;
  size_t width;
  ScanResult result;
  int value;  // the field after the scan; it starts at 77
};

// No row expects 77 as a scanned number, so finding it after a scan shows that nothing was stored.
// Keep new rows off that value.
constexpr int kUntouched = 77;

// Each row checks the result and the stored value, because a scan can stop early and still
// succeed: "100" at width 2 stores 10 and leaves the last 0 unread. The out-of-range rows tell
// clamping from wrapping: -4294967295 cut to 32 bits would be 1, yet INT_MIN is expected. The 400
// nines do not fit any built-in integer type either, so clamping has to happen while digits are
// read, not after.
TEST(ValueScan, integers_by_kind_width_and_prefix) {
  const std::vector<IntCase> cases = {
      // one digit, as "%1d": a sign fills the width and forms no value
      {Kind::decimal, "7", 1, ScanResult::value, 7},
      {Kind::decimal, "12", 1, ScanResult::value, 1},
      {Kind::decimal, "-5", 1, ScanResult::noValue, kUntouched},
      {Kind::decimal, "+5", 1, ScanResult::noValue, kUntouched},
      {Kind::decimal, "x", 1, ScanResult::noValue, kUntouched},
      {Kind::decimal, "  3", 1, ScanResult::value, 3},  // white space is not counted
      {Kind::decimal, "", 1, ScanResult::missing, kUntouched},
      {Kind::decimal, " \t", 1, ScanResult::missing, kUntouched},
      // any length, as "%d"
      {Kind::decimal, "80", kAnyWidth, ScanResult::value, 80},
      {Kind::decimal, "-12abc", kAnyWidth, ScanResult::value, -12},
      {Kind::decimal, "007", kAnyWidth, ScanResult::value, 7},
      {Kind::decimal, "-", kAnyWidth, ScanResult::noValue, kUntouched},
      {Kind::decimal, "2147483647", kAnyWidth, ScanResult::value, INT_MAX},
      {Kind::decimal, "2147483648", kAnyWidth, ScanResult::value, INT_MAX},
      {Kind::decimal, "-2147483648", kAnyWidth, ScanResult::value, INT_MIN},
      {Kind::decimal, "-4294967295", kAnyWidth, ScanResult::value, INT_MIN},
      {Kind::decimal, "4294967377", kAnyWidth, ScanResult::value, INT_MAX},  // would wrap to 81
      {Kind::decimal, std::string(400, '9'), kAnyWidth, ScanResult::value, INT_MAX},
      // two hexadecimal characters, as "%2x": sign and prefix count
      {Kind::hex, "1F", 2, ScanResult::value, 0x1F},
      {Kind::hex, "ab", 2, ScanResult::value, 0xAB},
      {Kind::hex, "123", 2, ScanResult::value, 0x12},
      {Kind::hex, "zz", 2, ScanResult::noValue, kUntouched},
      {Kind::hex, "-1", 2, ScanResult::value, -1},
      {Kind::hex, "+f", 2, ScanResult::value, 15},
      {Kind::hex, "-", 2, ScanResult::noValue, kUntouched},
      {Kind::hex, "0x", 2, ScanResult::value, 0},
      {Kind::hex, "0x5", 2, ScanResult::value, 0},  // the width ends before the 5
      {Kind::hex, "0x5", 3, ScanResult::value, 5},
      {Kind::hex, "0xg", 3, ScanResult::value, 0},
      {Kind::hex, "f-", 2, ScanResult::value, 15},
      {Kind::hex, " 7", 2, ScanResult::value, 7},
      {Kind::hex, "  ", 2, ScanResult::missing, kUntouched},
      // two characters with a base prefix, as "%2i"
      {Kind::integer, "5", 2, ScanResult::value, 5},
      {Kind::integer, "10", 2, ScanResult::value, 10},
      {Kind::integer, "100", 2, ScanResult::value, 10},
      {Kind::integer, "08", 2, ScanResult::value, 0},  // octal: the 8 is no digit
      {Kind::integer, "07", 2, ScanResult::value, 7},
      {Kind::integer, "017", 3, ScanResult::value, 15},
      {Kind::integer, "0x", 2, ScanResult::value, 0},
      {Kind::integer, "0xA", 3, ScanResult::value, 10},
      {Kind::integer, "-5", 2, ScanResult::value, -5},
      {Kind::integer, "-0", 2, ScanResult::value, 0},
      {Kind::integer, "-x", 2, ScanResult::noValue, kUntouched},
      {Kind::integer, "a", 2, ScanResult::noValue, kUntouched},
  };
  for (const IntCase& c : cases) {
    // Set afresh for every row, so a number stored by one row cannot pass for the outcome of the
    // next.
    int value = kUntouched;
    ScanResult r = c.kind == Kind::decimal ? scanDecimal(c.text, c.width, value)
                   : c.kind == Kind::hex   ? scanHex(c.text, c.width, value)
                                           : scanInteger(c.text, c.width, value);
    // The cast is needed because a scoped enum has no stream output; 0 is decimal, 1 hex and 2
    // integer. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(r, c.result) << "kind " << int(c.kind) << " text \"" << c.text << "\" width " << c.width;
    // Also compared when no value was formed, which holds the readers to leaving the caller's
    // variable alone.
    EXPECT_EQ(value, c.value) << "kind " << int(c.kind) << " text \"" << c.text << "\" width " << c.width;
  }
}

struct FloatCase {
  std::string text;
  ScanResult result;
  float value;  // starts at 2.5
};

// An exponent counts only once it has digits: "25E-1" is 25 times 0.1, or 2.5, while "1e+" reads
// as 1 with the "e+" left over. wholeFraction refuses that same text, since it must use all of it.
TEST(ValueScan, floats_are_decimal_only) {
  const std::vector<FloatCase> cases = {
      {"10", ScanResult::value, 10.0f},
      {"0.1", ScanResult::value, 0.1f},
      {"10.5x", ScanResult::value, 10.5f},
      {".5", ScanResult::value, 0.5f},
      {"5.", ScanResult::value, 5.0f},
      {"-0.25", ScanResult::value, -0.25f},
      {"+3", ScanResult::value, 3.0f},
      {"1e1", ScanResult::value, 10.0f},
      {"25E-1", ScanResult::value, 2.5f},
      {"1e", ScanResult::value, 1.0f},
      {"1e+", ScanResult::value, 1.0f},
      {"  7", ScanResult::value, 7.0f},
      {"0x10", ScanResult::value, 0.0f},  // the 0 before the x
      {".", ScanResult::noValue, 2.5f},
      {"-", ScanResult::noValue, 2.5f},
      {"inf", ScanResult::noValue, 2.5f},
      {"nan", ScanResult::noValue, 2.5f},
      {"e5", ScanResult::noValue, 2.5f},
      {"", ScanResult::missing, 2.5f},
      {" ", ScanResult::missing, 2.5f},
  };
  for (const FloatCase& c : cases) {
    float value = 2.5f;
    EXPECT_EQ(scanFloat(c.text, value), c.result) << "text \"" << c.text << "\"";
    // Exact comparison works because the expected values are float literals: 0.1f is already the
    // nearest float to 0.1.
    EXPECT_EQ(value, c.value) << "text \"" << c.text << "\"";
  }
  // 1e99 is far past the largest float, about 3.4e38. The check asks only for a stored value above
  // 10, so both infinity and the largest float satisfy it.
  float big = 0;
  EXPECT_EQ(scanFloat("1e99", big), ScanResult::value);
  EXPECT_GT(big, 10.0f);
}

// Both halves reuse one variable across two scans, so the value left by the first shows whether
// the second stored anything.
TEST(ValueScan, one_character_keeps_white_space_and_rest_skips_it) {
  char c = 'q';
  EXPECT_EQ(scanChar(" s", c), ScanResult::value);
  EXPECT_EQ(c, ' ');
  EXPECT_EQ(scanChar("", c), ScanResult::missing);
  // Still the blank from the first scan: empty text is missing and leaves c as it was.
  EXPECT_EQ(c, ' ');

  std::string rest = "old";
  EXPECT_EQ(scanRest("  my game.wav ", rest), ScanResult::value);
  // Only leading white space goes; the blank inside the name and the one at its end are kept.
  EXPECT_EQ(rest, "my game.wav ");
  EXPECT_EQ(scanRest(" \t", rest), ScanResult::missing);
  EXPECT_EQ(rest, "my game.wav ");
}

}  // namespace
