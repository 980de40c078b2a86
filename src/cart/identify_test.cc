#include "cart/identify.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cart/crc.h"
#include "cart/forge_test.h"
#include "cart/schemes.h"

namespace {

using Image = std::vector<uint8_t>;

// Bytes that differ from their neighbours everywhere, so no 256-byte
// stretch of a bank is one fill value.
Image patterned(size_t size) {
  Image b(size);
  uint32_t x = 12345;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// The first 256 bytes of every 4K bank hold the image's first byte, as a
// dump of a cartridge with extra RAM does; the rest is patterned.
Image extraRamImage(size_t size, uint8_t fill = 0xFF) {
  Image b = patterned(size);
  for (size_t bank = 0; bank * 4096 < size; ++bank)
    for (size_t j = 0; j < 256; ++j) b[bank * 4096 + j] = fill;
  return b;
}

// Where the forged bytes go: outside every bank's first 256 bytes and
// clear of the reset vectors.
constexpr size_t kForgeAt = 0x400;

struct Result {
  int scheme;
  int pflag;
  std::string out;
};

Result identified(const Image& image, int scheme, int dflag = 1, int userMode = -1) {
  parmFlags parms;
  parms.dflag = dflag;
  parms.bankSwitchMode = userMode;
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  identify(image, static_cast<long>(image.size()), scheme, parms, con);
  EXPECT_EQ(err.str(), "");
  return {scheme, parms.pflag, out.str()};
}

// The scheme the size gives, as the driver's size scan hands it over.
int defaultScheme(size_t size) { return sizeScan(static_cast<long>(size), -1).bankSwitchMode; }

struct Known {
  size_t size;
  uint32_t crc;
  int scheme;
  const char* description;
};

const Known kKnown[] = {
    {2048, 0x34AE2945, scheme::kCV, "Magicard (CommaVid)"},
    {2048, 0x266BD1B6, scheme::kCV, "Video Life (CommaVid)"},
    {8192, 0x2843D776, scheme::kE0, "Frogger II - Threedeep!"},
    {8192, 0x690ADA72, scheme::kE0, "Gyruss [b]"},
    {8192, 0x525EE7E9, scheme::kE0, "Gyruss"},
    {8192, 0x95DA4070, scheme::kE0, "James Bond 007 [b]"},
    {8192, 0x3216C1BB, scheme::kE0, "James Bond 007"},
    {8192, 0xAE4114D8, scheme::kE0, "Montezuma's Revenge"},
    {8192, 0x00E44527, scheme::kE0, "Mr. Do!'s Castle"},
    {8192, 0xF723B8A6, scheme::kE0, "Popeye"},
    {8192, 0xE44C244E, scheme::kE0, "Q-bert's Qubes [a]"},
    {8192, 0xB8F2DCA6, scheme::kE0, "Q-bert's Qubes"},
    {8192, 0xE77F6742, scheme::kE0, "Star Wars - Death Star Battle (Parker Bros)"},
    {8192, 0xCE09FCD4, scheme::kE0, "Star Wars - The Arcade Game (Parker Bros)"},
    {8192, 0xDD85F0E7, scheme::kE0, "Super Cobra [b]"},
    {8192, 0x8D372730, scheme::kE0, "Super Cobra"},
    {8192, 0xD9088807, scheme::kE0, "Tooth Protectors (DSD-Camelot)"},
    {8192, 0x7EED7362, scheme::kE0, "Tutankham"},
    {8192, 0xC87FC312, scheme::kE0, "Popeye_(vop)"},
    {8192, 0xEF3EC01E, scheme::kE0, "Super Cobra_(vop)"},
    {8192, 0x84A101D4, scheme::kE0, "Star Wars - Death Star Battle_(vop)"},
    {8192, 0x2FC06CB0, scheme::kE0, "Tutankham_(vop)"},
    {8192, 0xAB50BF11, scheme::kE0, "Star Wars - The Arcade Game (proto)"},
    {8192, 0x549A1B6B, scheme::kE0, "Star Wars - The Arcade Game (PAL)"},
    {8192, 0x36910E4D, scheme::kE0, "Frogger II - Threedeep! (PAL)"},
    {8192, 0xB8BB2361, scheme::kE0, "Gyruss (PAL)"},
    {8192, 0x584F6777, scheme::k3F, "Espial [b]"},
    {8192, 0x8D70FA42, scheme::k3F, "Espial"},
    {8192, 0x8BEB03D4, scheme::k3F, "Miner 2049er [b1]"},
    {8192, 0x33F2856F, scheme::k3F, "Miner 2049er [b2]"},
    {8192, 0xF859122E, scheme::k3F, "Miner 2049er Vol. 2 [b1]"},
    {8192, 0x281A1CA1, scheme::k3F, "Miner 2049er Vol. 2 [b2]"},
    {8192, 0x350C63BA, scheme::k3F, "Miner 2049er Vol. 2"},
    {8192, 0x728B941C, scheme::k3F, "Miner 2049er"},
    {8192, 0x13BF2DA3, scheme::k3F, "Polaris [b]"},
    {8192, 0x7CE5312E, scheme::k3F, "Polaris"},
    {8192, 0x40706361, scheme::k3F, "River Patrol (Tigervision)"},
    {8192, 0x2C34898F, scheme::k3F, "Springer"},
    {8192, 0x7D23E780, scheme::kFE, "Decathlon"},
    {8192, 0xA51C0236, scheme::kFE, "Robot Tank"},
    {8192, 0xD8ECF576, scheme::kFE, "Decathlon (PAL)"},
    {8192, 0x0E8757B0, scheme::kFE, "Robot Tank (PAL)"},
    {8192, 0x94E8DF6B, scheme::kFE, "Space Shuttle (PAL)"},
    {16384, 0xA972C32B, scheme::kF6SC, "Dig Dug.bin"},
    {16384, 0x66CDB94B, scheme::kF6SC, "Off the Wall [o]"},
    {16384, 0xBD75D92B, scheme::kF6SC, "Off the Wall"},
    {16384, 0x8EED6B02, scheme::kE7, "Bump n Jump [b].bin"},
    {16384, 0xD523E776, scheme::kE7, "Bump n Jump.bin"},
    {16384, 0x24C35820, scheme::kE7, "Burgertime.bin"},
    {16384, 0x5C161FE4, scheme::kE7, "Masters of the Universe - The Power of He-Man"},
};

// Every known image is found whether or not its first pages look like
// extra RAM: the CRC lists come after that test and win over it.
TEST(Identify, every_known_crc_sets_its_scheme_and_notes_its_description) {
  for (const Known& k : kKnown) {
    for (bool fill : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << k.crc << (fill ? " filled" : " patterned"));
      Image image = fill ? extraRamImage(k.size) : patterned(k.size);
      forgeCrc(image, kForgeAt, k.crc);
      Result r = identified(image, defaultScheme(k.size));
      EXPECT_EQ(r.scheme, k.scheme);
      EXPECT_EQ(r.out, std::string("- ") + k.description);
      EXPECT_EQ(r.pflag, 0);
    }
  }
}

TEST(Identify, known_image_at_detail_level_zero_is_found_silently) {
  Image image = patterned(2048);
  forgeCrc(image, kForgeAt, 0x34AE2945);
  Result r = identified(image, scheme::k2K, 0);
  EXPECT_EQ(r.scheme, scheme::kCV);
  EXPECT_EQ(r.out, "");
}

// A known CRC on an image of another size is not looked up.
TEST(Identify, known_crc_on_another_size_changes_nothing) {
  struct Case {
    size_t size;
    uint32_t crc;
  };
  for (Case c : {Case{4096, 0x34AE2945}, Case{12288, 0x2843D776}, Case{2048, 0x2843D776},
                 Case{16384, 0x7D23E780}, Case{8192, 0xA972C32B}, Case{32768, 0x8EED6B02},
                 Case{6144, 0x34AE2945}, Case{8448, 0x2843D776}, Case{32767, 0xA972C32B}}) {
    SCOPED_TRACE(c.size);
    Image image = patterned(c.size);
    forgeCrc(image, kForgeAt, c.crc);
    bool superchargerImage = c.size == 6144 || c.size == 8448 || c.size == 32767;
    int before = superchargerImage ? -1 : defaultScheme(c.size);
    Result r = identified(image, before);
    int expected = before;
    if (c.size == 8192) expected = scheme::kF8;
    if (c.size == 16384) expected = scheme::kF6;
    if (c.size == 32768) expected = scheme::kF4;
    EXPECT_EQ(r.scheme, expected);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Identify, images_of_zeros_match_no_list) {
  struct Case {
    size_t size;
    int scheme;
  };
  for (Case c : {Case{2048, scheme::k2K}, Case{4096, scheme::k4K}, Case{8192, scheme::kF8SC},
                 Case{12288, scheme::kFA}, Case{16384, scheme::kF6SC},
                 Case{32768, scheme::kF4SC}}) {
    SCOPED_TRACE(c.size);
    Result r = identified(Image(c.size, 0), defaultScheme(c.size));
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_EQ(r.out, "");
  }
}

// Only the first 256 bytes of the banks that the size has are compared,
// and always with the image's byte 0.
TEST(Identify, extra_ram_test_over_first_page_of_each_bank) {
  struct Case {
    size_t size;
    size_t differing;  // offset of the one byte that differs from byte 0; 0 = none
    int scheme;
  };
  const Case cases[] = {
      {8192, 0, scheme::kF8SC},        {8192, 0x0001, scheme::kF8},
      {8192, 0x00FF, scheme::kF8},     {8192, 0x1000, scheme::kF8},
      {8192, 0x10FF, scheme::kF8},     {8192, 0x0100, scheme::kF8SC},
      {8192, 0x0FFF, scheme::kF8SC},   {8192, 0x1100, scheme::kF8SC},
      {8192, 0x1FFF, scheme::kF8SC},   {16384, 0, scheme::kF6SC},
      {16384, 0x3000, scheme::kF6},    {16384, 0x30FF, scheme::kF6},
      {16384, 0x3100, scheme::kF6SC},  {32768, 0, scheme::kF4SC},
      {32768, 0x7080, scheme::kF4},    {32768, 0x4000, scheme::kF4},
      {32768, 0x7100, scheme::kF4SC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " differing at " << std::hex << c.differing);
    Image image = extraRamImage(c.size, 0x00);
    if (c.differing) image[c.differing] ^= 0x01;
    Result r = identified(image, defaultScheme(c.size));
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Identify, extra_ram_reference_is_the_first_byte_of_the_image) {
  Image image = extraRamImage(16384, 0xFF);
  for (size_t j = 0; j < 256; ++j) image[j] = 0x00;  // each bank uniform on its own
  EXPECT_EQ(identified(image, scheme::kF6SC).scheme, scheme::kF6);
}

TEST(Identify, schemes_without_a_rule_are_left_alone) {
  EXPECT_EQ(identified(patterned(4096), scheme::k4K).scheme, scheme::k4K);
  EXPECT_EQ(identified(patterned(12288), scheme::kFA).scheme, scheme::kFA);
  EXPECT_EQ(identified(patterned(6144), -1).scheme, -1);
  EXPECT_EQ(identified(patterned(8448), -1).scheme, -1);
  EXPECT_EQ(identified(patterned(32767), -1).scheme, -1);
}

TEST(Identify, mb_image_forces_blank_pages_at_every_detail_level) {
  for (int dflag : {0, 1, 3}) {
    SCOPED_TRACE(dflag);
    Result r = identified(patterned(65536), scheme::kMB, dflag);
    EXPECT_EQ(r.scheme, scheme::kMB);
    EXPECT_EQ(r.pflag, 1);
    EXPECT_EQ(r.out, "Forcing blank pages to be transferred for\nbankswitch mode MB\n");
  }
}

// A scheme the user named is kept whatever the content says, and gets no
// note; a 64K image still forces its blank pages.
TEST(Identify, named_scheme_is_kept) {
  struct Case {
    size_t size;
    int named;
    uint32_t crc;  // 0 = not forged
  };
  const Case cases[] = {
      {2048, scheme::k2K, 0x34AE2945},  {8192, scheme::kF8SC, 0},
      {8192, scheme::kF8SC, 0x2843D776}, {8192, scheme::kE0, 0x584F6777},
      {8192, scheme::kFANR, 0x7D23E780}, {16384, scheme::kE7NR, 0xA972C32B},
      {16384, scheme::kF6SC, 0},         {16384, scheme::kF6, 0x8EED6B02},
      {32768, scheme::kF4SC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " named " << bankSwitchList[c.named]);
    Image image = patterned(c.size);
    if (c.crc) forgeCrc(image, kForgeAt, c.crc);
    Result r = identified(image, c.named, 1, c.named);
    EXPECT_EQ(r.scheme, c.named);
    EXPECT_EQ(r.out, "");
  }
  // A value that names no row leaves detection on, as it leaves the size
  // scan on the size's first scheme.
  EXPECT_EQ(identified(patterned(8192), scheme::kF8SC, 1, kSchemeRows - 1).scheme, scheme::kF8);
  EXPECT_EQ(identified(patterned(8192), scheme::kF8SC, 1, 1000).scheme, scheme::kF8);
  Result mb = identified(patterned(65536), scheme::kMB, 1, scheme::kMB);
  EXPECT_EQ(mb.pflag, 1);
  EXPECT_EQ(mb.out, "Forcing blank pages to be transferred for\nbankswitch mode MB\n");
}

// crc starts afresh for every image, so one image's CRC never leaks into
// the next.
TEST(Identify, crc_starts_afresh_for_each_image) {
  Image known = patterned(2048);
  forgeCrc(known, kForgeAt, 0x266BD1B6);
  Image other = patterned(2048);
  EXPECT_EQ(identified(known, scheme::k2K).scheme, scheme::kCV);
  EXPECT_EQ(crc, 0x266BD1B6u);
  crc = 0xDEADBEEF;
  EXPECT_EQ(identified(known, scheme::k2K).scheme, scheme::kCV);
  EXPECT_EQ(identified(other, scheme::k2K).scheme, scheme::k2K);
}

}  // namespace
