// tonecheck end to end: the real binary on files that the real tonebin
// writes in a scratch directory, or on load audio made to order where a
// fault is needed; exact output, status and files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "check/check.h"
#include "check/command_line.h"
#include "check/test_helpers.h"

namespace {

using namespace checktest;

const std::string kLoad2K =
    "  start address D460, control byte CA, 8 pages, multi-load byte 00, speed bytes 61 01\n"
    "  page&bank: 00 04 08 0C 10 14 18 1C\n";
// What tonebin's default file measures: the clearing tone's crests, and the
// square levels 118 above and 123 below the midline.
const std::string kSignal2K =
    "signal: highest sample +0.977 (−0.2 dBFS), lowest −0.984 (−0.1 dBFS), midline offset "
    "−0.019\n";
const std::string kBits2K =
    "  zero bit 6.04 samples (5.98 to 6.05), one bit 9.96 samples (9.95 to 10.02), threshold 8.00, "
    "bits start on a "
    "rising edge\n";

// A 2K image and tonebin's file of it at the default settings.
struct Fixture {
  TempDir dir;
  Bytes image = patternImage(2048, 1);
  Bytes wav;
  Fixture() {
    dir.write("a.bin", image);
    wav = tonebin(dir, {"a.bin"}, "a.wav");
  }
};

TEST(Tonecheck, clean_file_matches_its_image) {
  Fixture f;
  RunResult r = tonecheck({"a.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(r.out,
            "a.wav: 8-bit mono WAV at 44100 Hz\n"
            "load 1 at 0:00.1, 0:04.0 long\n" +
                kBits2K + kLoad2K + "  clean, margin 99 %\n" + kSignal2K +
                "length 0:04.6\n"
                "a.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                "OK: 1 load decoded cleanly, images matched\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Standard input: a WAV as a stream writer leaves it, sizes unset, or a
// raw stream.
TEST(Tonecheck, standard_input_is_read_as_a_stream) {
  Fixture f;
  Bytes streamed = f.wav;
  put32At(streamed, 4, 0xFFFFFFFF);
  put32At(streamed, 40, 0xFFFFFFFF);
  Bytes zeroed = f.wav;
  put32At(zeroed, 4, 0);
  put32At(zeroed, 40, 0);
  const std::string tail = "load 1 at 0:00.1, 0:04.0 long\n" + kBits2K + kLoad2K +
                           "  clean, margin 99 %\n" + kSignal2K +
                           "length 0:04.6\n"
                           "a.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                           "OK: 1 load decoded cleanly, images matched\n";
  for (const Bytes& wav : {streamed, zeroed}) {
    RunResult r = tonecheck({"-", "a.bin"}, f.dir.path(), std::string(wav.begin(), wav.end()));
    EXPECT_EQ(r.out,
              "standard input: 8-bit mono WAV at 44100 Hz\n  sizes not set (streamed)\n" + tail);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  RunResult plain =
      tonecheck({"-", "a.bin"}, f.dir.path(), std::string(f.wav.begin(), f.wav.end()));
  EXPECT_EQ(plain.out, "standard input: 8-bit mono WAV at 44100 Hz\n" + tail);

  // A stream whose sizes are set but wrong is a container fault, found at its end.
  Bytes longer = f.wav;
  put32At(longer, 40, static_cast<uint32_t>(f.wav.size()));
  RunResult bad = tonecheck({"-"}, f.dir.path(), std::string(longer.begin(), longer.end()));
  EXPECT_NE(bad.out.find(sformat(
                "%scontainer fault: the data size field says %zu bytes, but %zu bytes follow it\n"
                "length 0:04.6\nFAILED: 1 fault\n",
                kSignal2K.c_str(), f.wav.size(), f.wav.size() - 44)),
            std::string::npos)
      << bad.out;
  EXPECT_EQ(bad.status, 1);

  Bytes raw = tonebin(f.dir, {"-r", "a.bin"}, "a.raw");
  RunResult r = tonecheck({"--raw", "-"}, f.dir.path(), std::string(raw.begin(), raw.end()));
  EXPECT_EQ(r.out,
            "standard input: raw load stream\n"
            "load 1 at byte 4386, 2761 bytes long\n" +
                kLoad2K +
                "  clean\n"
                "length 7490 bytes\n"
                "OK: 1 load decoded cleanly\n");
  EXPECT_EQ(r.status, 0);

  RunResult flac = tonecheck({"-"}, f.dir.path(), "fLaC\0\0\0\"");
  EXPECT_EQ(
      flac.err,
      "tonecheck: standard input: it is not a WAV file; a stream can carry only a WAV or, with "
      "--raw, a raw load stream (other formats are read from files)\n");
  EXPECT_EQ(flac.status, 2);
}

// A WAV of tonebin's with one of its header fields changed: the load
// still decodes, and the container check names the field.
TEST(Tonecheck, wrong_size_or_format_field_fails_the_container_check) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint32_t>> fields;  // offset, new 32-bit value
    std::vector<std::string> faults;
  };
  Fixture f;
  auto size = static_cast<uint32_t>(f.wav.size());
  const std::vector<Case> cases = {
      {"RIFF size",
       {{4, size - 7}},
       {sformat("the RIFF size field says %u bytes, but %u bytes follow it", size - 7, size - 8)}},
      {"data size",
       {{40, size}},
       {sformat("the data size field says %u bytes, but %u bytes follow it", size, size - 44)}},
      {"sizes never patched in a file",
       {{4, 0xFFFFFFFF}, {40, 0}},
       {sformat("the RIFF size field says 4294967295 bytes, but %u bytes follow it", size - 8),
        sformat("the data size field says 0 bytes, but %u bytes follow it", size - 44)}},
      {"byte rate",
       {{28, 22050}},
       {"the byte rate field says 22050, but 44100 Hz with 1-byte frames is 44100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wav = f.wav;
    for (auto [at, value] : c.fields) put32At(wav, at, value);
    f.dir.write("bad.wav", wav);
    RunResult r = tonecheck({"bad.wav"}, f.dir.path());
    std::string expected = "bad.wav: 8-bit mono WAV at 44100 Hz\n";
    for (const std::string& fault : c.faults) expected += "container fault: " + fault + "\n";
    expected += "load 1 at 0:00.1, 0:04.0 long\n" + kBits2K + kLoad2K + "  clean, margin 99 %\n" +
                kSignal2K + "length 0:04.6\n" +
                sformat("FAILED: %zu fault%s\n", c.faults.size(), c.faults.size() == 1 ? "" : "s");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
  }
}

// A load made to order with one data bit changed after its checksum was
// taken, as a square wave of tonebin's speed 1.
TEST(Tonecheck, flipped_data_bit_names_its_record_and_page) {
  TempDir dir;
  std::vector<Bytes> pages;
  Bytes image = patternImage(2048, 3);
  for (size_t p = 0; p < 8; ++p)
    pages.emplace_back(image.begin() + static_cast<long>(p * 256),
                       image.begin() + static_cast<long>((p + 1) * 256));
  Bytes stream = loadStream(pages, 600, 400);
  const size_t record3 = 600 + 1 + 8 + 2 * 258;
  stream[record3 + 2 + 10] ^= 0x20;
  dir.write("a.bin", image);
  dir.write("flip.wav", wav8(squareSamples(stream)));
  RunResult r = tonecheck({"flip.wav", "a.bin"}, dir.path());
  EXPECT_EQ(
      r.out,
      "flip.wav: 8-bit mono WAV at 44100 Hz\n"
      "load 1 at 0:00.0, 0:03.9 long\n"
      "  zero bit 6.04 samples (5.98 to 6.05), one bit 9.96 samples (9.95 to 10.02), threshold "
      "8.00, "
      "bits start on a rising edge\n"
      "  start address F000, control byte CA, 8 pages, multi-load byte 00, speed bytes 61 01\n"
      "  1 of 8 records failed its checksum\n"
      "  1 fault, margin 99 %\n"
      "  first failure: record 3 (page&bank 08) at 0:01.6\n"
      "  likely cause: its bits arrived clear of the threshold, yet carry other bytes than their "
      "checksums hold: the file was changed after it was written: convert it again with "
      "tonebin a.bin\n"
      "signal: highest sample +0.781 (−2.1 dBFS), lowest −0.781 (−2.1 dBFS), midline offset "
      "0.000\n"
      "length 0:04.4\n"
      "a.bin: 1 of 8 pages not intact in the Cuttle Cart's placement\n"
      "FAILED: 2 faults\n");
  EXPECT_EQ(r.status, 1);
  // --verbose lists the records and the pages.
  RunResult all = tonecheck({"--verbose", "flip.wav", "a.bin"}, dir.path());
  EXPECT_NE(all.out.find("  page&bank: 00 04 08 0C 10 14 18 1C\n"
                         "  record 3 (page&bank 08) checksum failed at 0:01.6\n"
                         "  1 fault, margin 99 %\n"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("a.bin: 1 of 8 pages not intact in the Cuttle Cart's placement\n"
                         "  page 2 (page&bank 08) arrived damaged (its checksum failed)\n"),
            std::string::npos)
      << all.out;
}

// The signal line of tonebin's default file with audio after it that
// moves its mean.
std::string signalAfter(const std::string& offset) {
  return "signal: highest sample +0.977 (−0.2 dBFS), lowest −0.984 (−0.1 dBFS), midline offset "
         "−" +
         offset + "\n";
}

// Whatever follows the last load's closing tone is no load and no fault.
TEST(Tonecheck, trailing_audio_is_ignored_once) {
  struct Case {
    const char* name;
    Bytes tail;  // 8-bit samples after tonebin's file
    std::string line;
  };
  Fixture f;
  const size_t second = 44100;
  Bytes noise(second), quietThenNoise(second * 13 / 10, 128), speech(second);
  uint32_t x = 7;
  for (uint8_t& v : noise) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(128 + static_cast<int>(x >> 29) - 4);  // a few steps either side
  }
  std::copy(noise.begin(), noise.end(),
            quietThenNoise.begin() + static_cast<long>(second * 3 / 10));
  // Tones and sweeps as a voice or music would bring them.
  for (size_t i = 0; i < speech.size(); ++i) {
    double t = static_cast<double>(i) / second;
    double v = 60 * std::sin(2 * M_PI * (200 + 1500 * t) * t) * std::sin(2 * M_PI * 3 * t) +
               30 * std::sin(2 * M_PI * 3100 * t);
    speech[i] = static_cast<uint8_t>(128 + std::lround(v));
  }
  const std::vector<Case> cases = {
      {"noise", noise,
       "trailing audio ignored: 0:01.0 from 0:04.6 on\n" + signalAfter("0.016") +
           "length 0:05.6\n"},
      {"silence, then noise", quietThenNoise,
       "trailing audio ignored: 0:01.3 from 0:04.6 on\n" + signalAfter("0.016") +
           "length 0:05.9\n"},
      {"silence", Bytes(second / 20, 128),
       "trailing audio ignored: 0:00.1 from 0:04.6 on\n" + kSignal2K + "length 0:04.7\n"},
      {"tones and sweeps", speech,
       "trailing audio ignored: 0:01.0 from 0:04.6 on\n" + signalAfter("0.016") +
           "length 0:05.6\n"},
      {"nothing", {}, kSignal2K + "length 0:04.6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wav = f.wav;
    wav.insert(wav.end(), c.tail.begin(), c.tail.end());
    put32At(wav, 4, static_cast<uint32_t>(wav.size() - 8));
    put32At(wav, 40, static_cast<uint32_t>(wav.size() - 44));
    f.dir.write("t.wav", wav);
    RunResult r = tonecheck({"t.wav", "a.bin"}, f.dir.path());
    EXPECT_EQ(r.out,
              "t.wav: 8-bit mono WAV at 44100 Hz\n"
              "load 1 at 0:00.1, 0:04.0 long\n" +
                  kBits2K + kLoad2K + "  clean, margin 99 %\n" + c.line +
                  "a.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                  "OK: 1 load decoded cleanly, images matched\n");
    EXPECT_EQ(r.status, 0);
  }
}

// Dips of a sample or two inside one bits, as a codec or a bad contact
// leaves them: the decoder passes over them, and every record after them
// arrives there; a loader counts each as an edge, and loses the load.
TEST(Tonecheck, short_glitches_inside_bits_are_passed_over) {
  Fixture f;
  const uint8_t high = 0xF6, low = 0x05;
  for (int width : {1, 2}) {
    for (int offset : {1, 2}) {
      SCOPED_TRACE(sformat("%d-sample dip %d samples into the bit", width, offset));
      Bytes wav = f.wav;
      // A one bit: five high samples after a low one, then five low.
      size_t dips = 0;
      for (size_t i = 44 + 44100 * 12 / 10; i + 10 < wav.size() - 44100 && dips < 12; i += 997) {
        size_t j = i;
        while (j + 10 < wav.size() && !(wav[j - 1] == low &&
                                        std::all_of(wav.begin() + static_cast<long>(j),
                                                    wav.begin() + static_cast<long>(j + 5),
                                                    [&](uint8_t v) { return v == high; }) &&
                                        wav[j + 5] == low))
          ++j;
        for (int k = 0; k < width; ++k) wav[j + static_cast<size_t>(offset + k)] = low;
        ++dips;
        i = j;
      }
      f.dir.write("g.wav", wav);
      RunResult r = tonecheck({"g.wav", "a.bin"}, f.dir.path());
      RunResult all = tonecheck({"--verbose", "g.wav", "a.bin"}, f.dir.path());
      EXPECT_NE(all.out.find("  12 glitches passed over\n  1 fault, margin "), std::string::npos)
          << all.out;
      EXPECT_NE(r.out.find("  likely cause: extra edges: a loader counts 12 spikes or dips "
                           "across the midline"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.status, 1) << r.out;
    }
  }
}

TEST(Tonecheck, unusable_input_ends_with_status_2) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  Fixture f;
  f.dir.write("empty.bin", {});
  f.dir.write("odd.bin", Bytes(3000, 1));
  f.dir.write("text.txt", Bytes(100, 'a'));
  Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
  adts.resize(400, 0);
  f.dir.write("x.aac", adts);
  std::filesystem::create_directory(f.dir / "sub");
  const std::string usage = tonecheckUsage;
  const std::vector<Case> cases = {
      {{}, "", "tonecheck: no file to check\n" + usage, 2},
      {{"--help"}, usage, "", 0},
      {{"--version"}, "tonecheck 4.1\n", "", 0},
      {{"--loud", "a.wav"}, "", "tonecheck: unknown option --loud\n" + usage, 2},
      {{"a.wav", "--extract"},
       "",
       "tonecheck: --extract needs the name of the file to write\n" + usage,
       2},
      {{"--channel=middle", "a.wav"},
       "",
       "tonecheck: --channel takes left, right or mix, not \"middle\"\n" + usage,
       2},
      {{"none.wav"}, "", "tonecheck: cannot read none.wav\n", 2},
      {{"sub"}, "", "tonecheck: cannot read sub: it is a directory\n", 2},
      {{"a.bin"},
       "",
       "tonecheck: a.bin: it is not audio: its 2048 bytes are the size of a cartridge or "
       "Supercharger image (for a "
       "raw load stream use --raw)\n",
       2},
      {{"text.txt"}, "", "tonecheck: text.txt: it is text, not audio\n", 2},
      {{"x.aac"},
       "",
       "tonecheck: x.aac: it is AAC audio (ADTS), which tonecheck does not read: convert it to WAV "
       "or FLAC first "
       "(ffmpeg -i FILE out.wav)\n",
       2},
      {{"empty.bin"}, "", "tonecheck: empty.bin: it is empty\n", 2},
      // Images are judged before the audio is decoded.
      {{"a.wav", "none.bin"}, "", "tonecheck: cannot read image none.bin\n", 2},
      {{"a.wav", "a.bin", "empty.bin"}, "", "tonecheck: image empty.bin: it is empty\n", 2},
      {{"a.wav", "odd.bin"},
       "",
       "tonecheck: image odd.bin: its size, 3000 bytes, is no image size (2048, 4096, 8192, 12288, "
       "16384, 32768 or "
       "65536 bytes for a cartridge, 6144, 8448 or 32767 for the Supercharger)\n",
       2},
      // An output may not overwrite what is read.
      {{"--extract=a.wav", "a.wav"},
       "",
       "tonecheck: --extract=a.wav is the same file as the input a.wav\n",
       2},
      {{"--extract=a.bin", "a.wav", "a.bin"},
       "",
       "tonecheck: --extract=a.bin is the same file as the image a.bin\n",
       2},
      {{"--plot=a.wav", "a.wav"},
       "",
       "tonecheck: --plot=a.wav is the same file as the input a.wav\n",
       2},
      {{"--extract=sub/../a.wav", "a.wav"},
       "",
       "tonecheck: --extract=sub/../a.wav is the same file as the input a.wav\n",
       2},
  };
  const Files before = snapshot(f.dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front() + " " + c.args.back());
    RunResult r = tonecheck(c.args, f.dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  expectKeptAndCreated(before, snapshot(f.dir), {}, "unusable input");
  // A link to the input is the same file too.
  std::filesystem::create_hard_link(f.dir / "a.wav", f.dir / "link.wav");
  RunResult r = tonecheck({"--extract=link.wav", "a.wav"}, f.dir.path());
  EXPECT_EQ(r.err, "tonecheck: --extract=link.wav is the same file as the input a.wav\n");
  EXPECT_EQ(r.status, 2);
}

// A Supercharger image: 24 pages, start address F800, control byte 1B,
// multi-load byte 03, its pages placed in banks 2, 0 and 1 in that order.
Bytes superchargerImage() {
  std::vector<uint8_t> banks;
  for (unsigned p = 0; p < 24; ++p) banks.push_back(load::pageBankByte(p % 8, (p / 8 + 2) % 3));
  return headerPageImage(24, banks, 0x03, 5);
}

TEST(Tonecheck, extracted_supercharger_image_converts_to_the_same_load) {
  TempDir dir;
  Bytes image = superchargerImage();
  dir.write("game.bin", image);
  Bytes wav = tonebin(dir, {"-ts", "game.bin"}, "game.wav");
  RunResult r = tonecheck({"--extract=got.bin", "game.wav", "game.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  start address F800, control byte 1B, 24 pages, multi-load byte 03, speed "
                       "bytes 24 02\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("game.bin: all 24 pages intact, in the placement its header page gives\n"
                       "extracted 1 load to got.bin\n"
                       "OK: 1 load decoded cleanly, images matched\n"),
            std::string::npos)
      << r.out;

  Bytes got = dir.read("got.bin");
  const size_t h = supercharger::kHeaderPageOffset;
  ASSERT_EQ(got.size(), supercharger::kImageBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 24 * 256, got.begin()));
  EXPECT_EQ(hex(Bytes(got.begin() + static_cast<long>(h), got.begin() + static_cast<long>(h + 8))),
            hex({0x00, 0xF8, 0x1B, 24, 0x01, 0x03, 0x24, 0x02}));
  for (unsigned j = 0; j < 24; ++j) {
    uint8_t pg = image[h + supercharger::headerPage::kPageBankList + j];
    EXPECT_EQ(got[h + supercharger::headerPage::kPageBankList + j], pg) << "record " << j;
    EXPECT_EQ(got[h + supercharger::headerPage::kChecksumList + j],
              load::pageChecksum(pg, load::pageAt(image, j)))
        << "record " << j;
  }
  // tonebin reads the extract as the Supercharger image it is.
  EXPECT_EQ(tonebin(dir, {"got.bin"}, "again.wav"), wav);
  // The same extract from a raw stream on standard input.
  Bytes raw = tonebin(dir, {"-ts", "-r", "game.bin"}, "game.raw");
  RunResult fromRaw = tonecheck({"--raw", "--extract=raw.bin", "-"}, dir.path(),
                                std::string(raw.begin(), raw.end()));
  EXPECT_EQ(fromRaw.status, 0) << fromRaw.out;
  EXPECT_TRUE(sameBytes(dir.read("raw.bin"), got));
}

TEST(Tonecheck, multi_load_file_reports_each_load_against_its_image) {
  TempDir dir;
  dir.write("a.bin", patternImage(2048, 1));
  dir.write("b.bin", patternImage(2048, 2));
  tonebin(dir, {"a.bin+b.bin"}, "ab.wav");

  RunResult ok = tonecheck({"ab.wav", "a.bin", "b.bin", "--extract", "ab.img"}, dir.path());
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("  clean, margin 99 %\nload 2 at 0:04.1, 0:06.0 long\n"), std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("length 0:10.6\n"
                        "a.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                        "b.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                        "extracted 2 loads to ab.img\n"
                        "OK: 2 loads decoded cleanly, images matched\n"),
            std::string::npos)
      << ok.out;
  EXPECT_EQ(dir.read("ab.img").size(), 2 * supercharger::kImageBytes);

  RunResult wrong = tonecheck({"ab.wav", "b.bin", "a.bin", "a.bin"}, dir.path());
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("b.bin: 8 of 8 pages not intact in the Cuttle Cart's placement\n"
                           "  page 0 (page&bank 00) arrived with other data\n"),
            std::string::npos)
      << wrong.out;
  EXPECT_NE(wrong.out.find("a.bin: no load arrived for it\nFAILED: 17 faults\n"), std::string::npos)
      << wrong.out;
}

// An image matches only when the load carried nothing the image lacks.
TEST(Tonecheck, load_with_pages_the_image_lacks_does_not_match) {
  TempDir dir;
  Bytes big = patternImage(4096, 2);
  dir.write("big.bin", big);
  dir.write("small.bin", Bytes(big.begin(), big.begin() + 2048));
  Bytes half = big;
  std::fill(half.begin() + 2048, half.end(), 0);  // the second 2K blank
  dir.write("half.bin", half);
  tonebin(dir, {"big.bin"}, "big.wav");
  RunResult r = tonecheck({"big.wav", "small.bin"}, dir.path());
  EXPECT_NE(r.out.find("small.bin: 0 of 8 pages not intact in the Cuttle Cart's placement, and "
                       "8 records carry what the image does not hold\n"
                       "  record 9 (page&bank 01) carries a page the image lacks\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
  RunResult blank = tonecheck({"big.wav", "half.bin"}, dir.path());
  EXPECT_NE(blank.out.find(
                "half.bin: 0 of 8 pages not intact in the Cuttle Cart's placement, and 8 "
                "records carry what the image does not hold\n"
                "  record 9 (page&bank 01) carries other data than page 8, blank in the image\n"),
            std::string::npos)
      << blank.out;
  // tonebin -p sends the blank pages as they are: they match.
  tonebin(dir, {"-p", "half.bin"}, "half.wav");
  RunResult sent = tonecheck({"half.wav", "half.bin"}, dir.path());
  EXPECT_NE(sent.out.find("half.bin: all 8 pages intact, in the Cuttle Cart's placement\n"),
            std::string::npos)
      << sent.out;
  EXPECT_EQ(sent.status, 0);
}

TEST(Tonecheck, inverted_recording_starts_its_bits_on_a_falling_edge) {
  Fixture f;
  Bytes wav = f.wav;
  for (size_t i = 44; i < wav.size(); ++i) wav[i] = static_cast<uint8_t>(255 - wav[i]);
  f.dir.write("inv.wav", wav);
  RunResult r = tonecheck({"inv.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("threshold 8.00, bits start on a falling edge\n"), std::string::npos)
      << r.out;
  // A player that inverts sends it the right way up; the file made for the
  // other player fails there.
  RunResult inverting = tonecheck({"--invert", "inv.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(inverting.status, 0) << inverting.out;
  EXPECT_NE(inverting.out.find("threshold 8.00, bits start on a rising edge\n"),
            std::string::npos)
      << inverting.out;
  RunResult plain = tonecheck({"--invert", "a.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_NE(plain.out.find("  likely cause: inverted as this player sends it: its bits start on "
                           "a falling edge, and a loader times rising edges: convert with "
                           "tonebin --invert a.bin for a player that inverts\n"),
            std::string::npos)
      << plain.out;
}

// Stereo: the mean of the channels by default, or the one asked for.
TEST(Tonecheck, channel_option_picks_what_is_listened_to) {
  Fixture f;
  Bytes stereo = tonebin(f.dir, {"-k2", "a.bin"}, "s.wav");
  // Silence the right channel.
  for (size_t i = 44 + 2; i + 1 < stereo.size(); i += 4) stereo[i] = stereo[i + 1] = 0;
  f.dir.write("s.wav", stereo);
  RunResult mix = tonecheck({"s.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(mix.status, 0) << mix.out;
  EXPECT_EQ(mix.out.substr(0, mix.out.find('\n')), "s.wav: 16-bit stereo WAV at 44100 Hz");
  RunResult left = tonecheck({"--channel=left", "s.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(left.out.substr(0, left.out.find('\n')),
            "s.wav: 16-bit stereo WAV at 44100 Hz, left channel");
  EXPECT_EQ(left.status, 0);
  RunResult right = tonecheck({"--channel=right", "s.wav"}, f.dir.path());
  EXPECT_EQ(right.out,
            "s.wav: 16-bit stereo WAV at 44100 Hz, right channel\n"
            "no load found: the right channel is silent (every sample 0)\n"
            "signal: every sample 0\n"
            "channels: left peak −0.1 dBFS, right silent (every sample 0)\n"
            "length 0:04.6\n"
            "FAILED: 1 fault\n");
  EXPECT_EQ(right.status, 1);
  // A mono file has its one channel whatever is asked.
  RunResult mono = tonecheck({"--channel=right", "a.wav", "a.bin"}, f.dir.path());
  EXPECT_EQ(mono.out.substr(0, mono.out.find('\n')), "a.wav: 8-bit mono WAV at 44100 Hz");
  EXPECT_EQ(mono.status, 0);
}

TEST(Tonecheck, raw_stream_faults_are_placed_by_byte) {
  TempDir dir;
  dir.write("a.bin", patternImage(2048, 1));
  Bytes raw = tonebin(dir, {"-r", "a.bin"}, "a.raw");
  // 86 clearing-tone periods of 51 bytes, 688 tone bytes, the sync byte,
  // the header block: records start at 5083.
  const size_t record3 = 4386 + 688 + 1 + 8 + 2 * 258;
  raw[record3 + 2 + 10] ^= 0x20;
  dir.write("flip.raw", raw);
  dir.write("cut.raw", Bytes(raw.begin(), raw.begin() + static_cast<long>(record3 + 3 * 258 - 1)));
  RunResult flip = tonecheck({"--verbose", "--raw", "flip.raw"}, dir.path());
  EXPECT_EQ(flip.out,
            "flip.raw: raw load stream\n"
            "load 1 at byte 4386, 2761 bytes long\n" +
                kLoad2K +
                sformat("  record 3 (page&bank 08) checksum failed at byte %zu\n", record3) +
                "  1 fault\n" +
                sformat("  first failure: record 3 (page&bank 08) at byte %zu\n", record3) +
                "  likely cause: bytes of the stream changed after it was written: write it again "
                "with tonebin -r\n"
                "length 7490 bytes\n"
                "FAILED: 1 fault\n");
  EXPECT_EQ(flip.status, 1);

  RunResult cut = tonecheck({"--verbose", "--raw", "cut.raw"}, dir.path());
  EXPECT_EQ(
      cut.out,
      "cut.raw: raw load stream\n"
      "load 1 at byte 4386, 1986 bytes long\n"
      "  start address D460, control byte CA, 8 pages, multi-load byte 00, speed bytes 61 01\n"
      "  page&bank: 00 04 08 0C\n" +
          sformat("  record 3 (page&bank 08) checksum failed at byte %zu\n", record3) +
          sformat("  the file ends inside this load at byte %zu, after 4 of 8 records\n",
                  record3 + 3 * 258 - 1) +
          "  2 faults\n" +
          sformat("  first failure: record 3 (page&bank 08) at byte %zu\n", record3) +
          "  likely cause: the stream is cut off inside the load: copy the whole file again\n" +
          sformat("length %zu bytes\n", record3 + 3 * 258 - 1) + "FAILED: 2 faults\n");
  EXPECT_EQ(cut.status, 1);
}

// A load whose records fail by the hundred names the first few and counts
// the rest, so that the report stays short enough to read.
TEST(Tonecheck, many_failed_records_are_counted_after_the_first_five) {
  TempDir dir;
  dir.write("a64.bin", patternImage(65536, 3));
  Bytes raw = tonebin(dir, {"-r", "a64.bin"}, "a64.raw");
  const size_t first = 4386 + 688 + 1 + 8;
  ASSERT_GT(raw.size(), first + 256 * 258);
  // Every record but each 32nd: 248 of them.
  for (size_t j = 0; j < 256; ++j)
    if (j % 32 != 31) raw[first + j * 258 + 2 + 10] ^= 0x01;
  dir.write("flip.raw", raw);
  RunResult r = tonecheck({"--verbose", "--raw", "flip.raw", "a64.bin"}, dir.path());
  std::string listed;
  for (size_t j = 0; j < 5; ++j)
    listed += sformat("  record %zu (page&bank %02X) checksum failed at byte %zu\n", j + 1,
                      load::pageBankByte(static_cast<unsigned>(j), 0), first + j * 258);
  EXPECT_NE(r.out.find(listed + "  and 243 more records failed\n  248 faults\n" +
                       sformat("  first failure: record 1 (page&bank 00) at byte %zu\n", first)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("record 6 "), std::string::npos) << r.out;
  // The page&bank bytes of 256 records take 8 lines of 32.
  const size_t banks = r.out.find("  page&bank:");
  ASSERT_NE(banks, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n  record 1 ", banks) - r.out.find("\n" + std::string(12, ' '), banks),
            7 * (12 + 32 * 3 + 1))
      << r.out;
  EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 40) << r.out;
  EXPECT_EQ(r.status, 1);
}

// Audio that stops inside a load: the load is a fault, told where.
TEST(Tonecheck, load_cut_off_by_silence_reports_its_lost_pages) {
  Fixture f;
  Bytes wav = f.wav;
  // Silence from 2.5 s on: half the records are lost.
  std::fill(wav.begin() + 44 + 44100 * 5 / 2, wav.end(), 128);
  f.dir.write("cut.wav", wav);
  RunResult r = tonecheck({"--verbose", "cut.wav", "a.bin"}, f.dir.path());
  EXPECT_NE(r.out.find("  the signal stops inside this load at 0:02.5, after 3 of 8 records\n  1 "
                       "fault, margin 97 %\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("a.bin: 5 of 8 pages not intact in the Cuttle Cart's placement\n"
                       "  page 3 (page&bank 0C) did not arrive\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST(Tonecheck, load_of_256_pages_is_not_extracted) {
  TempDir dir;
  dir.write("big.bin", patternImage(65536, 4));
  tonebin(dir, {"-r", "big.bin"}, "big.raw");
  RunResult r = tonecheck({"--raw", "--extract=big.img", "big.raw", "big.bin"}, dir.path());
  EXPECT_NE(r.out.find(", 256 pages, multi-load byte 00, speed bytes 30 0D\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("big.bin: all 256 pages intact, in the Cuttle Cart's placement\n"
                       "load 1 has 256 pages, more than a Supercharger load holds: not extracted\n"
                       "nothing to extract\n"
                       "OK: 1 load decoded cleanly, images matched\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("big.img"));
}

// The picture: well-formed SVG with the loads, the faults and the
// histogram's threshold in it.
TEST(Tonecheck, plot_draws_loads_faults_and_the_threshold) {
  Fixture f;
  Bytes wav = f.wav;
  std::fill(wav.begin() + 44 + 44100 * 5 / 2, wav.end(), 128);
  f.dir.write("cut.wav", wav);
  RunResult r = tonecheck({"--plot=p.svg", "cut.wav"}, f.dir.path());
  EXPECT_NE(r.out.find("drew p.svg\nFAILED: 1 fault\n"), std::string::npos) << r.out;
  Bytes svg = f.dir.read("p.svg");
  std::string text(svg.begin(), svg.end());
  EXPECT_NE(
      text.find("<title>the signal stops inside this load at 0:02.5, after 3 of 8 records</title>"),
      std::string::npos);
  EXPECT_NE(text.find(">threshold 8.00</text>"), std::string::npos);
  EXPECT_NE(text.find("<title>load 1: header tone</title>"), std::string::npos);
  // A strict XML parser takes it whole.
  RunResult parsed =
      runProgram("/usr/bin/python3",
                 {"-c",
                  "import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                  "print(r.tag, len(r.findall('.//{http://www.w3.org/2000/svg}rect')) > 10)",
                  "p.svg"},
                 f.dir.path());
  EXPECT_EQ(parsed.out, "{http://www.w3.org/2000/svg}svg True\n") << parsed.err;
}

// A name that is not UTF-8 goes into the picture as escaped text, so the
// SVG stays well-formed: each stray byte as \xHH, good characters as they
// are.
TEST(Tonecheck, plot_escapes_a_name_that_is_not_utf8) {
  Fixture f;
  const std::string name = "caf\xC3\xA9 \xFF\xC3(\xED\xA0\x80<&.wav";
  f.dir.write(name, f.wav);
  RunResult r = tonecheck({"--plot=p.svg", name}, f.dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes svg = f.dir.read("p.svg");
  std::string text(svg.begin(), svg.end());
  EXPECT_NE(text.find(">tonecheck caf\xC3\xA9 \\xFF\\xC3(\\xED\\xA0\\x80&lt;&amp;.wav</text>"),
            std::string::npos)
      << text.substr(0, 600);
  RunResult parsed = runProgram(
      "/usr/bin/python3",
      {"-c", "import sys, xml.etree.ElementTree as E; print(E.parse(sys.argv[1]).getroot().tag)",
       "p.svg"},
      f.dir.path());
  EXPECT_EQ(parsed.out, "{http://www.w3.org/2000/svg}svg\n") << parsed.err;
}

// A plot on standard output, as "-" or by a name of that file, has the
// stream to itself: the report goes to standard error.
TEST(Tonecheck, plot_on_standard_output_moves_the_report_to_standard_error) {
  Fixture f;
  RunResult toFile = tonecheck({"a.wav"}, f.dir.path());
  ASSERT_EQ(toFile.status, 0) << toFile.out;
  for (std::string target : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(target);
    RunResult r = tonecheck({"--plot=" + target, "a.wav"}, f.dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "</svg>\n");
    std::string verdict = toFile.out.substr(toFile.out.rfind("OK: "));
    EXPECT_EQ(r.err, toFile.out.substr(0, toFile.out.size() - verdict.size()) +
                         "drew /dev/stdout\n" + verdict);
  }
}

TEST(Tonecheck, silence_holds_no_load) {
  TempDir dir;
  dir.write("quiet.wav", wav8(Bytes(44100, 128)));
  RunResult r = tonecheck({"quiet.wav"}, dir.path());
  EXPECT_EQ(r.out,
            "quiet.wav: 8-bit mono WAV at 44100 Hz\n"
            "no load found: the file is silent (every sample 0)\n"
            "signal: every sample 0\n"
            "length 0:01.0\n"
            "FAILED: 1 fault\n");
  EXPECT_EQ(r.status, 1);
}

// tonebin's 16-bit stereo file with every sample changed: f(frame, frames,
// value) on the scale of full scale = 1, held to the 16-bit range.
Bytes changed16(Bytes wav, const std::function<double(size_t, size_t, double)>& f) {
  const size_t frames = (wav.size() - riff::kHeaderBytes) / 4;
  for (size_t i = 0; i < 2 * frames; ++i) {
    const size_t at = riff::kHeaderBytes + 2 * i;
    const auto v = static_cast<int16_t>(wav[at] | wav[at + 1] << 8);
    const double out = std::clamp(f(i / 2, frames, v / 32768.0) * 32768, -32768.0, 32767.0);
    const auto w = static_cast<uint16_t>(static_cast<int16_t>(std::lround(out)));
    wav[at] = static_cast<uint8_t>(w & 0xFF);
    wav[at + 1] = static_cast<uint8_t>(w >> 8);
  }
  return wav;
}

// What the report says of the signal and of a fault, with the remedy: one
// row per fault a user meets, each with the words its report must hold.
TEST(Tonecheck, each_fault_is_named_with_its_remedy) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> options;
    std::vector<std::string> words;
    int status;
  };
  TempDir dir;
  dir.write("a.bin", patternImage(2048, 1));
  dir.write("other64.bin", patternImage(65536, 9));
  dir.write("a64.bin", patternImage(65536, 8));
  Bytes stereo = tonebin(dir, {"-k2", "a.bin"}, "stereo.wav");
  tonebin(dir, {"-k2", "--channels=left", "a.bin"}, "left.wav");
  tonebin(dir, {"--invert", "a.bin"}, "inverted.wav");
  tonebin(dir, {"-v1", "a.bin"}, "v1.wav");
  tonebin(dir, {"a64.bin"}, "a64.wav");
  dir.write("quiet.wav", wav8(Bytes(44100, 128)));
  dir.write("clipped.wav", changed16(stereo, [](size_t, size_t, double v) { return v * 2.818; }));
  dir.write("ramp.wav", changed16(stereo, [](size_t i, size_t n, double v) {
              return v * (1 - 0.9 * static_cast<double>(i) / static_cast<double>(n));
            }));
  // Half a second of nothing, and the level falling 16 dB at once, both
  // after the load's first records: where the load breaks off, what the
  // signal does next tells the one from the other.
  dir.write("dropout.wav", changed16(stereo, [](size_t i, size_t, double v) {
              return i >= 110250 && i < 132300 ? 0 : v;
            }));
  dir.write("step.wav", changed16(stereo, [](size_t i, size_t n, double v) {
              return i >= n / 2 ? v * 0.15 : v;
            }));
  const std::vector<Case> cases = {
      {"silence", "quiet.wav", {}, {"no load found: the file is silent (every sample 0)\n"}, 1},
      {"a dropout inside the load",
       "dropout.wav",
       {},
       {"  first failure: the end of the signal at 0:02.5\n"
        "  likely cause: a dropout at 0:02.5: the signal stops for a moment: check the cable and "
        "the player, and record again\n"
        "signal: "},
       1},
      {"a level that steps down inside the load",
       "step.wav",
       {},
       {"  likely cause: the level changes by 16 dB during the load", "turn off sound effects"},
       1},
      {"a silent right channel, listened to",
       "left.wav",
       {"--channel=right"},
       {"no load found: the right channel is silent (every sample 0)\n",
        "channels: left peak −0.1 dBFS, right silent (every sample 0)\n"},
       1},
      {"a silent right channel, mixed",
       "left.wav",
       {},
       {"channels: left peak −0.1 dBFS, right silent (every sample 0)\n"},
       0},
      {"clipping at +9 dB",
       "clipped.wav",
       {},
       {"\nclipping in the left channel: ", " samples at full scale in ",
        ": turn the player's volume down, or convert with a lower -v\n",
        "\nclipping in the right channel: "},
       0},
      {"inverted",
       "inverted.wav",
       {},
       {"  first failure: the header tone and sync byte at 0:01.1\n",
        "  likely cause: inverted: its bits start on a falling edge, and a loader times rising "
        "edges: convert with tonebin --invert a.bin"},
       1},
      {"-v1",
       "v1.wav",
       {},
       {"signal: highest sample +0.094 (−21 dBFS), lowest −0.102 (−20 dBFS), midline offset "
        "0.000\n"},
       0},
      {"a volume ramp", "ramp.wav", {}, {"  the level changes by ", "turn off sound effects"}, 0},
      {"a wrong image of 64K",
       "a64.wav",
       {},
       {"other64.bin: 256 of 256 pages not intact in the Cuttle Cart's placement\n"
        "  page 0 (page&bank 00) arrived with other data\n",
        "  page 4 (page&bank 10) arrived with other data\n"
        "  and 251 more pages differ: is this the right image?\n"
        "FAILED: 256 faults\n"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.push_back(c.file);
    args.push_back(c.file == "a64.wav" ? "other64.bin" : "a.bin");
    RunResult r = tonecheck(args, dir.path());
    for (const std::string& w : c.words)
      EXPECT_NE(r.out.find(w), std::string::npos) << w << " in\n" << r.out;
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    if (c.file == "a64.wav") {
      EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 40) << r.out;
    }
  }
  // A 64K load against a 2K image: the image's own 8 pages, and the
  // records it has no place for counted apart.
  RunResult small = tonecheck({"a64.wav", "a.bin"}, dir.path());
  EXPECT_NE(small.out.find("a.bin: 8 of 8 pages not intact in the Cuttle Cart's placement, and "
                           "248 records carry what the image does not hold\n"),
            std::string::npos)
      << small.out;
  EXPECT_NE(small.out.find("  and 251 more pages differ: is this the right image?\nFAILED: 256 "
                           "faults\n"),
            std::string::npos)
      << small.out;
  EXPECT_LT(std::count(small.out.begin(), small.out.end(), '\n'), 40) << small.out;
  // The right image against a load that broke off: its pages are the
  // load's faults, and no question of the image.
  Bytes cut = dir.read("a64.wav");
  cut.resize(cut.size() / 2);
  dir.write("cut64.wav", cut);
  RunResult r = tonecheck({"--verbose", "cut64.wav", "a64.bin"}, dir.path());
  EXPECT_NE(r.out.find(" more pages differ\nFAILED: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("is this the right image?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  likely cause: the recording is cut off inside the load"),
            std::string::npos)
      << r.out;
}

TEST(Tonecheck, times_round_to_tenths_before_minutes_are_split_off) {
  EXPECT_EQ(clockTime(0), "0:00.0");
  EXPECT_EQ(clockTime(0.04), "0:00.0");
  EXPECT_EQ(clockTime(0.05), "0:00.1");
  EXPECT_EQ(clockTime(59.94), "0:59.9");
  EXPECT_EQ(clockTime(59.96), "1:00.0");
  EXPECT_EQ(clockTime(61.25), "1:01.3");
  EXPECT_EQ(clockTime(3600), "60:00.0");
}

}  // namespace

namespace {

// The sanitizers reserve more address space than the limit allows.
#if !defined(__SANITIZE_ADDRESS__)
// A long file is read in blocks: 30 million frames of silence (a sparse
// file) check in the few megabytes a process may have here, where holding
// them would take hundreds.
TEST(Tonecheck, long_file_is_checked_in_bounded_memory) {
  TempDir dir;
  const uint32_t frames = 30'000'000;
  riff::PcmHeader h = riff::pcmHeader({1, 44100, 16}, 2 * frames);
  dir.write("long.wav", Bytes(h.begin(), h.end()));
  std::filesystem::resize_file(dir / "long.wav", h.size() + 2 * uint64_t{frames});
  RunResult r = runProgram(
      "/bin/sh", {"-c", std::string("ulimit -v 120000 && exec ") + TONECHECK_BINARY + " long.wav"},
      dir.path());
  EXPECT_EQ(r.out,
            "long.wav: 16-bit mono WAV at 44100 Hz\n"
            "no load found: the file is silent (every sample 0)\n"
            "signal: every sample 0\n"
            "length 11:20.3\n"
            "FAILED: 1 fault\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// Where the process has no room to start the threads that read and search
// the samples, the check ends as one that runs out of memory, not in a
// crash.
TEST(Tonecheck, no_room_for_its_threads_is_out_of_memory) {
  Fixture f;
  RunResult r = runProgram(
      "/bin/sh", {"-c", std::string("ulimit -v 20000 && exec ") + TONECHECK_BINARY + " a.wav"},
      f.dir.path());
  EXPECT_EQ(r.out, "a.wav: 8-bit mono WAV at 44100 Hz\n");
  EXPECT_EQ(r.err, "tonecheck: out of memory\n");
  EXPECT_EQ(r.status, 2);
}
#endif

}  // namespace
