// Identification end to end: images forged to known CRCs and images with
// and without extra-RAM fill, converted in raw mode in process; the header
// block, the page records and the console text show what was identified.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "cart/forge_test.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "support/e2e.h"
#include "support/inprocess.h"

namespace {

// Raw output at the default settings: 86 clearing periods of 51 bytes, a
// header tone of 688 bytes and a closing tone of 343.
constexpr size_t kClearingBytes = 86 * 51;
constexpr size_t kHeaderTone = 688;
constexpr size_t kClosingTone = 343;

// The one load of a raw output file, taken apart.
struct SingleLoad {
  std::array<uint8_t, 8> header{};
  std::vector<uint8_t> pgBanks;
  std::vector<Bytes> pages;

  unsigned start() const { return header[1] << 8 | header[0]; }
  uint8_t control() const { return header[2]; }
};

testing::AssertionResult parseLoad(const Bytes& f, SingleLoad& l) {
  size_t at = kClearingBytes;
  if (f.size() < at + kHeaderTone + 9) return testing::AssertionFailure() << "short file " << f.size();
  for (size_t i = 0; i < kHeaderTone; ++i, ++at)
    if (f[at] != 0x55) return testing::AssertionFailure() << "header tone broken at " << at;
  if (f[at++] != 0x54) return testing::AssertionFailure() << "no sync byte at " << at - 1;
  std::copy_n(f.begin() + static_cast<long>(at), 8, l.header.begin());
  at += 8;
  uint8_t sum = 0;
  for (uint8_t b : l.header) sum = static_cast<uint8_t>(sum + b);
  if (sum != 0x55) return testing::AssertionFailure() << "header block " << hex(Bytes(l.header.begin(), l.header.end()));
  // A count of 0 stands for no page or for all 256.
  size_t records = l.header[3];
  if (records == 0 && f.size() == at + 256 * 258 + kClosingTone) records = 256;
  if (f.size() != at + records * 258 + kClosingTone)
    return testing::AssertionFailure() << "file of " << f.size() << " bytes for " << records << " records";
  for (size_t r = 0; r < records; ++r, at += 258) {
    l.pgBanks.push_back(f[at]);
    l.pages.emplace_back(f.begin() + static_cast<long>(at + 2), f.begin() + static_cast<long>(at + 258));
    uint8_t s = 0;
    for (size_t i = 0; i < 258; ++i) s = static_cast<uint8_t>(s + f[at + i]);
    if (s != 0x55) return testing::AssertionFailure() << "record " << r << " checksum";
  }
  for (; at < f.size(); ++at)
    if (f[at] != 0x55) return testing::AssertionFailure() << "closing tone broken at " << at;
  return testing::AssertionSuccess();
}

SingleLoad loadOf(const TempDir& dir, const std::string& wav) {
  SingleLoad l;
  EXPECT_TRUE(parseLoad(dir.read(wav), l)) << wav;
  return l;
}

parmFlags rawSettings(char target = 'c', int dflag = 0) {
  parmFlags p;
  p.tflag = target;
  p.createMode = 1;
  p.dflag = dflag;
  return p;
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

struct Known {
  size_t size;
  uint32_t crc;
  uint8_t control;
  unsigned start;
  const char* description;
};

constexpr uint8_t kCV = 0xEA, kE0 = 0xC1, k3F = 0xCE, kFE = 0xCC, kF6SC = 0xE4, kE7 = 0xE3;

const Known kKnown[] = {
    {2048, 0x34AE2945, kCV, 0xF111, "Magicard (CommaVid)"},
    {2048, 0x266BD1B6, kCV, 0xF111, "Video Life (CommaVid)"},
    {8192, 0x2843D776, kE0, 0xF333, "Frogger II - Threedeep!"},
    {8192, 0x690ADA72, kE0, 0xF333, "Gyruss [b]"},
    {8192, 0x525EE7E9, kE0, 0xF333, "Gyruss"},
    {8192, 0x95DA4070, kE0, 0xF333, "James Bond 007 [b]"},
    {8192, 0x3216C1BB, kE0, 0xF333, "James Bond 007"},
    {8192, 0xAE4114D8, kE0, 0xF333, "Montezuma's Revenge"},
    {8192, 0x00E44527, kE0, 0xF333, "Mr. Do!'s Castle"},
    {8192, 0xF723B8A6, kE0, 0xF333, "Popeye"},
    {8192, 0xE44C244E, kE0, 0xF333, "Q-bert's Qubes [a]"},
    {8192, 0xB8F2DCA6, kE0, 0xF333, "Q-bert's Qubes"},
    {8192, 0xE77F6742, kE0, 0xF333, "Star Wars - Death Star Battle (Parker Bros)"},
    {8192, 0xCE09FCD4, kE0, 0xF333, "Star Wars - The Arcade Game (Parker Bros)"},
    {8192, 0xDD85F0E7, kE0, 0xF333, "Super Cobra [b]"},
    {8192, 0x8D372730, kE0, 0xF333, "Super Cobra"},
    {8192, 0xD9088807, kE0, 0xF333, "Tooth Protectors (DSD-Camelot)"},
    {8192, 0x7EED7362, kE0, 0xF333, "Tutankham"},
    {8192, 0xC87FC312, kE0, 0xF333, "Popeye_(vop)"},
    {8192, 0xEF3EC01E, kE0, 0xF333, "Super Cobra_(vop)"},
    {8192, 0x84A101D4, kE0, 0xF333, "Star Wars - Death Star Battle_(vop)"},
    {8192, 0x2FC06CB0, kE0, 0xF333, "Tutankham_(vop)"},
    {8192, 0xAB50BF11, kE0, 0xF333, "Star Wars - The Arcade Game (proto)"},
    {8192, 0x549A1B6B, kE0, 0xF333, "Star Wars - The Arcade Game (PAL)"},
    {8192, 0x36910E4D, kE0, 0xF333, "Frogger II - Threedeep! (PAL)"},
    {8192, 0xB8BB2361, kE0, 0xF333, "Gyruss (PAL)"},
    {8192, 0x584F6777, k3F, 0xF333, "Espial [b]"},
    {8192, 0x8D70FA42, k3F, 0xF333, "Espial"},
    {8192, 0x8BEB03D4, k3F, 0xF333, "Miner 2049er [b1]"},
    {8192, 0x33F2856F, k3F, 0xF333, "Miner 2049er [b2]"},
    {8192, 0xF859122E, k3F, 0xF333, "Miner 2049er Vol. 2 [b1]"},
    {8192, 0x281A1CA1, k3F, 0xF333, "Miner 2049er Vol. 2 [b2]"},
    {8192, 0x350C63BA, k3F, 0xF333, "Miner 2049er Vol. 2"},
    {8192, 0x728B941C, k3F, 0xF333, "Miner 2049er"},
    {8192, 0x13BF2DA3, k3F, 0xF333, "Polaris [b]"},
    {8192, 0x7CE5312E, k3F, 0xF333, "Polaris"},
    {8192, 0x40706361, k3F, 0xF333, "River Patrol (Tigervision)"},
    {8192, 0x2C34898F, k3F, 0xF333, "Springer"},
    {8192, 0x7D23E780, kFE, 0xF222, "Decathlon"},
    {8192, 0xA51C0236, kFE, 0xF222, "Robot Tank"},
    {8192, 0xD8ECF576, kFE, 0xF222, "Decathlon (PAL)"},
    {8192, 0x0E8757B0, kFE, 0xF222, "Robot Tank (PAL)"},
    {8192, 0x94E8DF6B, kFE, 0xF222, "Space Shuttle (PAL)"},
    {16384, 0xA972C32B, kF6SC, 0xF222, "Dig Dug.bin"},
    {16384, 0x66CDB94B, kF6SC, 0xF222, "Off the Wall [o]"},
    {16384, 0xBD75D92B, kF6SC, 0xF222, "Off the Wall"},
    {16384, 0x8EED6B02, kE7, 0xF444, "Bump n Jump [b].bin"},
    {16384, 0xD523E776, kE7, 0xF444, "Bump n Jump.bin"},
    {16384, 0x24C35820, kE7, 0xF444, "Burgertime.bin"},
    {16384, 0x5C161FE4, kE7, 0xF444, "Masters of the Universe - The Power of He-Man"},
};

// Each image is its own output file; its note follows the file's name on
// the console line, which the header block ends.
TEST(IdentifyRun, every_known_image_gets_its_scheme_and_description) {
  TempDir dir;
  std::vector<std::string> entries;
  for (size_t i = 0; i < std::size(kKnown); ++i) {
    std::string name = "k" + std::to_string(i);
    dir.write(name + ".bin", forged(kKnown[i].size, kKnown[i].crc));
    entries.push_back(name + ".bin");
  }
  parmFlags parms = rawSettings('c', 1);
  Outcome o = convertIn(dir, parms, entries);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  for (size_t i = 0; i < std::size(kKnown); ++i) {
    const Known& k = kKnown[i];
    std::string name = "k" + std::to_string(i);
    SCOPED_TRACE(testing::Message() << name << " " << std::hex << k.crc);
    SingleLoad l = loadOf(dir, name + ".wav");
    EXPECT_EQ(l.control(), k.control);
    EXPECT_EQ(l.start(), k.start);
    EXPECT_EQ(l.header[3], k.size / 256);  // a patterned image has no blank page
    std::string line = dir / (name + ".wav") + "- " + k.description + "\n";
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
    parmFlags parms = rawSettings('c', 2);
    Outcome o = convertIn(dir, parms, {"g.bin"});
    EXPECT_EQ(o.status, 0);
    std::string line = std::string("\n  Bankswitch type   = ") + c.scheme + "\n";
    EXPECT_NE(o.out.find(line), std::string::npos) << o.out;
  }
}

TEST(IdentifyRun, known_image_at_detail_level_zero_is_converted_silently) {
  TempDir dir;
  dir.write("m.bin", forged(2048, 0x34AE2945));
  parmFlags parms = rawSettings();
  Outcome o = convertIn(dir, parms, {"m.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(loadOf(dir, "m.wav").control(), kCV);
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
      {8192, true, 0, 0xE6},      {8192, true, 0x10FF, 0xC6}, {8192, true, 0x0080, 0xC6},
      {8192, true, 0x1100, 0xE6}, {8192, false, 0, 0xC6},     {16384, true, 0, 0xE4},
      {16384, true, 0x2001, 0xC4}, {16384, false, 0, 0xC4},   {32768, true, 0, 0xE2},
      {32768, true, 0x70FF, 0xC2}, {32768, false, 0, 0xC2},   {4096, true, 0, 0xC8},
      {4096, false, 0, 0xC8},     {12288, true, 0, 0xE0},     {12288, false, 0, 0xE0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.filled ? " filled" : " patterned")
                                    << " differing at " << std::hex << c.differing);
    TempDir dir;
    Bytes image = cartridge(c.size);
    if (c.filled) image = extraRamFilled(image, 0xA0);
    if (c.differing) image[c.differing] ^= 0x40;
    dir.write("g.bin", image);
    parmFlags parms = rawSettings();
    Outcome o = convertIn(dir, parms, {"g.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(loadOf(dir, "g.wav").control(), c.control);
  }
}

TEST(IdentifyRun, each_bank_uniform_but_unlike_byte_0_is_no_extra_ram) {
  TempDir dir;
  Bytes image = extraRamFilled(cartridge(16384), 0xFF);
  std::fill_n(image.begin(), 256, 0x00);
  dir.write("g.bin", image);
  parmFlags parms = rawSettings();
  convertIn(dir, parms, {"g.bin"});
  EXPECT_EQ(loadOf(dir, "g.wav").control(), 0xC4);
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
    parmFlags parms = rawSettings('c', 1);
    Outcome o = convertIn(dir, parms, {"z.bin"});
    EXPECT_EQ(o.out.find("- "), std::string::npos) << o.out;
    SingleLoad l = loadOf(dir, "z.wav");
    EXPECT_EQ(l.control(), c.control);
    EXPECT_EQ(l.header[3], 0);
  }
}

// A given control byte turns identification off: the size's first scheme
// places the start address, and a 64K image keeps its blank pages back.
TEST(IdentifyRun, given_control_byte_switches_identification_off) {
  TempDir dir;
  dir.write("e0.bin", forged(8192, 0x2843D776));
  Bytes mb = cartridge(65536);
  std::fill_n(mb.begin() + 0x4000, 0x800, 0x00);  // 8 blank pages
  dir.write("mb.bin", mb);
  Bytes z = cartridge(2048);
  std::fill_n(z.begin(), 512, 0xEE);  // 2 blank pages
  dir.write("z.bin", z);

  parmFlags parms = rawSettings('c', 2);
  parms.control = 0x42;
  Outcome o = convertIn(dir, parms, {"e0.bin", "mb.bin", "z.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("- "), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Forcing"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n  Bankswitch type   = F8SC\n"), std::string::npos) << o.out;

  SingleLoad e0 = loadOf(dir, "e0.wav");
  EXPECT_EQ(e0.control(), 0x42);
  EXPECT_EQ(e0.start(), 0xF222u);
  EXPECT_EQ(loadOf(dir, "mb.wav").header[3], 248);
  EXPECT_EQ(loadOf(dir, "z.wav").header[3], 6);
}

TEST(IdentifyRun, named_scheme_is_kept_without_a_note) {
  struct Case {
    int named;
    uint32_t crc;
    uint8_t control;
    unsigned start;
  };
  for (Case c : {Case{3, 0x2843D776, 0xE6, 0xF222}, Case{7, 0x584F6777, 0xC1, 0xF333},
                 Case{3, 0, 0xE6, 0xF222}}) {
    SCOPED_TRACE(c.crc);
    TempDir dir;
    dir.write("g.bin", c.crc ? forged(8192, c.crc) : cartridge(8192));
    parmFlags parms = rawSettings('c', 1);
    parms.bankSwitchMode = c.named;
    Outcome o = convertIn(dir, parms, {"g.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("- "), std::string::npos) << o.out;
    SingleLoad l = loadOf(dir, "g.wav");
    EXPECT_EQ(l.control(), c.control);
    EXPECT_EQ(l.start(), c.start);
  }
}

TEST(IdentifyRun, mb_image_sends_every_page) {
  TempDir dir;
  Bytes mb = cartridge(65536);
  std::fill_n(mb.begin() + 0x4000, 0x800, 0x00);  // pages 64 to 71 blank
  dir.write("mb.bin", mb);
  parmFlags parms = rawSettings();
  Outcome o = convertIn(dir, parms, {"mb.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Forcing blank pages to be transferred for\nbankswitch mode MB\n");
  EXPECT_EQ(parms.pflag, 1);

  SingleLoad big = loadOf(dir, "mb.wav");
  EXPECT_EQ(big.header[3], 0x00);  // 256 pages
  ASSERT_EQ(big.pages.size(), 256u);
  EXPECT_EQ(big.header[6], static_cast<uint8_t>(256 * 248 / 21));  // speed from the 248 not blank
  EXPECT_EQ(big.header[7], 248 / 21 + 1);
  EXPECT_EQ(big.pgBanks[64], 0x40);
  EXPECT_EQ(big.pages[64], Bytes(256, 0x00));
}

// From a 64K image on, every image of the run sends its blank pages: the
// header counts them while the speed bytes count only the others.
TEST(IdentifyRun, blank_pages_before_and_after_an_mb_image) {
  TempDir dir;
  Bytes z = cartridge(2048);
  std::fill_n(z.begin(), 512, 0xEE);
  dir.write("a.bin", z);
  dir.write("c.bin", z);
  dir.write("mb.bin", cartridge(65536));
  parmFlags parms = rawSettings();
  Outcome o = convertIn(dir, parms, {"a.bin", "mb.bin", "c.bin"});
  EXPECT_EQ(o.status, 0);

  SingleLoad a = loadOf(dir, "a.wav");
  EXPECT_EQ(a.header[3], 6);
  EXPECT_EQ(a.pgBanks, (std::vector<uint8_t>{0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C}));

  SingleLoad c = loadOf(dir, "c.wav");
  EXPECT_EQ(c.header[3], 8);
  EXPECT_EQ(c.header[6], static_cast<uint8_t>(256 * 6 / 21));  // speed from the 6 not blank
  EXPECT_EQ(c.header[7], 1);
  EXPECT_EQ(c.pgBanks, (std::vector<uint8_t>{0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C}));
  EXPECT_EQ(c.pages[0], Bytes(256, 0xEE));
}

TEST(IdentifyRun, mb_lines_follow_the_output_name) {
  TempDir dir;
  dir.write("mb.bin", cartridge(65536));
  parmFlags parms = rawSettings('c', 1);
  Outcome o = convertIn(dir, parms, {"mb.bin"});
  EXPECT_EQ(o.status, 0);
  std::string lines = " -> " + dir / "mb.wav" +
                      "Forcing blank pages to be transferred for\nbankswitch mode MB\n\n";
  EXPECT_NE(o.out.find(lines), std::string::npos) << o.out;
}

// The Supercharger target takes its control byte from the reset vector,
// so a known 2K image changes only the note and the report.
TEST(IdentifyRun, known_2k_image_on_the_supercharger) {
  TempDir dir;
  Bytes image = forged(2048, 0x266BD1B6);
  dir.write("v.bin", image);
  parmFlags parms = rawSettings('s', 2);
  Outcome o = convertIn(dir, parms, {"v.bin"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find(dir / "v.wav" + "- Video Life (CommaVid)\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n  Bankswitch type   = CV\n"), std::string::npos) << o.out;
  SingleLoad l = loadOf(dir, "v.wav");
  EXPECT_EQ(l.control(), 0x09);  // vector 0xF111 lies below 0xF800
  EXPECT_EQ(l.start(), 0xF111u);
  EXPECT_EQ(l.pgBanks.front(), 0x02);
}

}  // namespace
