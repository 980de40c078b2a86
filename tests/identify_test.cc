// Identification end to end: images forged to known CRCs and images with
// and without extra-RAM fill, converted in raw mode in process; every
// output file is compared with the load model's, and the console text
// shows what was identified.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cart/forge_test.h"
#include "cart/schemes.h"
#include "support/e2e.h"
#include "support/inprocess.h"
#include "support/load_model.h"

namespace {

using model::Load;

Settings rawSettings(Target target = Target::CuttleCart, int detail = 0) {
  Settings s = quietSettings();
  s.target = target;
  s.detail = detail;
  return s;
}

// A cartridge image with a distinct reset vector at the top of each 2K,
// 4K, 8K and 16K: the start address shows which page the scheme reads.
Bytes cartridge(size_t size, uint8_t seed = 1) {
  Bytes b = patternImage(size, seed);
  const std::pair<size_t, unsigned> vectors[] = {
      {0x7FC, 0xF111}, {0xFFC, 0xF222}, {0x1FFC, 0xF333}, {0x3FFC, 0xF444}};
  for (auto [at, address] : vectors) {
    if (at + 1 >= size) continue;
    b[at] = static_cast<uint8_t>(address);
    b[at + 1] = static_cast<uint8_t>(address >> 8);
  }
  return b;
}

// The first 256 bytes of every 4K bank hold the image's first byte.
Bytes extraRamFilled(Bytes b, uint8_t fill) {
  for (size_t bank = 0; bank * 4096 < b.size(); ++bank)
    std::fill_n(b.begin() + static_cast<long>(bank * 4096), 256, fill);
  return b;
}

constexpr size_t kForgeAt = 0x400;  // clear of the extra-RAM pages and the vectors

Bytes forged(size_t size, uint32_t target) {
  Bytes b = cartridge(size);
  forgeCrc(b, kForgeAt, target);
  return b;
}

// The load of a cartridge() image under a control byte and start address.
Load loadOf(const Bytes& image, uint8_t control, uint16_t start, bool allPages = false) {
  Load l = model::cartridgeLoad(image, control, 0, allPages);
  l.start = start;
  return l;
}

// What the schemes of known images send, written out: control byte and
// the start address of cartridge() images.
struct Sent {
  uint8_t control;
  uint16_t start;
};
const std::map<std::string, Sent> kSent = {
    {"CV", {0xEA, 0xF111}}, {"E0", {0xC1, 0xF333}},   {"3F", {0xCE, 0xF333}},
    {"FE", {0xCC, 0xF222}}, {"F6SC", {0xE4, 0xF222}}, {"E7", {0xE3, 0xF444}},
};

// Each image is its own output file; its note follows the file's name on
// the console line, which the header block ends.
TEST(IdentifyRun, every_known_image_gets_its_scheme_and_description) {
  TempDir dir;
  std::vector<std::string> entries;
  std::vector<std::pair<const Scheme*, const KnownImage*>> known;
  for (const Scheme& s : kSchemes)
    for (const KnownImage& k : s.knownImages) {
      std::string name = "k" + std::to_string(known.size()) + ".bin";
      dir.write(name, forged(s.imageBytes, k.crc));
      entries.push_back(name);
      known.emplace_back(&s, &k);
    }
  ASSERT_EQ(known.size(), 50u);
  RunResult o = convertIn(dir, rawSettings(Target::CuttleCart, 1), entries);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "Warning! 50 .wav files will be created, Continue? (Y/N)");
  for (size_t i = 0; i < known.size(); ++i) {
    auto [s, k] = known[i];
    std::string name = "k" + std::to_string(i);
    SCOPED_TRACE(testing::Message() << name << " " << k->name);
    ASSERT_TRUE(kSent.count(std::string(s->name)));
    const Sent& sent = kSent.at(std::string(s->name));
    Bytes image = dir.read(name + ".bin");
    EXPECT_TRUE(sameBytes(dir.read(name + ".wav"),
                          model::rawFile({loadOf(image, sent.control, sent.start)})));
    std::string line = name + ".bin -> " + name + ".wav - " + std::string(k->name) + "\n";
    EXPECT_NE(o.out.find(line), std::string::npos) << line;
  }
}

