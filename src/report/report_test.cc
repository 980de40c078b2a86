/*
 * Pins the exact wording of warningText: a table pairs an image name and one plan warning with the
 * full line expected, newline included, and a single loop compares them.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(WarningText, each_warning_as_the_command_line_words_it) {
  // Named arrays that live until the test ends, so the hints may refer to these bytes without
  // copying them.
  const Bytes e0 = {0x0C, 0xE0, 0x1F};
  const Bytes sta3f = {0x85, 0x3F};
  const Bytes bit = {0x2C, 0xF8, 0xFF};
  struct Case {
    const char* image;
    PlanWarning warning;
    const char* text;
  };
  // The hint's ending depends on the scheme found: E0 gets the option to try, 3F only the reason
  // it may not run. The page count case leaves the image name out of its text.
  const Case cases[] = {
      {"roms/Space Race 2.bin", SchemeHint{SchemeId::E0, SchemeId::F8, e0, 0x1FFD},
       "Warning: roms/Space Race 2.bin looks like scheme E0 (bytes 0C E0 1F at offset 0x1FFD); "
       "sent as F8: use -bE0 if it does not run\n"},
      {"big.bin", SchemeHint{SchemeId::k3F, SchemeId::F4, sta3f, 0x0040},
       "Warning: big.bin looks like scheme 3F (bytes 85 3F at offset 0x0040), which takes 8K "
       "images only; sent as F4: it may not run\n"},
      {"combat.bin", ControlRegisterHint{bit, 0x00AF},
       "Warning: combat.bin touches $FFF8 (bytes 2C F8 FF at offset 0x00AF), the "
       "Supercharger's control register: the game may crash on it\n"},
      {"s.bin", PageCountCut{30, 24},
       "Warning: header page count 30 exceeds 24, sending 24 pages\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(warningText(c.image, c.warning), c.text);
}

}  // namespace
