// What a user sees on the console at each detail level, byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sinks/encoder.h"
#include "support/e2e.h"
#include "support/inprocess.h"
#include "support/load_model.h"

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
const std::string kGappedMeters =
    meter(5) + meter(10) + meter(16) + meter(21) + meter(26) + meter(32) + meter(32);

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

// Through a pipe: no meter at any level.
TEST(Console, each_detail_level_prints_its_texts) {
  struct Case {
    std::string level;
    std::string expected;
  };
  const Case cases[] = {
      {"-d0", ""},
      {"-d1", kBanner + "g.bin -> g.wav\n"},
      {"-d2", kBanner + "g.bin -> g.wav\n" + kGappedReport},
      {"-d3", kBanner + "g.bin -> g.wav\n" + kGappedReport + kGappedPageLines},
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

RunResult onTerminal(const TempDir& dir, Settings s, const std::vector<std::string>& names) {
  InProcessRun run{s, names};
  run.outIsTerminal = true;
  return convertIn(dir, run);
}

// On a terminal levels 1 and 2 draw the meter and clear it after each file.
TEST(Console, meter_is_drawn_on_a_terminal_only) {
  struct Case {
    int detail;
    std::string expected;
  };
  const Case cases[] = {
      {0, ""},
      {1, kBanner + "g.bin -> g.wav\n" + kGappedMeters + kClear},
      {2, kBanner + "g.bin -> g.wav\n" + kGappedReport + kGappedMeters + kClear},
      {3, kBanner + "g.bin -> g.wav\n" + kGappedReport + kGappedPageLines},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("g.bin", gappedImage());
    Settings s;
    s.detail = c.detail;
    RunResult o = onTerminal(dir, s, {"g.bin"});
    EXPECT_EQ(o.status, 0) << c.detail;
    EXPECT_EQ(o.out, c.expected) << c.detail;
    EXPECT_EQ(o.err, "") << c.detail;
  }
}

// "m:ss.s" of a number of frames at 44100 Hz, rounded half up to tenths.
std::string playTime(size_t frames) {
  size_t tenths = (frames * 20 + 44100) / 88200;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zu:%02zu.%zu", tenths / 600, tenths % 600 / 10, tenths % 10);
  return buf;
}

// A group names where each of its loads starts in the audio, and its length.
TEST(Console, group_prints_one_line_a_meter_per_load_and_the_load_times) {
  TempDir dir;
  Bytes a = gappedImage();
  dir.write("a.bin", a);
  Bytes single(2048, 0);
  single[0x100] = 1;  // one page sent: the meter shows it done
  dir.write("b.bin", single);
  model::Load la = model::cartridgeLoad(a, 0xCA), lb = model::cartridgeLoad(single, 0xCA);
  model::Audio audio = model::audioFor();
  size_t second =
      audio.clearing.size() * 86 + model::render(model::stream({la}, {688, 0, 0}), audio).size();
  size_t total = model::wavFile({la, lb}).size() - 44;
  const std::string times = "   load 1: a.bin at " + playTime(86 * 51) + "\n   load 2: b.bin at " +
                            playTime(second) + "\n   length " + playTime(total) + "\n";
  EXPECT_EQ(times, "   load 1: a.bin at 0:00.1\n   load 2: b.bin at 0:03.1\n   length 0:06.9\n");
  RunResult o = onTerminal(dir, Settings{}, {"a.bin+b.bin"});
  EXPECT_EQ(o.status, 0);
  // The second load's line end comes over the first load's meter.
  EXPECT_EQ(o.out,
            kBanner + "a.bin+b.bin -> a.wav\n" + kGappedMeters + "\n" + meter(32) + kClear + times);
  RunResult piped = runTonebin({"a.bin+b.bin"}, dir.path());
  EXPECT_EQ(piped.out, kBanner + "a.bin+b.bin -> a.wav\n\n" + times);
  // Not for a raw file, nor at level 0.
  EXPECT_EQ(runTonebin({"-r", "a.bin+b.bin"}, dir.path()).out,
            kBanner + "a.bin+b.bin -> a.wav\n\n");
  EXPECT_EQ(runTonebin({"-d0", "a.bin+b.bin"}, dir.path()).out, "");
}

TEST(Console, several_entries_take_the_plural_and_stereo_shows_samples) {
  TempDir dir;
  dir.write("a.bin", gappedImage());
  dir.write("b.bin", gappedImage());
  Settings s;
  s.format = SampleFormat::Stereo16;
  RunResult o = onTerminal(dir, s, {"a.bin", "b.bin"});
  EXPECT_EQ(o.status, 0);
  const std::string banner =
      "Converting 2 files for use with the Cuttle Cart:\n"
      "  Using 16-bit stereo 44khz .wav format with a 1.00 second header tone\n"
      "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
  EXPECT_EQ(o.out, banner + "a.bin -> a.wav\n" + kGappedMeters + kClear + "b.bin -> b.wav\n" +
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
  EXPECT_EQ(r.err, "");
}

// The banner names the file's format: FLAC, or MP3 with its bitrate
// (MPEG-2's 160 kbps at 22050 Hz); WAV and raw files keep ".wav format".
TEST(Console, banner_names_the_file_format) {
  struct Case {
    std::vector<std::string> flags;
    std::optional<AudioFormat> needs;
    const char* line;
  };
  const Case cases[] = {
      {{"--format=flac"}, AudioFormat::Flac, "  Using 8-bit mono 44khz .flac format"},
      {{"--format=flac", "-k2"}, AudioFormat::Flac, "  Using 16-bit stereo 44khz .flac format"},
      {{"--format=mp3"}, AudioFormat::Mp3, "  Using 8-bit mono 44khz .mp3 format (192 kbps)"},
      {{"--format=mp3", "-k2"}, AudioFormat::Mp3,
       "  Using 16-bit stereo 44khz .mp3 format (192 kbps)"},
      {{"--format=mp3", "-k0"}, AudioFormat::Mp3, "  Using 8-bit mono 22khz .mp3 format (160 kbps)"},
      {{"--format=wav", "-k0"}, {}, "  Using 8-bit mono 22khz .wav format"},
      {{"-r"}, {}, "  Using 8-bit mono 44khz .wav format"},
  };
  TempDir dir;
  dir.write("g.bin", gappedImage());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    if (c.needs && !canEncode(*c.needs)) continue;
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-oout", "g.bin"});
    RunResult r = runTonebin(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("g.bin")),
              std::string("Converting 1 file for use with the Cuttle Cart:\n") + c.line +
                  " with a 1.00 second header tone\n"
                  "  (zero bit/one bit) lengths = (" +
                  (c.flags.back() == "-k0" ? "3/7" : "6/10") +
                  ") implemented with square wave forms\n");
  }
}

// Confirmations come before the banner, once the command line is accepted.
TEST(Console, confirmations_precede_the_banner) {
  TempDir dir;
  dir.write("g.bin", gappedImage());
  RunResult r = runTonebin({"-c1D", "-m02", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Control byte set to 1d\nMulti-load byte is $02\n" + kBanner + "g.bin -> g.wav\n");
}

TEST(Console, skipped_image_says_so_on_its_entry_line) {
  TempDir dir;
  dir.write("big.bin", Bytes(8192, 0));
  dir.write("g.bin", gappedImage());
  Settings s;
  s.target = Target::Supercharger;
  RunResult o = onTerminal(dir, s, {"big.bin", "g.bin"});
  EXPECT_EQ(o.status, 1);
  const std::string banner =
      "Converting 2 files for use with the Supercharger:\n"
      "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
      "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
  EXPECT_EQ(o.out, banner + "big.bin -> skipped\ng.bin -> g.wav\n" + kGappedMeters + kClear);
  EXPECT_EQ(o.err,
            "Skipping big.bin: 8192 bytes does not fit the Supercharger (2048 or 4096 bytes, or a "
            "Supercharger image of 6144, 8448 or 32767 bytes)\n1 of 2 images skipped\n");
  EXPECT_FALSE(dir.exists("big.wav"));
}

}  // namespace
