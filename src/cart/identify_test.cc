#include "cart/identify.h"

#include <gtest/gtest.h>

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

Identification identified(const Image& image) {
  return identify(image, *defaultSchemeForSize(image.size()), false);
}

// Every known image is found whether or not its first pages look like
// extra RAM: the CRC lists come after that test and win over it.
TEST(Identify, every_known_crc_sets_its_scheme) {
  for (const Scheme& s : kSchemes) {
    for (const KnownImage& k : s.knownImages) {
      for (bool fill : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.name << (fill ? " filled" : " patterned"));
        Image image = fill ? extraRamImage(s.imageBytes) : patterned(s.imageBytes);
        forgeCrc(image, kForgeAt, k.crc);
        Identification id = identified(image);
        EXPECT_EQ(id.scheme, s.id);
        EXPECT_EQ(id.source, SchemeSource::KnownImage);
        EXPECT_EQ(id.known, &k);
        EXPECT_EQ(id.crc, k.crc);
        EXPECT_FALSE(id.needsBlankPages);
      }
    }
  }
}

// A known CRC on an image of another size is not looked up.
TEST(Identify, known_crc_on_another_size_changes_nothing) {
  struct Case {
    size_t size;
    uint32_t crc;
    SchemeId expected;
  };
  for (Case c : {Case{4096, 0x34AE2945, SchemeId::k4K}, Case{12288, 0x2843D776, SchemeId::FA},
                 Case{2048, 0x2843D776, SchemeId::k2K}, Case{16384, 0x7D23E780, SchemeId::F6},
                 Case{8192, 0xA972C32B, SchemeId::F8}, Case{32768, 0x8EED6B02, SchemeId::F4}}) {
    SCOPED_TRACE(c.size);
    Image image = patterned(c.size);
    forgeCrc(image, kForgeAt, c.crc);
    Identification id = identified(image);
    EXPECT_EQ(id.scheme, c.expected);
    EXPECT_EQ(id.known, nullptr);
  }
}

TEST(Identify, images_of_zeros_match_no_list) {
  struct Case {
    size_t size;
    SchemeId scheme;
    SchemeSource source;
  };
  for (Case c : {Case{2048, SchemeId::k2K, SchemeSource::ImageSize},
                 Case{4096, SchemeId::k4K, SchemeSource::ImageSize},
                 Case{8192, SchemeId::F8SC, SchemeSource::ExtraRamFill},
                 Case{12288, SchemeId::FA, SchemeSource::ImageSize},
                 Case{16384, SchemeId::F6SC, SchemeSource::ExtraRamFill},
                 Case{32768, SchemeId::F4SC, SchemeSource::ExtraRamFill}}) {
    SCOPED_TRACE(c.size);
    Identification id = identified(Image(c.size, 0));
    EXPECT_EQ(id.scheme, c.scheme);
    EXPECT_EQ(id.source, c.source);
    EXPECT_EQ(id.crc, 0u);
    EXPECT_EQ(id.known, nullptr);
  }
}

// Only the first 256 bytes of the banks that the size has are compared,
// and always with the image's byte 0.
TEST(Identify, extra_ram_test_over_first_page_of_each_bank) {
  struct Case {
    size_t size;
    size_t differing;  // offset of the one byte that differs from byte 0; 0 = none
    SchemeId scheme;
  };
  const Case cases[] = {
      {8192, 0, SchemeId::F8SC},       {8192, 0x0001, SchemeId::F8},
      {8192, 0x00FF, SchemeId::F8},    {8192, 0x1000, SchemeId::F8},
      {8192, 0x10FF, SchemeId::F8},    {8192, 0x0100, SchemeId::F8SC},
      {8192, 0x0FFF, SchemeId::F8SC},  {8192, 0x1100, SchemeId::F8SC},
      {8192, 0x1FFF, SchemeId::F8SC},  {16384, 0, SchemeId::F6SC},
      {16384, 0x3000, SchemeId::F6},   {16384, 0x30FF, SchemeId::F6},
      {16384, 0x3100, SchemeId::F6SC}, {32768, 0, SchemeId::F4SC},
      {32768, 0x7080, SchemeId::F4},   {32768, 0x4000, SchemeId::F4},
      {32768, 0x7100, SchemeId::F4SC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " differing at " << std::hex << c.differing);
    Image image = extraRamImage(c.size, 0x00);
    if (c.differing) image[c.differing] ^= 0x01;
    Identification id = identified(image);
    EXPECT_EQ(id.scheme, c.scheme);
    EXPECT_EQ(id.source, SchemeSource::ExtraRamFill);
  }
}

TEST(Identify, extra_ram_reference_is_the_first_byte_of_the_image) {
  Image image = extraRamImage(16384, 0xFF);
  for (size_t j = 0; j < 256; ++j) image[j] = 0x00;  // each bank uniform on its own
  EXPECT_EQ(identified(image).scheme, SchemeId::F6);
}

TEST(Identify, mb_image_needs_its_blank_pages_named_or_not) {
  for (bool named : {false, true}) {
    Identification id = identify(patterned(65536), SchemeId::MB, named);
    EXPECT_EQ(id.scheme, SchemeId::MB);
    EXPECT_TRUE(id.needsBlankPages);
    EXPECT_EQ(id.source, named ? SchemeSource::Named : SchemeSource::ImageSize);
  }
}

// A scheme the user named is kept whatever the content says, with no note.
TEST(Identify, named_scheme_is_kept) {
  struct Case {
    SchemeId named;
    uint32_t crc;  // 0 = not forged
  };
  const Case cases[] = {
      {SchemeId::k2K, 0x34AE2945}, {SchemeId::F8SC, 0},          {SchemeId::F8SC, 0x2843D776},
      {SchemeId::E0, 0x584F6777},  {SchemeId::FANR, 0x7D23E780}, {SchemeId::E7NR, 0xA972C32B},
      {SchemeId::F6SC, 0},         {SchemeId::F6, 0x8EED6B02},   {SchemeId::F4SC, 0},
  };
  for (const Case& c : cases) {
    const Scheme& s = schemeOf(c.named);
    SCOPED_TRACE(s.name);
    Image image = patterned(s.imageBytes);
    if (c.crc) forgeCrc(image, kForgeAt, c.crc);
    Identification id = identify(image, c.named, true);
    EXPECT_EQ(id.scheme, c.named);
    EXPECT_EQ(id.source, SchemeSource::Named);
    EXPECT_EQ(id.known, nullptr);
  }
}

// Each call judges its own image: one image's CRC never leaks into the next.
TEST(Identify, each_image_is_judged_afresh) {
  Image known = patterned(2048);
  forgeCrc(known, kForgeAt, 0x266BD1B6);
  Image other = patterned(2048);
  EXPECT_EQ(identified(known).scheme, SchemeId::CV);
  EXPECT_EQ(identified(other).scheme, SchemeId::k2K);
  EXPECT_EQ(identified(other).crc, imageCrc(other));
  EXPECT_EQ(identified(known).scheme, SchemeId::CV);
}

}  // namespace
