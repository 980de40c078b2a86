// What a user sees on the console at each detail level, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace {

const std::string kBanner =
    "Converting 1 file for use with the Cuttle Cart:\n"
    "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
    "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";

std::string meter(int stars) {
  return "[" + std::string(static_cast<size_t>(stars), '*') +
         std::string(static_cast<size_t>(32 - stars), '-') + "]" + std::string(34, '\b');
}

const std::string kClear = std::string(34, ' ') + std::string(34, '\b');

// A 2K image whose page 0 is blank and whose pages 1 to 7 each hold their
// own number in their first byte; the reset vector points at 0xF800.
Bytes gappedImage() {
  Bytes image(2048, 0);
  for (int p = 1; p < 8; ++p) image[static_cast<size_t>(p) * 256] = static_cast<uint8_t>(p);
  image[0x7FC] = 0x00;
  image[0x7FD] = 0xF8;
  return image;
}

// Seven pages of eight sent: page p of 7 fills p * 32 / 6 positions, so
// the blank page 0 makes the meter start partly filled and the last page
// overflows into a full bar.
const std::string kGappedMeters = meter(5) + meter(10) + meter(16) + meter(21) + meter(26) +
                                  meter(32) + meter(32);

const std::string kGappedReport =
    "  Bankswitch type   = 2K\n"
    "  File size         = 2048   Start address     = $f800\n"
    "  Multi-Load byte   = $00    Page count        = $07\n"
    "  Control-byte      = $ca    Blank pages       = $01\n";

const std::string kGappedPageLines =
    " - bank 00, page 01, page&bank byte 04, checksum 50\n"
    " - bank 00, page 02, page&bank byte 08, checksum 4b\n"
    " - bank 00, page 03, page&bank byte 0c, checksum 46\n"
    " - bank 00, page 04, page&bank byte 10, checksum 41\n"
    " - bank 00, page 05, page&bank byte 14, checksum 3c\n"
    " - bank 00, page 06, page&bank byte 18, checksum 37\n"
    " - bank 00, page 07, page&bank byte 1c, checksum 3a\n";

TEST(Console, each_detail_level_prints_its_texts) {
  struct Case {
    std::string level;
    std::string expected;
  };
  const Case cases[] = {
      {"-d0", ""},
      {"-d1", kBanner + "g.bin -> g.wav\n" + kGappedMeters + kClear},
      {"-d2", kBanner + "g.bin -> g.wav\n" + kGappedReport + kGappedMeters + kClear},
      {"-d3", kBanner + "g.bin -> g.wav\n" + kGappedReport + kGappedPageLines},
      {"-d7", kBanner + "g.bin -> g.wav\n" + kGappedReport + kGappedPageLines},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("g.bin", gappedImage());
    RunResult r = runTonebin({c.level, "g.bin"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.level;
    EXPECT_EQ(r.out, c.expected) << c.level;
    EXPECT_EQ(r.err, "") << c.level;
    EXPECT_TRUE(dir.exists("g.wav")) << c.level;
  }
}

TEST(Console, group_prints_one_line_and_a_meter_per_load) {
  TempDir dir;
  dir.write("a.bin", gappedImage());
  Bytes single(2048, 0);
  single[0x100] = 1;  // one page sent: the meter shows it done
  dir.write("b.bin", single);
  RunResult r = runTonebin({"a.bin+b.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // The second load's line end comes over the first load's meter.
  EXPECT_EQ(r.out, kBanner + "a.bin+b.bin -> a.wav\n" + kGappedMeters + "\n" + meter(32) + kClear);
}

TEST(Console, several_entries_take_the_plural_and_stereo_shows_samples) {
  TempDir dir;
  dir.write("a.bin", gappedImage());
  dir.write("b.bin", gappedImage());
  RunResult r = runTonebin({"-k2", "a.bin", "b.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string banner =
      "Converting 2 files for use with the Cuttle Cart:\n"
      "  Using 16-bit stereo 44khz .wav format with a 1.00 second header tone\n"
      "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
  EXPECT_EQ(r.out, banner + "a.bin -> a.wav\n" + kGappedMeters + kClear + "b.bin -> b.wav\n" +
                       kGappedMeters + kClear);
}

TEST(Console, banner_names_target_rate_header_and_waveform) {
  TempDir dir;
  dir.write("g.bin", gappedImage());
  RunResult r = runTonebin({"-d3", "-ts", "-k0", "-h2.5", "-w1", "-f0", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string banner =
      "Converting 1 file for use with the Supercharger:\n"
      "  Using 8-bit mono 22khz .wav format with a 2.50 second header tone\n"
      "  (zero bit/one bit) lengths = (5/9) implemented with sine wave forms\n";
  // On the Supercharger a 2K image goes into bank 2; its reset vector's
  // high byte 0xF8 is above 0xF7, so the control byte stays 0x1D.
  const std::string report =
      "  Bankswitch type   = 2K\n"
      "  File size         = 2048   Start address     = $f800\n"
      "  Multi-Load byte   = $00    Page count        = $07\n"
      "  Control-byte      = $1d    Blank pages       = $01\n";
  std::string pages;
  const char* checksums[] = {"4e", "49", "44", "3f", "3a", "35", "38"};
  for (int p = 1; p < 8; ++p) {
    char line[80];
    std::snprintf(line, sizeof line, " - bank 02, page %02d, page&bank byte %02x, checksum %s\n", p,
                  4 * p + 2, checksums[p - 1]);
    pages += line;
  }
  EXPECT_EQ(r.out, banner + "g.bin -> g.wav\n" + report + pages);
}

TEST(Console, skipped_image_leaves_the_entry_line_without_a_name) {
  TempDir dir;
  dir.write("big.bin", Bytes(8192, 0));
  dir.write("g.bin", gappedImage());
  RunResult r = runTonebin({"-ts", "big.bin", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string banner =
      "Converting 2 files for use with the Supercharger:\n"
      "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
      "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
  EXPECT_EQ(r.out, banner + "big.bin -> Invalid file size for Supercharger, skipping\n" + kClear +
                       "g.bin -> g.wav\n" + kGappedMeters + kClear);
  EXPECT_FALSE(dir.exists("big.wav"));
}

}  // namespace