TEST(IdentifyRun, report_names_the_identified_scheme) {
  struct Case {
    size_t size;
    uint32_t crc;
    const char* scheme;
  };
  for (Case c : {Case{2048, 0x34AE2945, "CV"}, Case{8192, 0x2843D776, "E0"},
                 Case{8192, 0x584F6777, "3F"}, Case{8192, 0x7D23E780, "FE"},
                 Case{16384, 0xA972C32B, "F6SC"}, Case{16384, 0x8EED6B02, "E7"},
                 Case{8192, 0, "F8"}, Case{16384, 0, "F6"}, Case{32768, 0, "F4"}}) {
    SCOPED_TRACE(c.scheme);
    TempDir dir;
    dir.write("g.bin", c.crc ? forged(c.size, c.crc) : cartridge(c.size));
    RunResult o = convertIn(dir, rawSettings(Target::CuttleCart, 2), {"g.bin"});
    EXPECT_EQ(o.status, 0);
    std::string line = std::string("\n  Bankswitch type   = ") + c.scheme + "\n";
    EXPECT_NE(o.out.find(line), std::string::npos) << o.out;
  }
}

TEST(IdentifyRun, known_image_at_detail_level_zero_is_converted_silently) {
  TempDir dir;
  Bytes image = forged(2048, 0x34AE2945);
  dir.write("m.bin", image);
  RunResult o = convertIn(dir, rawSettings(), {"m.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_TRUE(sameBytes(dir.read("m.wav"), model::rawFile({loadOf(image, 0xEA, 0xF111)})));
}

// Cartridges with extra RAM keep the SC scheme of their size; any byte of
// a bank's first page that differs from byte 0 drops it.
TEST(IdentifyRun, extra_ram_fill_decides_control_byte) {
  struct Case {
    size_t size;
    bool filled;
    size_t differing;  // one byte made to differ from byte 0; 0 = none
    uint8_t control;
  };
  const Case cases[] = {
      {8192, true, 0, 0xE6},       {8192, true, 0x10FF, 0xC6}, {8192, true, 0x0080, 0xC6},
      {8192, true, 0x1100, 0xE6},  {8192, false, 0, 0xC6},     {16384, true, 0, 0xE4},
      {16384, true, 0x2001, 0xC4}, {16384, false, 0, 0xC4},    {32768, true, 0, 0xE2},
      {32768, true, 0x70FF, 0xC2}, {32768, false, 0, 0xC2},    {4096, true, 0, 0xC8},
      {4096, false, 0, 0xC8},      {12288, true, 0, 0xE0},     {12288, false, 0, 0xE0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.filled ? " filled" : " patterned")
                                    << " differing at " << std::hex << c.differing);
    TempDir dir;
    Bytes image = cartridge(c.size);
    if (c.filled) image = extraRamFilled(image, 0xA0);
    if (c.differing) image[c.differing] ^= 0x40;
    dir.write("g.bin", image);
    RunResult o = convertIn(dir, rawSettings(), {"g.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_TRUE(sameBytes(dir.read("g.wav"), model::rawFile({loadOf(image, c.control, 0xF222)})));
  }
}

TEST(IdentifyRun, images_of_zeros_match_no_list) {
  struct Case {
    size_t size;
    uint8_t control;
  };
  for (Case c : {Case{2048, 0xCA}, Case{8192, 0xE6}, Case{16384, 0xE4}, Case{32768, 0xE2}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    dir.write("z.bin", Bytes(c.size, 0));
    RunResult o = convertIn(dir, rawSettings(Target::CuttleCart, 1), {"z.bin"});
    EXPECT_EQ(o.out.find("- "), std::string::npos) << o.out;
    EXPECT_TRUE(
        sameBytes(dir.read("z.wav"), model::rawFile({loadOf(Bytes(c.size, 0), c.control, 0)})));
  }
}

// A given control byte turns identification off: the size's first scheme
// places the start address, and a 64K image keeps its blank pages back.
TEST(IdentifyRun, given_control_byte_switches_identification_off) {
  TempDir dir;
  Bytes e0 = forged(8192, 0x2843D776);
  dir.write("e0.bin", e0);
  Bytes mb = cartridge(65536);
  std::fill_n(mb.begin() + 0x4000, 0x800, 0x00);  // 8 blank pages
  dir.write("mb.bin", mb);
  Bytes z = cartridge(2048);
  std::fill_n(z.begin(), 512, 0xEE);  // 2 blank pages
  dir.write("z.bin", z);

  Settings s = rawSettings(Target::CuttleCart, 2);
  s.controlByte = 0x42;
  RunResult o = convertIn(dir, s, {"e0.bin", "mb.bin", "z.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("- "), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Forcing"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n  Bankswitch type   = F8SC\n"), std::string::npos) << o.out;

  EXPECT_TRUE(sameBytes(dir.read("e0.wav"), model::rawFile({loadOf(e0, 0x42, 0xF222)})));
  Load mbLoad = loadOf(mb, 0x42, 0xF222);
  EXPECT_EQ(mbLoad.records.size(), 248u);
  EXPECT_TRUE(sameBytes(dir.read("mb.wav"), model::rawFile({mbLoad})));
  Load zLoad = loadOf(z, 0x42, 0xF111);
  EXPECT_EQ(zLoad.records.size(), 6u);
  EXPECT_TRUE(sameBytes(dir.read("z.wav"), model::rawFile({zLoad})));
}

TEST(IdentifyRun, named_scheme_is_kept_without_a_note) {
  struct Case {
    SchemeId named;
    uint32_t crc;
    uint8_t control;
    uint16_t start;
  };
  for (Case c :
       {Case{SchemeId::F8SC, 0x2843D776, 0xE6, 0xF222},
        Case{SchemeId::E0, 0x584F6777, 0xC1, 0xF333}, Case{SchemeId::F8SC, 0, 0xE6, 0xF222}}) {
    SCOPED_TRACE(c.crc);
    TempDir dir;
    Bytes image = c.crc ? forged(8192, c.crc) : cartridge(8192);
    dir.write("g.bin", image);
    Settings s = rawSettings(Target::CuttleCart, 1);
    s.scheme = c.named;
    RunResult o = convertIn(dir, s, {"g.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("- "), std::string::npos) << o.out;
    EXPECT_TRUE(sameBytes(dir.read("g.wav"), model::rawFile({loadOf(image, c.control, c.start)})));
  }
}

// A 64K image sends every page: the header counts 256 (as 0) while the
// speed bytes count only the 248 not blank.
TEST(IdentifyRun, mb_image_sends_every_page) {
  TempDir dir;
  Bytes mb = cartridge(65536);
  std::fill_n(mb.begin() + 0x4000, 0x800, 0x00);  // pages 64 to 71 blank
  dir.write("mb.bin", mb);
  RunResult o = convertIn(dir, rawSettings(), {"mb.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out + o.err, "");
  Load l = loadOf(mb, 0xC9, 0xF222, true);
  EXPECT_EQ(l.records.size(), 256u);
  EXPECT_EQ(l.nonBlank, 248);
  EXPECT_EQ(model::headerBlock(l)[3], 0x00);
  EXPECT_EQ(l.records[64].pageBank, 0x40);
  EXPECT_TRUE(sameBytes(dir.read("mb.wav"), model::rawFile({l})));
}

// From a 64K image on, every image of the run sends its blank pages.
TEST(IdentifyRun, blank_pages_before_and_after_an_mb_image) {
  TempDir dir;
  Bytes z = cartridge(2048);
  std::fill_n(z.begin(), 512, 0xEE);
  dir.write("a.bin", z);
  dir.write("c.bin", z);
  dir.write("mb.bin", cartridge(65536));
  RunResult o = convertIn(dir, rawSettings(), {"a.bin", "mb.bin", "c.bin"});
  EXPECT_EQ(o.status, 0);
  Load before = loadOf(z, 0xCA, 0xF111), after = loadOf(z, 0xCA, 0xF111, true);
  EXPECT_EQ(before.records.size(), 6u);
  EXPECT_EQ(after.records.size(), 8u);
  EXPECT_EQ(after.nonBlank, 6);
  EXPECT_TRUE(sameBytes(dir.read("a.wav"), model::rawFile({before})));
  EXPECT_TRUE(sameBytes(dir.read("c.wav"), model::rawFile({after})));
  // Within one group too: the image after the 64K one.
  o = convertIn(dir, rawSettings(), {"a.bin+mb.bin+c.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(
      sameBytes(dir.read("a.wav"),
                model::rawFile({before, loadOf(dir.read("mb.bin"), 0xC9, 0xF222, true), after})));
}

// A known image's name follows the output's name; the MB lines stand on
// lines of their own, closing the entry's line when it is still open.
TEST(IdentifyRun, identification_lines_stand_on_lines_of_their_own) {
  TempDir dir;
  dir.write("k.bin", forged(8192, 0x2843D776));
  dir.write("m.bin", cartridge(65536));
  dir.write("g.bin", cartridge(4096));
  const std::string kKnown = " - Frogger II - Threedeep!\n";
  const std::string kMb = "Forcing blank pages to be transferred for\nbankswitch mode MB\n";
  const std::string kReport4K = "  Bankswitch type   = 4K\n";
  const std::string kReportMb = "  Bankswitch type   = MB\n";
  struct Case {
    std::string entry;
    int detail;
    // From the entry's line on: all of it at detail 1, its start above.
    std::string out;
  };
  const std::vector<Case> cases = {
      {"k.bin", 1, "k.bin -> k.wav" + kKnown},
      {"k.bin", 2, "k.bin -> k.wav" + kKnown + "  Bankswitch type   = E0\n"},
      {"k.bin", 3, "k.bin -> k.wav" + kKnown + "  Bankswitch type   = E0\n"},
      {"m.bin", 1, "m.bin -> m.wav\n" + kMb},
      {"m.bin", 2, "m.bin -> m.wav\n" + kMb + kReportMb},
      {"m.bin", 3, "m.bin -> m.wav\n" + kMb + kReportMb},
      {"g.bin+m.bin", 1, "g.bin+m.bin -> g.wav\n" + kMb},
      {"m.bin+g.bin", 1, "m.bin+g.bin -> m.wav\n" + kMb + "\n"},
      {"k.bin+m.bin", 1, "k.bin+m.bin -> k.wav" + kKnown + kMb},
      {"m.bin+k.bin", 1, "m.bin+k.bin -> m.wav\n" + kMb + kKnown},
      {"g.bin+m.bin", 2, "g.bin+m.bin -> g.wav\n" + kReport4K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "-d" << c.detail << " " << c.entry);
    RunResult quiet = convertIn(dir, rawSettings(Target::CuttleCart, 0), {c.entry});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    RunResult o = convertIn(dir, rawSettings(Target::CuttleCart, c.detail), {c.entry});
    EXPECT_EQ(o.status, 0);
    size_t at = o.out.find(c.entry + " -> ");
    ASSERT_NE(at, std::string::npos) << o.out;
    std::string lines = o.out.substr(at);
    if (c.detail == 1)
      EXPECT_EQ(lines, c.out);
    else
      EXPECT_EQ(lines.substr(0, c.out.size()), c.out);
  }
  // The second member's lines follow the first one's report.
  RunResult o = convertIn(dir, rawSettings(Target::CuttleCart, 2), {"g.bin+m.bin"});
  EXPECT_NE(o.out.find("Blank pages       = $00\n" + kMb + kReportMb), std::string::npos) << o.out;
}

// The Supercharger target takes its control byte from the reset vector,
// so a known 2K image changes only the note and the report.
TEST(IdentifyRun, known_2k_image_on_the_supercharger) {
  TempDir dir;
  Bytes image = forged(2048, 0x266BD1B6);
  dir.write("v.bin", image);
  RunResult o = convertIn(dir, rawSettings(Target::Supercharger, 2), {"v.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("v.bin -> v.wav - Video Life (CommaVid)\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n  Bankswitch type   = CV\n"), std::string::npos) << o.out;
  // The vector 0xF111 lies below 0xF800.
  EXPECT_TRUE(sameBytes(dir.read("v.wav"), model::rawFile({model::cartridgeLoad(image, 0x09, 2)})));
}

}  // namespace
