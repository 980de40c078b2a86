// The Supercharger target and Supercharger images, end to end: images in a
// scratch directory, converted in raw mode in process, every output byte
// compared with the load it should carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "support/e2e.h"
#include "support/inprocess.h"

namespace {

// Tone lengths at the default settings (44100 Hz, speed 1, 1 s header).
constexpr int kClearingPeriods = 86;
constexpr int kClearingPeriodBytes = 51;
constexpr size_t kHeaderTone = 688;
constexpr size_t kInterLoadTone = 1377;
constexpr size_t kClosingTone = 343;

struct Record {
  uint8_t pgBank;
  Bytes data;  // 256 bytes
};

// One load as the header block and the records should carry it.
struct Load {
  uint8_t startLo, startHi, control, multi;
  int notBlank;  // pages found not blank: the speed bytes count these
  std::vector<Record> records;
  int pageCount = -1;  // the header's page count; -1 = one per record
};

Bytes clearingTone() {
  parmFlags parms;
  Stream s;
  setUpStream(s, parms);
  Bytes b;
  for (int k = 0; k < kClearingPeriods; ++k)
    b.insert(b.end(), s.clearingTone.begin(), s.clearingTone.begin() + kClearingPeriodBytes);
  return b;
}

void appendLoad(Bytes& b, const Load& l) {
  b.insert(b.end(), kHeaderTone, 0x55);
  b.push_back(0x54);
  int count = l.pageCount >= 0 ? l.pageCount : static_cast<int>(l.records.size());
  uint8_t speedLow = static_cast<uint8_t>(256 * l.notBlank / 21);
  uint8_t speedHi = static_cast<uint8_t>(l.notBlank / 21 + 1);
  uint8_t header[8] = {l.startLo, l.startHi, l.control, static_cast<uint8_t>(count), 0,
                       l.multi,   speedLow,  speedHi};
  uint8_t sum = 0;
  for (uint8_t h : header) sum = static_cast<uint8_t>(sum + h);
  header[4] = static_cast<uint8_t>(0x55 - sum);
  b.insert(b.end(), header, header + 8);
  for (const Record& r : l.records) {
    uint8_t check = static_cast<uint8_t>(0x55 - r.pgBank);
    for (uint8_t d : r.data) check = static_cast<uint8_t>(check - d);
    b.push_back(r.pgBank);
    b.push_back(check);
    b.insert(b.end(), r.data.begin(), r.data.end());
  }
}

// The file of one queue entry: the clearing tone, the loads joined by the
// inter-load tone, and the closing tone unless the entry was cut short.
Bytes entryFile(const std::vector<Load>& loads, bool closed = true) {
  Bytes b = clearingTone();
  for (size_t i = 0; i < loads.size(); ++i) {
    appendLoad(b, loads[i]);
    if (i + 1 < loads.size() || !closed) b.insert(b.end(), kInterLoadTone, 0x55);
  }
  if (closed) b.insert(b.end(), kClosingTone, 0x55);
  return b;
}

Bytes page(const Bytes& image, int p) {
  return Bytes(image.begin() + p * 256, image.begin() + (p + 1) * 256);
}

void expectSameBytes(const Bytes& got, const Bytes& want) {
  size_t n = std::min(got.size(), want.size());
  size_t at = std::mismatch(got.begin(), got.begin() + static_cast<long>(n), want.begin()).first -
              got.begin();
  if (at == n && got.size() == want.size()) return;
  size_t from = at >= 8 ? at - 8 : 0;
  auto slice = [&](const Bytes& b) {
    return Bytes(b.begin() + static_cast<long>(std::min(from, b.size())),
                 b.begin() + static_cast<long>(std::min(from + 24, b.size())));
  };
  ADD_FAILURE() << "output of " << got.size() << " bytes, expected " << want.size()
                << "; first difference at " << at << " (from " << from << ")\n  got  "
                << hex(slice(got)) << "\n  want " << hex(slice(want));
}

// Raw output on the given target, no console text but the messages.
parmFlags rawSettings(char target) {
  parmFlags p;
  p.tflag = target;
  p.createMode = 1;
  p.dflag = 0;
  return p;
}


class SuperchargerRun : public testing::Test {
 protected:
  int convert(const std::vector<std::string>& entries) {
    Outcome o = convertIn(dir, parms, entries);
    out = o.out;
    err = o.err;
    return o.status;
  }

