// A known image names its own scheme: the real tonebin sends an 8K image
// whose CRC is on the Parker Bros list as E0 and keeps quiet about the E0
// signature in its code, while the same image one byte away from that CRC
// is left at F8 with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "cart/crc.h"
#include "cart/forge_test.h"
#include "cart/known.h"
#include "support/e2e.h"

namespace {

constexpr size_t kSignatureAt = 0x0800;  // inside bank 0, past its first 256 bytes
constexpr size_t kForgeAt = 0x0400;
constexpr size_t kChangedAt = 0x1234;

// Bytes that can begin one of the scheme signatures tonebin looks for; a
// filler byte that is one of them could make a hint of its own.
bool beginsSignature(uint8_t b) {
  constexpr uint8_t kLeads[] = {0x0C, 0x20, 0x2C, 0x85, 0x8C, 0x8D, 0x8E,
                                0x99, 0x9D, 0xAC, 0xAD, 0xAE, 0xD0};
  return std::find(std::begin(kLeads), std::end(kLeads), b) != std::end(kLeads);
}

// 8K of varied bytes (so no bank's first 256 bytes look like extra-RAM
// fill) with STA $1FE0 as the only signature, forged to the CRC given.
Bytes e0LookingImage(uint32_t crc) {
  Bytes image(8192);
  uint32_t state = 0x1234567u;
  for (uint8_t& b : image) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
    if (beginsSignature(b)) b = 0xEA;
  }
  const uint8_t staE0[] = {0x8D, 0xE0, 0x1F};
  std::copy(std::begin(staE0), std::end(staE0), image.begin() + kSignatureAt);
  forgeCrc(image, kForgeAt, crc);
  for (size_t i = kForgeAt; i < kForgeAt + 4; ++i)
    if (beginsSignature(image[i]))
      ADD_FAILURE() << "forged byte " << hex({image[i]}) << " at " << i;
  return image;
}

bool isKnown(uint32_t crc) {
  return std::any_of(std::begin(kParkerBrosImages), std::end(kParkerBrosImages),
                     [crc](const KnownImage& k) { return k.crc == crc; });
}

TEST(KnownImageWarning, known_parker_bros_image_is_sent_as_e0_without_a_warning) {
  const KnownImage& known = kParkerBrosImages[0];
  Bytes image = e0LookingImage(known.crc);
  ASSERT_EQ(imageCrc(image), known.crc);

  TempDir dir;
  dir.write("game.bin", image);
  RunResult r = runTonebin({"game.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("- " + std::string(known.name)), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(KnownImageWarning, same_image_with_one_byte_changed_warns_of_e0) {
  const KnownImage& known = kParkerBrosImages[0];
  Bytes image = e0LookingImage(known.crc);
  image[kChangedAt] = image[kChangedAt] == 0x00 ? 0x01 : 0x00;
  ASSERT_FALSE(isKnown(imageCrc(image)));

  TempDir dir;
  dir.write("game.bin", image);
  RunResult r = runTonebin({"game.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(std::string(known.name)), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "Warning: game.bin looks like scheme E0 (bytes 8D E0 1F at offset 0x0800); sent as "
            "F8: use -bE0 if it does not run\n");
}

}  // namespace
