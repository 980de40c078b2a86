// Names and times as the console shows them.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ShownNames, control_characters_and_broken_utf8_show_as_hex) {
  struct Case {
    std::string name, shown;
  };
  // Each byte of a rejected sequence is escaped separately: F4 90 80 80 would decode to U+110000,
  // one past the limit, so four escapes are expected. The name with an embedded NUL needs its
  // explicit length 5, since a plain literal would end at "nul".
  const std::vector<Case> cases = {
      {"game.bin", "game.bin"},
      {"Ärger – Frogger [!].bin", "Ärger – Frogger [!].bin"},
      {"\x1b]0;owned\x07.bin", "\\x1B]0;owned\\x07.bin"},
      {"a\nb\rc\td\x7f", "a\\x0Ab\\x0Dc\\x09d\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\xff\xfe.bin", "\\xFF\\xFE.bin"},
      // A cut sequence, an overlong form, a surrogate, past U+10FFFF.
      {"\xc3", "\\xC3"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae"},
  };
  // On failure the escaped form labels the row, keeping the raw control bytes out of that label.
  for (const Case& c : cases) EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
}

TEST(ClockTime, whole_seconds_as_minutes_and_two_digit_seconds) {
  // Minutes never roll over into hours, so 3600 gives 60:00, and a negative count clamps to 0:00.
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00"},     {9, "0:09"},     {59, "0:59"}, {60, "1:00"},
      {3599, "59:59"}, {3600, "60:00"}, {-5, "0:00"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(clockTimeFromSeconds(seconds), text) << seconds;
}

}  // namespace