  TempDir dir;
  parmFlags parms = rawSettings('s');
  std::string out, err;
};

// A 2K or 4K cartridge image without blank pages, with its reset vector.
Bytes cartridge(size_t size, uint8_t vectorLo, uint8_t vectorHi, uint8_t seed = 3) {
  Bytes b = patternImage(size, seed);
  b[size - 4] = vectorLo;
  b[size - 3] = vectorHi;
  return b;
}

Load cartridgeLoad(const Bytes& image, uint8_t control, unsigned init_bank) {
  Load l{image[image.size() - 4], image[image.size() - 3], control, 0,
         static_cast<int>(image.size() / 256), {}};
  for (int p = 0; p < static_cast<int>(image.size() / 256); ++p) {
    uint8_t pgBank = static_cast<uint8_t>(32 * (p / 32) + (p % 32) / 8 + 4 * (p % 8) + init_bank);
    l.records.push_back({pgBank, page(image, p)});
  }
  return l;
}

TEST_F(SuperchargerRun, sizes_it_cannot_load_are_skipped_without_output) {
  const size_t sizes[] = {8192, 0,    1,    2047,  2049,  4095,  4097,  6143,
                          6145, 8447, 8449, 12288, 16384, 32766, 32768, 65536, 65537};
  std::vector<std::string> entries;
  for (size_t size : sizes) {
    std::string name = "s" + std::to_string(size) + ".bin";
    dir.write(name, patternImage(size));
    entries.push_back(name);
  }
  Bytes small = cartridge(2048, 0x00, 0xF8);
  dir.write("last.bin", small);
  entries.push_back("last.bin");

  EXPECT_EQ(convert(entries), 0);
  std::string skipped;
  for (size_t i = 0; i < std::size(sizes); ++i) skipped += "Invalid file size for Supercharger, skipping\n";
  EXPECT_EQ(out, skipped);
  EXPECT_EQ(err, "Warning! 18 .wav files will be created, Continue? (Y/N)");
  for (size_t size : sizes) EXPECT_FALSE(dir.exists("s" + std::to_string(size) + ".wav")) << size;
  expectSameBytes(dir.read("last.wav"), entryFile({cartridgeLoad(small, 0x1D, 2)}));
}

TEST_F(SuperchargerRun, group_ends_after_inter_load_tone_when_an_image_is_skipped) {
  Bytes a = cartridge(2048, 0x00, 0xF8);
  dir.write("a.bin", a);
  dir.write("b.bin", patternImage(8192));
  dir.write("c.bin", a);
  EXPECT_EQ(convert({"a.bin+b.bin+c.bin", "b.bin+a.bin", "c.bin"}), 0);
  EXPECT_EQ(out,
            "Invalid file size for Supercharger, skipping\n"
            "Invalid file size for Supercharger, skipping\n");
  expectSameBytes(dir.read("a.wav"), entryFile({cartridgeLoad(a, 0x1D, 2)}, false));
  EXPECT_FALSE(dir.exists("b.wav"));  // its first image was skipped
  expectSameBytes(dir.read("c.wav"), entryFile({cartridgeLoad(a, 0x1D, 2)}));
}

TEST_F(SuperchargerRun, cut_short_wav_file_still_gets_its_sizes) {
  parms.createMode = 0;
  dir.write("a.bin", cartridge(2048, 0x00, 0xF8));
  dir.write("b.bin", patternImage(8192));
  EXPECT_EQ(convert({"a.bin+b.bin"}), 0);
  Bytes wav = dir.read("a.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
  // Every stream byte became its bits' periods: 6 bytes a zero, 10 a one.
  Bytes raw = entryFile({cartridgeLoad(cartridge(2048, 0x00, 0xF8), 0x1D, 2)}, false);
  size_t clearing = kClearingPeriods * kClearingPeriodBytes;
  size_t data = clearing;
  for (size_t i = clearing; i < raw.size(); ++i) {
    int ones = __builtin_popcount(raw[i]);
    data += 10 * ones + 6 * (8 - ones);
  }
  EXPECT_EQ(wav.size() - 44, data);
}

// The Supercharger's 2K bank 2 takes a 2K image; its control byte tells
// whether the reset vector points below 0xF800.
TEST_F(SuperchargerRun, page_bank_and_control_bytes_of_2k_images) {
  struct Case {
    char target;
    uint8_t vectorHi;
    uint8_t control;
  };
  const Case cases[] = {{'s', 0xF8, 0x1D}, {'s', 0xF0, 0x09}, {'s', 0xF7, 0x09},
                        {'s', 0xFF, 0x1D}, {'s', 0x00, 0x09}, {'c', 0xF0, 0xCA},
                        {'c', 0xF8, 0xCA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " vector high byte " << std::hex
                                    << int(c.vectorHi));
    TempDir d;
    Bytes image = cartridge(2048, 0x34, c.vectorHi);
    d.write("g.bin", image);
    parmFlags p = rawSettings(c.target);
    Outcome o = convertIn(d, p, {"g.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    Load want = cartridgeLoad(image, c.control, c.target == 's' ? 2 : 0);
    expectSameBytes(d.read("g.wav"), entryFile({want}));
  }
}

TEST_F(SuperchargerRun, page_bank_bytes_of_2k_image_on_the_supercharger) {
  Bytes image = cartridge(2048, 0x00, 0xF8);
  Load l = cartridgeLoad(image, 0x1D, 2);
  std::vector<uint8_t> pgBanks;
  for (const Record& r : l.records) pgBanks.push_back(r.pgBank);
  EXPECT_EQ(pgBanks, (std::vector<uint8_t>{0x02, 0x06, 0x0A, 0x0E, 0x12, 0x16, 0x1A, 0x1E}));
  dir.write("g.bin", image);
  EXPECT_EQ(convert({"g.bin"}), 0);
  expectSameBytes(dir.read("g.wav"), entryFile({l}));
}

// A 4K image fills banks 1 and 2; only 2K images look at their vector.
TEST_F(SuperchargerRun, page_bank_and_control_bytes_of_4k_images) {
  Bytes image = cartridge(4096, 0x00, 0xF0);
  image[0x7FD] = 0xF0;
  dir.write("g.bin", image);
  Load l = cartridgeLoad(image, 0x1D, 1);
  ASSERT_EQ(l.records.size(), 16u);
  for (int p = 0; p < 16; ++p)
    EXPECT_EQ(l.records[p].pgBank, p < 8 ? 0x01 + 4 * p : 0x02 + 4 * (p - 8)) << p;
  EXPECT_EQ(convert({"g.bin"}), 0);
  expectSameBytes(dir.read("g.wav"), entryFile({l}));
}

TEST_F(SuperchargerRun, cuttle_cart_places_4k_image_from_bank_0) {
  parms.tflag = 'c';
  Bytes image = cartridge(4096, 0x00, 0xF0);
  dir.write("g.bin", image);
  EXPECT_EQ(convert({"g.bin"}), 0);
  expectSameBytes(dir.read("g.wav"), entryFile({cartridgeLoad(image, 0xC8, 0)}));
}

TEST_F(SuperchargerRun, given_control_byte_replaces_the_supercharger_rule) {
  parms.control = 0x42;
  Bytes two = cartridge(2048, 0x00, 0xF0);
  Bytes four = cartridge(4096, 0x00, 0xF8);
  dir.write("a.bin", two);
  dir.write("b.bin", four);
  EXPECT_EQ(convert({"a.bin+b.bin"}), 0);
  expectSameBytes(dir.read("a.wav"),
                  entryFile({cartridgeLoad(two, 0x42, 2), cartridgeLoad(four, 0x42, 1)}));
}

// An image that holds the Supercharger's RAM: 32 pages, then a header page
// with the load header's values and the page&bank byte of every page.
Bytes superchargerImage(uint8_t pageCount, uint8_t multi = 0x00) {
  Bytes b = patternImage(8448, 7);
  for (int j = 0; j < 256; ++j) b[5 * 256 + j] = 0xEE;  // page 5 is blank
  Bytes h = patternImage(256, 9);                       // bytes not read stay noise
  h[0] = 0x00;
  h[1] = 0xF8;
  h[2] = 0x1B;
  h[3] = pageCount;
  h[5] = multi;
  for (int i = 0; i < 24; ++i) h[16 + i] = static_cast<uint8_t>(0x1E - 4 * (i % 8) - i / 8);
  std::copy(h.begin(), h.end(), b.begin() + 8192);
  return b;
}

Load headerPageLoad(const Bytes& image, int pages, uint8_t lo, uint8_t hi, uint8_t control,
                    uint8_t multi) {
  Load l{lo, hi, control, multi, 0, {}};
  for (int p = 0; p < pages; ++p) {
    if (p == 5) continue;
    l.records.push_back({image[8192 + 16 + p], page(image, p)});
  }
  l.notBlank = static_cast<int>(l.records.size());
  return l;
}

TEST_F(SuperchargerRun, header_page_gives_the_load_on_both_targets) {
  Bytes image = superchargerImage(0x18);
  for (char target : {'s', 'c'}) {
    SCOPED_TRACE(target);
    TempDir d;
    d.write("h.bin", image);
    parmFlags p = rawSettings(target);
    Outcome o = convertIn(d, p, {"h.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    expectSameBytes(d.read("h.wav"), entryFile({headerPageLoad(image, 24, 0x00, 0xF8, 0x1B, 0)}));
  }
}

TEST_F(SuperchargerRun, header_page_multi_load_byte_is_sent) {
  Bytes image = superchargerImage(0x18, 0x05);
  dir.write("h.bin", image);
  EXPECT_EQ(convert({"h.bin"}), 0);
  expectSameBytes(dir.read("h.wav"), entryFile({headerPageLoad(image, 24, 0x00, 0xF8, 0x1B, 5)}));
}

TEST_F(SuperchargerRun, options_replace_start_control_and_multi_of_header_page) {
  parms.sflag = 1;
  parms.startHi = 0x12;
  parms.startLo = 0x34;
  parms.control = 0x77;
  parms.mflag = 1;
  parms.multi = 0x1AB;
  Bytes image = superchargerImage(0x18, 0x05);
  dir.write("h.bin", image);
  EXPECT_EQ(convert({"h.bin"}), 0);
  expectSameBytes(dir.read("h.wav"), entryFile({headerPageLoad(image, 24, 0x34, 0x12, 0x77, 0xAB)}));
}

TEST_F(SuperchargerRun, header_page_count_limits_the_pages) {
  for (int count : {0, 3, 6, 23}) {
    SCOPED_TRACE(count);
    TempDir d;
    Bytes image = superchargerImage(static_cast<uint8_t>(count));
    d.write("h.bin", image);
    parmFlags p = rawSettings('s');
    Outcome o = convertIn(d, p, {"h.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    expectSameBytes(d.read("h.wav"),
                    entryFile({headerPageLoad(image, count, 0x00, 0xF8, 0x1B, 0)}));
  }
}

TEST_F(SuperchargerRun, header_page_count_above_24_sends_24_pages_with_a_warning) {
  for (int count : {25, 0x30}) {
    SCOPED_TRACE(count);
    TempDir d;
    Bytes image = superchargerImage(static_cast<uint8_t>(count));
    d.write("h.bin", image);
    parmFlags p = rawSettings('s');
    Outcome o = convertIn(d, p, {"h.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Warning: header page count " + std::to_string(count) +
                         " exceeds 24, sending 24 pages\n");
    expectSameBytes(d.read("h.wav"), entryFile({headerPageLoad(image, 24, 0x00, 0xF8, 0x1B, 0)}));
  }
}

TEST_F(SuperchargerRun, header_page_count_warning_follows_the_output_name) {
  parms.dflag = 1;
  dir.write("h.bin", superchargerImage(0xFF));
  EXPECT_EQ(convert({"h.bin"}), 0);
  std::string name = dir / "h.wav";
  EXPECT_NE(out.find(" -> " + name + "Warning: header page count 255 exceeds 24, sending 24 pages\n"),
            std::string::npos)
      << out;
}

// With -p every page up to the count is sent, blank ones included, each
// with its byte from the header page; the speed bytes still count 23.
TEST_F(SuperchargerRun, blank_pages_of_header_page_image_sent_with_p) {
  parms.pflag = 1;
  Bytes image = superchargerImage(0x18);
  dir.write("h.bin", image);
  Load l{0x00, 0xF8, 0x1B, 0, 23, {}};
  for (int p = 0; p < 24; ++p) l.records.push_back({image[8192 + 16 + p], page(image, p)});
  EXPECT_EQ(convert({"h.bin"}), 0);
  expectSameBytes(dir.read("h.wav"), entryFile({l}));
}

TEST_F(SuperchargerRun, long_image_converts_like_its_first_8448_bytes) {
  Bytes shortImage = superchargerImage(0x18, 0x02);
  Bytes longImage = patternImage(32767, 11);
  std::copy(shortImage.begin(), shortImage.end(), longImage.begin());
  for (char target : {'s', 'c'}) {
    for (int control : {0, 0x99}) {
      SCOPED_TRACE(testing::Message() << target << " control " << control);
      TempDir d;
      d.write("short.bin", shortImage);
      d.write("long.bin", longImage);
      parmFlags p = rawSettings(target);
      p.control = control;
      p.dflag = 2;
      Outcome o = convertIn(d, p, {"short.bin", "long.bin"});
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, "");
      Bytes got = d.read("long.wav");
      expectSameBytes(got, d.read("short.wav"));
      uint8_t ctrl = control ? static_cast<uint8_t>(control) : 0x1B;
      expectSameBytes(got, entryFile({headerPageLoad(shortImage, 24, 0x00, 0xF8, ctrl, 2)}));
      // The reports differ in the file size only.
      EXPECT_NE(o.out.find("  File size         = 8448 "), std::string::npos) << o.out;
      EXPECT_NE(o.out.find("  File size         = 32767"), std::string::npos) << o.out;
    }
  }
}

// A 6144-byte image has no header page: it fills the three banks in order,
// starts at the reset vector at the top of its last bank, and gets the
// Supercharger's control byte on either target.
Load plainRamLoad(const Bytes& image, uint8_t lo, uint8_t hi, uint8_t control) {
  Load l{lo, hi, control, 0, 24, {}};
  for (int p = 0; p < 24; ++p)
    l.records.push_back({static_cast<uint8_t>(4 * (p % 8) + p / 8), page(image, p)});
  return l;
}

TEST_F(SuperchargerRun, ram_image_without_header_page) {
  Bytes image = patternImage(6144, 5);
  image[0x17FC] = 0x21;
  image[0x17FD] = 0xF4;
  image[0x7FD] = 0xF0;  // a 2K image's vector byte; not looked at here
  Load l = plainRamLoad(image, 0x21, 0xF4, 0x1D);
  EXPECT_EQ(l.records[23].pgBank, 0x1E);
  EXPECT_EQ(l.records[8].pgBank, 0x01);
  struct Case {
    char target;
    int control;
    int sflag;
    int bankSwitchMode;
    uint8_t wantControl, wantLo, wantHi;
  };
  const Case cases[] = {
      {'s', 0, 0, -1, 0x1D, 0x21, 0xF4},   {'c', 0, 0, -1, 0x1D, 0x21, 0xF4},
      {'s', 0x42, 0, -1, 0x42, 0x21, 0xF4}, {'c', 0x42, 0, -1, 0x42, 0x21, 0xF4},
      {'s', 0, 1, -1, 0x1D, 0xCD, 0xAB},   {'c', 0, 0, 3, 0x1D, 0x21, 0xF4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " control " << c.control << " sflag "
                                    << c.sflag << " scheme " << c.bankSwitchMode);
    TempDir d;
    d.write("r.bin", image);
    parmFlags p = rawSettings(c.target);
    p.control = c.control;
    p.sflag = c.sflag;
    p.startHi = 0xAB;
    p.startLo = 0xCD;
    p.bankSwitchMode = c.bankSwitchMode;
    Outcome o = convertIn(d, p, {"r.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    expectSameBytes(d.read("r.wav"), entryFile({plainRamLoad(image, c.wantLo, c.wantHi,
                                                             c.wantControl)}));
  }
}

TEST_F(SuperchargerRun, ram_image_report_names_supercharger) {
  parms.dflag = 2;
  parms.tflag = 'c';
  Bytes image = patternImage(6144, 5);
  image[0x17FC] = 0x00;
  image[0x17FD] = 0xF8;
  dir.write("r.bin", image);
  EXPECT_EQ(convert({"r.bin"}), 0);
  EXPECT_NE(out.find("\n  Bankswitch type   = Supercharger\n  File size         = 6144 "
                     "  Start address     = $f800\n  Multi-Load byte   = $00    Page count "
                     "       = $18\n  Control-byte      = $1d    Blank pages       = $00\n"),
            std::string::npos)
      << out;
}

}  // namespace
