// The Supercharger target and Supercharger images, end to end: images in a
// scratch directory, converted in raw mode in process, every output byte
// compared with the load model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/inprocess.h"
#include "support/load_model.h"

namespace {

using model::Load;

// Raw output keeps the comparisons on the load stream itself; apart from the target, these are the
// quiet settings shared by the other end-to-end tests.
Settings rawOn(Target target) {
  Settings s = quietSettings();
  s.target = target;
  return s;
}

// Tests change settings before they call convert and read out and err after it. The test framework
// builds a new object for each test, so neither the directory nor a changed setting carries over
// to the next one.
class SuperchargerRun : public testing::Test {
 protected:
  // Both texts are replaced on each call, so a test that converts twice sees only the output of
  // its latest run.
  int convert(const std::vector<std::string>& entries) {
    RunResult o = convertIn(dir, settings, entries);
    out = o.out;
    err = o.err;
    return o.status;
  }

  TempDir dir;
  Settings settings = rawOn(Target::Supercharger);
  std::string out, err;
};

// A 2K or 4K cartridge image without blank pages, with its reset vector.
Bytes cartridge(size_t size, uint8_t vectorLo, uint8_t vectorHi, uint8_t seed = 3) {
  Bytes b = patternImage(size, seed);
  // The vector is stored low byte first in the fourth and third bytes from the end: offsets 2044
  // and 2045 in a 2K image, 4092 and 4093 in a 4K one.
  b[size - 4] = vectorLo;
  b[size - 3] = vectorHi;
  return b;
}

// The expected message for one skipped image, with its line end, so that several can be joined in
// the order of the entries.
std::string doesNotFit(const std::string& name, size_t size) {
  return "Skipping " + name + ": " + std::to_string(size) +
         " bytes does not fit the Supercharger (2048 or 4096 bytes, or a Supercharger image of "
         "6144, 8448 or 32767 bytes)\n";
}

TEST_F(SuperchargerRun, sizes_it_cannot_load_are_skipped_without_output) {
  // Each size that fits (2048, 4096, 6144, 8448 and 32767) is approached from one byte below and
  // one above. Empty and one-byte files and larger cartridge sizes make up the rest.
  const size_t sizes[] = {8192, 0,    1,     2047,  2049,  4095,  4097,  6143, 6145,
                          8447, 8449, 12288, 16384, 32766, 32768, 65536, 65537};
  std::vector<std::string> entries;
  std::string skipped;
  for (size_t size : sizes) {
    std::string name = "s" + std::to_string(size) + ".bin";
    dir.write(name, patternImage(size));
    entries.push_back(name);
    skipped += doesNotFit(name, size);
  }
  Bytes small = cartridge(2048, 0x00, 0xF8);
  dir.write("last.bin", small);
  entries.push_back("last.bin");

  EXPECT_EQ(convert(entries), 1);
  EXPECT_EQ(out, "");
  // The question counts all 18 entries because it comes before any size is looked at. It has no
  // line end, so the first skip message follows on the same line.
  EXPECT_EQ(err, "Warning! 18 .wav files will be created, Continue? (Y/N)" + skipped +
                     "17 of 18 images skipped\n");
  for (size_t size : sizes) EXPECT_FALSE(dir.exists("s" + std::to_string(size) + ".wav")) << size;
  EXPECT_TRUE(
      sameBytes(dir.read("last.wav"), model::rawFile({model::cartridgeLoad(small, 0x1D, 2)})));
}

// One member that does not fit skips its whole group; the others go on.
TEST_F(SuperchargerRun, a_member_that_does_not_fit_skips_its_group) {
  Bytes a = cartridge(2048, 0x00, 0xF8);
  dir.write("a.bin", a);
  dir.write("b.bin", patternImage(8192));
  dir.write("c.bin", a);
  // The unfit member stands in the middle of the first group and at the front of the second, so
  // neither place may let part of a group through. The groups hold 3 + 2 images, which with c.bin
  // makes 5 of 6 skipped, and b.bin is reported once for each group.
  EXPECT_EQ(convert({"a.bin+b.bin+c.bin", "b.bin+a.bin", "c.bin"}), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, doesNotFit("b.bin", 8192) + doesNotFit("b.bin", 8192) + "5 of 6 images skipped\n");
  // A group's file is named after its first member, so these are the two names the skipped groups
  // would have used.
  EXPECT_FALSE(dir.exists("a.wav"));
  EXPECT_FALSE(dir.exists("b.wav"));
  EXPECT_TRUE(sameBytes(dir.read("c.wav"), model::rawFile({model::cartridgeLoad(a, 0x1D, 2)})));
}

// The Supercharger's 2K bank 2 takes a 2K image; its control byte tells
// whether the reset vector points below 0xF800.
TEST_F(SuperchargerRun, page_bank_and_control_bytes_of_2k_images) {
  struct Case {
    Target target;
    uint8_t vectorHi;
    uint8_t control;
  };
  // The vector bytes 0xF7 and 0xF8 sit on either side of the limit and give 0x09 and 0x1D; 0x00
  // and 0xFF are the far ends. The Cuttle Cart rows repeat two of the vectors to show that its
  // byte stays at 0xCA.
  const Case cases[] = {{Target::Supercharger, 0xF8, 0x1D}, {Target::Supercharger, 0xF0, 0x09},
                        {Target::Supercharger, 0xF7, 0x09}, {Target::Supercharger, 0xFF, 0x1D},
                        {Target::Supercharger, 0x00, 0x09}, {Target::CuttleCart, 0xF0, 0xCA},
                        {Target::CuttleCart, 0xF8, 0xCA}};
  for (const Case& c : cases) {
    bool sc = c.target == Target::Supercharger;
    SCOPED_TRACE(testing::Message() << (sc ? "Supercharger" : "Cuttle Cart") << " vector high byte "
                                    << std::hex << int(c.vectorHi));
    TempDir d;
    Bytes image = cartridge(2048, 0x34, c.vectorHi);
    d.write("g.bin", image);
    RunResult o = convertIn(d, rawOn(c.target), {"g.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    // The last argument is the bank of the first page: 2 on the Supercharger, 0 on the Cuttle
    // Cart.
    Load want = model::cartridgeLoad(image, c.control, sc ? 2 : 0);
    EXPECT_TRUE(sameBytes(d.read("g.wav"), model::rawFile({want})));
    if (sc) {
      std::vector<uint8_t> pageBanks;
      for (const model::Record& r : want.records) pageBanks.push_back(r.pageBank);
      // Written out to check the model too: page p of bank 2 is 4 * p + 2, so page 3 gives 0x0E.
      EXPECT_EQ(pageBanks, (std::vector<uint8_t>{0x02, 0x06, 0x0A, 0x0E, 0x12, 0x16, 0x1A, 0x1E}));
    }
  }
}

// A 4K image fills banks 1 and 2 (from bank 0 on the Cuttle Cart); only 2K
// images look at their vector.
TEST_F(SuperchargerRun, page_bank_and_control_bytes_of_4k_images) {
  Bytes image = cartridge(4096, 0x00, 0xF0);
  // This is where a 2K image keeps the high byte of its vector. With 0xF0 there a rule that looked
  // at it would choose 0x09, so the expected 0x1D shows that it is left alone for 4K.
  image[0x7FD] = 0xF0;
  dir.write("g.bin", image);
  Load l = model::cartridgeLoad(image, 0x1D, 1);
  ASSERT_EQ(l.records.size(), 16u);
  // The first eight pages go to bank 1 and the next eight to bank 2; page 9 is the second page of
  // bank 2, so 0x02 + 4 = 0x06.
  for (size_t p = 0; p < 16; ++p)
    EXPECT_EQ(l.records[p].pageBank, p < 8 ? 0x01 + 4 * p : 0x02 + 4 * (p - 8)) << p;
  EXPECT_EQ(convert({"g.bin"}), 0);
  EXPECT_TRUE(sameBytes(dir.read("g.wav"), model::rawFile({l})));

  settings.target = Target::CuttleCart;
  EXPECT_EQ(convert({"g.bin"}), 0);
  EXPECT_TRUE(sameBytes(dir.read("g.wav"), model::rawFile({model::cartridgeLoad(image, 0xC8, 0)})));
}

TEST_F(SuperchargerRun, given_control_byte_replaces_the_supercharger_rule) {
  // The value differs from what either image would get by itself, 0x09 for the 2K one and 0x1D for
  // the 4K one, and it has to reach both loads of the group.
  settings.controlByte = 0x42;
  Bytes two = cartridge(2048, 0x00, 0xF0);
  Bytes four = cartridge(4096, 0x00, 0xF8);
  dir.write("a.bin", two);
  dir.write("b.bin", four);
  EXPECT_EQ(convert({"a.bin+b.bin"}), 0);
  EXPECT_TRUE(sameBytes(dir.read("a.wav"), model::rawFile({model::cartridgeLoad(two, 0x42, 2),
                                                           model::cartridgeLoad(four, 0x42, 1)})));
}

// An image that holds the Supercharger's RAM: 32 pages, then a header page
// with the load header's values and the page&bank byte of every page.
Bytes superchargerImage(uint8_t pageCount, uint8_t multi = 0x00) {
  // 32 pages of 256 bytes and one header page make 8448 bytes, so the header page starts at 8192.
  // It is built separately and copied in last.
  Bytes b = patternImage(8448, 7);
  std::fill_n(b.begin() + 5 * 256, 256, 0xEE);  // page 5 is blank
  Bytes h = patternImage(256, 9);               // bytes not read stay noise
  h[0] = 0x00;
  h[1] = 0xF8;
  h[2] = 0x1B;
  h[3] = pageCount;
  h[5] = multi;
  // The page&bank bytes run backwards, from 0x1E for page 0 through 0x02 for page 7 and 0x1D for
  // page 8 to 0x00 for page 23. Code that worked them out from the page number instead of reading
  // them would give other bytes. Only 24 entries are set, the most pages a load can send.
  for (int i = 0; i < 24; ++i)
    h[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(0x1E - 4 * (i % 8) - i / 8);
  std::copy(h.begin(), h.end(), b.begin() + 8192);
  return b;
}

TEST_F(SuperchargerRun, header_page_gives_the_load_on_both_targets) {
  for (uint8_t multi : {0x00, 0x05}) {
    Bytes image = superchargerImage(0x18, multi);
    Load want = model::headerPageLoad(image);
    // 24 pages less the blank page 5. These checks are on the model, so that an error there is not
    // mistaken for one in the program.
    EXPECT_EQ(want.records.size(), 23u);
    EXPECT_EQ(want.control, 0x1B);
    EXPECT_EQ(want.multi, multi);
    for (Target target : {Target::Supercharger, Target::CuttleCart}) {
      SCOPED_TRACE(testing::Message()
                   << (target == Target::Supercharger ? "s" : "c") << " multi " << int(multi));
      TempDir d;
      d.write("h.bin", image);
      RunResult o = convertIn(d, rawOn(target), {"h.bin"});
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out + o.err, "");
      EXPECT_TRUE(sameBytes(d.read("h.wav"), model::rawFile({want})));
    }
  }
}

TEST_F(SuperchargerRun, options_replace_start_control_and_multi_of_header_page) {
  settings.startAddress = 0x1234;
  settings.controlByte = 0x77;
  settings.multiLoadByte = 0xAB;
  Bytes image = superchargerImage(0x18, 0x05);
  dir.write("h.bin", image);
  EXPECT_EQ(convert({"h.bin"}), 0);
  Load want = model::headerPageLoad(image);
  // Only these three fields change; the records and their page&bank bytes still come from the
  // image.
  want.start = 0x1234;
  want.control = 0x77;
  want.multi = 0xAB;
  EXPECT_TRUE(sameBytes(dir.read("h.wav"), model::rawFile({want})));
}

TEST_F(SuperchargerRun, header_page_count_limits_the_pages) {
  struct Case {
    int count;
    size_t records;
    std::string err;
  };
  auto warning = [](int n) {
    return "Warning: header page count " + std::to_string(n) + " exceeds 24, sending 24 pages\n";
  };
  // A count of 3 stops before the blank page 5 and sends all three pages, while 6 includes it and
  // sends five. From 25 on the count is cut to 24, which gives the same 23 records plus a warning;
  // the run still ends with status 0. A count of 0 is valid and sends no records.
  const Case cases[] = {{0, 0, ""},
                        {3, 3, ""},
                        {6, 5, ""},
                        {23, 22, ""},
                        {24, 23, ""},
                        {25, 23, warning(25)},
                        {0x30, 23, warning(0x30)},
                        {0xFF, 23, warning(255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TempDir d;
    Bytes image = superchargerImage(static_cast<uint8_t>(c.count));
    d.write("h.bin", image);
    RunResult o = convertIn(d, rawOn(Target::Supercharger), {"h.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    Load want = model::headerPageLoad(image);
    EXPECT_EQ(want.records.size(), c.records);
    EXPECT_TRUE(sameBytes(d.read("h.wav"), model::rawFile({want})));
  }
}

// The warning goes to standard error; the entry line stays whole on
// standard output.
TEST_F(SuperchargerRun, header_page_count_warning_goes_to_standard_error) {
  dir.write("h.bin", superchargerImage(0xFF));
  // This test starts the program itself, so that what lands on each of the two streams is checked
  // from outside. No detail level is given, and the default prints the entry line.
  RunResult r = runTonebin({"-ts", "-r", "h.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Converting 1 file for use with the Supercharger:\n"
            "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
            "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n"
            "h.bin -> h.wav\n");
  EXPECT_EQ(r.err, "Warning: header page count 255 exceeds 24, sending 24 pages\n");
}

// With blank pages sent every page up to the count goes, blank ones
// included, each with its byte from the header page; the speed bytes still
// count 23.
TEST_F(SuperchargerRun, blank_pages_of_header_page_image_are_sent_on_request) {
  settings.sendBlankPages = true;
  Bytes image = superchargerImage(0x18);
  dir.write("h.bin", image);
  Load want = model::headerPageLoad(image, true);
  // The two counts part here: 24 records are sent, but the speed bytes are worked out from the 23
  // that carry data.
  EXPECT_EQ(want.records.size(), 24u);
  EXPECT_EQ(want.nonBlank, 23);
  EXPECT_EQ(convert({"h.bin"}), 0);
  EXPECT_TRUE(sameBytes(dir.read("h.wav"), model::rawFile({want})));
}

TEST_F(SuperchargerRun, long_image_converts_like_its_first_8448_bytes) {
  Bytes shortImage = superchargerImage(0x18, 0x02);
  // Everything after the first 8448 bytes is pattern noise with another seed, so any byte taken
  // from there would show up in the output.
  Bytes longImage = patternImage(32767, 11);
  std::copy(shortImage.begin(), shortImage.end(), longImage.begin());
  for (Target target : {Target::Supercharger, Target::CuttleCart}) {
    // 0 stands for no control byte given, in which case the one in the header page, 0x1B, is
    // expected.
    for (int control : {0, 0x99}) {
      SCOPED_TRACE(testing::Message()
                   << (target == Target::Supercharger ? "s" : "c") << " control " << control);
      TempDir d;
      d.write("short.bin", shortImage);
      d.write("long.bin", longImage);
      Settings s = rawOn(target);
      if (control) s.controlByte = static_cast<uint8_t>(control);
      // The detailed report is switched on because the file size in it is the one place where the
      // two conversions may differ.
      s.detail = 2;
      RunResult o = convertIn(d, s, {"short.bin", "long.bin"});
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, "");
      Bytes got = d.read("long.wav");
      EXPECT_TRUE(sameBytes(got, d.read("short.wav")));
      Load want = model::headerPageLoad(shortImage);
      if (control) want.control = static_cast<uint8_t>(control);
      EXPECT_TRUE(sameBytes(got, model::rawFile({want})));
      // The reports differ in the file size only.
      EXPECT_NE(o.out.find("  File size         = 8448 "), std::string::npos) << o.out;
      EXPECT_NE(o.out.find("  File size         = 32767"), std::string::npos) << o.out;
    }
  }
}

// A 6144-byte image has no header page: it fills the three banks in order,
// starts at the reset vector at the top of its last bank, and gets the
// Supercharger's control byte on either target.
TEST_F(SuperchargerRun, ram_image_without_header_page) {
  Bytes image = patternImage(6144, 5);
  // 0x17FC is 6144 - 4, the vector's place at the top of the third bank. Low byte 0x21 and high
  // byte 0xF4 give the start address 0xF421.
  image[0x17FC] = 0x21;
  image[0x17FD] = 0xF4;
  image[0x7FD] = 0xF0;  // a 2K image's vector byte; not looked at here
  Load plain = model::bareImageLoad(image);
  EXPECT_EQ(plain.start, 0xF421);
  // The last page is page 7 of bank 2, 4 * 7 + 2 = 0x1E, and page 8 is the first of bank 1, 0x01.
  EXPECT_EQ(plain.records[23].pageBank, 0x1E);
  EXPECT_EQ(plain.records[8].pageBank, 0x01);
  struct Case {
    // An empty option leaves the choice to the image. The last row gives a bankswitch scheme for
    // the Cuttle Cart and expects the same load as without one.
    Target target;
    std::optional<uint8_t> control;
    std::optional<uint16_t> start;
    std::optional<SchemeId> scheme;
    uint8_t wantControl;
    uint16_t wantStart;
  };
  const Case cases[] = {
      {Target::Supercharger, {}, {}, {}, 0x1D, 0xF421},
      {Target::CuttleCart, {}, {}, {}, 0x1D, 0xF421},
      {Target::Supercharger, 0x42, {}, {}, 0x42, 0xF421},
      {Target::CuttleCart, 0x42, {}, {}, 0x42, 0xF421},
      {Target::Supercharger, {}, 0xABCD, {}, 0x1D, 0xABCD},
      {Target::CuttleCart, {}, {}, SchemeId::F8SC, 0x1D, 0xF421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.target == Target::Supercharger ? "s" : "c") << " control "
                                    << int(c.control.value_or(0)) << " start "
                                    << c.start.value_or(0) << " scheme " << c.scheme.has_value());
    TempDir d;
    d.write("r.bin", image);
    Settings s = rawOn(c.target);
    s.controlByte = c.control;
    s.startAddress = c.start;
    s.scheme = c.scheme;
    RunResult o = convertIn(d, s, {"r.bin"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    // Each case starts from a copy of the plain load and changes control byte and start address
    // only, so the 24 records must be the same in every row.
    Load want = plain;
    want.control = c.wantControl;
    want.start = c.wantStart;
    EXPECT_TRUE(sameBytes(d.read("r.wav"), model::rawFile({want})));
  }
}

TEST_F(SuperchargerRun, ram_image_report_names_supercharger) {
  settings.detail = 2;
  settings.target = Target::CuttleCart;
  Bytes image = patternImage(6144, 5);
  image[0x17FC] = 0x00;
  image[0x17FD] = 0xF8;
  dir.write("r.bin", image);
  // The target is the Cuttle Cart, yet the report must name the Supercharger type and show $1d.
  // The page count $18 is 24, the whole image, with no blank pages.
  EXPECT_EQ(convert({"r.bin"}), 0);
  EXPECT_NE(out.find("\n  Bankswitch type   = Supercharger\n  File size         = 6144 "
                     "  Start address     = $f800\n  Multi-Load byte   = $00    Page count "
                     "       = $18\n  Control-byte      = $1d    Blank pages       = $00\n"),
            std::string::npos)
      << out;
}

}  // namespace
