// The known-image lists, checked once against a copy written out here, so
// that a mistyped CRC or name in either shows.  Other tests iterate the
// lists themselves.
#include "cart/known.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cart/schemes.h"

namespace {

// The scheme is held as its name, not as a SchemeId, so that a row here and a row of kSchemes give
// the same text in line().
struct Known {
  const char* scheme;
  uint32_t crc;
  const char* name;
};

// In list order, each list under the scheme whose row holds it.
const Known kCopy[] = {
    {"CV", 0x34AE2945, "Magicard (CommaVid)"},
    {"CV", 0x266BD1B6, "Video Life (CommaVid)"},
    {"FE", 0x7D23E780, "Decathlon"},
    {"FE", 0xA51C0236, "Robot Tank"},
    {"FE", 0xD8ECF576, "Decathlon (PAL)"},
    {"FE", 0x0E8757B0, "Robot Tank (PAL)"},
    {"FE", 0x94E8DF6B, "Space Shuttle (PAL)"},
    {"3F", 0x584F6777, "Espial [b]"},
    {"3F", 0x8D70FA42, "Espial"},
    {"3F", 0x8BEB03D4, "Miner 2049er [b1]"},
    {"3F", 0x33F2856F, "Miner 2049er [b2]"},
    {"3F", 0xF859122E, "Miner 2049er Vol. 2 [b1]"},
    {"3F", 0x281A1CA1, "Miner 2049er Vol. 2 [b2]"},
    {"3F", 0x350C63BA, "Miner 2049er Vol. 2"},
    {"3F", 0x728B941C, "Miner 2049er"},
    {"3F", 0x13BF2DA3, "Polaris [b]"},
    {"3F", 0x7CE5312E, "Polaris"},
    {"3F", 0x40706361, "River Patrol (Tigervision)"},
    {"3F", 0x2C34898F, "Springer"},
    {"E0", 0x2843D776, "Frogger II - Threedeep!"},
    {"E0", 0x690ADA72, "Gyruss [b]"},
    {"E0", 0x525EE7E9, "Gyruss"},
    {"E0", 0x95DA4070, "James Bond 007 [b]"},
    {"E0", 0x3216C1BB, "James Bond 007"},
    {"E0", 0xAE4114D8, "Montezuma's Revenge"},
    {"E0", 0x00E44527, "Mr. Do!'s Castle"},
    {"E0", 0xF723B8A6, "Popeye"},
    {"E0", 0xE44C244E, "Q-bert's Qubes [a]"},
    {"E0", 0xB8F2DCA6, "Q-bert's Qubes"},
    {"E0", 0xE77F6742, "Star Wars - Death Star Battle (Parker Bros)"},
    {"E0", 0xCE09FCD4, "Star Wars - The Arcade Game (Parker Bros)"},
    {"E0", 0xDD85F0E7, "Super Cobra [b]"},
    {"E0", 0x8D372730, "Super Cobra"},
    {"E0", 0xD9088807, "Tooth Protectors (DSD-Camelot)"},
    {"E0", 0x7EED7362, "Tutankham"},
    {"E0", 0xC87FC312, "Popeye_(vop)"},
    {"E0", 0xEF3EC01E, "Super Cobra_(vop)"},
    {"E0", 0x84A101D4, "Star Wars - Death Star Battle_(vop)"},
    {"E0", 0x2FC06CB0, "Tutankham_(vop)"},
    {"E0", 0xAB50BF11, "Star Wars - The Arcade Game (proto)"},
    {"E0", 0x549A1B6B, "Star Wars - The Arcade Game (PAL)"},
    {"E0", 0x36910E4D, "Frogger II - Threedeep! (PAL)"},
    {"E0", 0xB8BB2361, "Gyruss (PAL)"},
    {"F6SC", 0xA972C32B, "Dig Dug.bin"},
    {"F6SC", 0x66CDB94B, "Off the Wall [o]"},
    {"F6SC", 0xBD75D92B, "Off the Wall"},
    {"E7", 0x8EED6B02, "Bump n Jump [b].bin"},
    {"E7", 0xD523E776, "Bump n Jump.bin"},
    {"E7", 0x24C35820, "Burgertime.bin"},
    {"E7", 0x5C161FE4, "Masters of the Universe - The Power of He-Man"},
};

// Makes one string of a row, so that a failed comparison prints readable rows, such as "CV
// 34AE2945 Magicard (CommaVid)".
std::string line(const std::string& scheme, uint32_t crc, std::string_view name) {
  char buf[16];
  // Zero padding keeps every CRC at eight digits, as in 00E44527; with the NUL that takes 9 of the
  // 16 bytes.
  std::snprintf(buf, sizeof buf, "%08X", crc);
  return scheme + " " + buf + " " + std::string(name);
}

TEST(KnownImages, lists_hold_exactly_the_known_images_under_their_schemes) {
  std::vector<std::string> lists, copy;
  // Walks the rows in table order, which is why the copy runs CV, FE, 3F, E0, F6SC, E7. Schemes
  // with an empty list add nothing.
  for (const Scheme& s : kSchemes)
    for (const KnownImage& k : s.knownImages)
      lists.push_back(line(std::string(s.name), k.crc, k.name));
  for (const Known& k : kCopy) copy.push_back(line(k.scheme, k.crc, k.name));
  // Vectors compare element by element, so a missing, extra or moved row fails as surely as a
  // mistyped one.
  EXPECT_EQ(lists, copy);
}

// One CRC names one image: the lists of one size could not tell two apart.
TEST(KnownImages, no_crc_stands_twice) {
  // The set drops repeats while count does not, so the two part at the first CRC that stands
  // twice. Sizes are not kept apart: a CRC shared by a 2K and an 8K image fails too. Within one
  // size, identify() does not stop at a match, so the later row would win.
  std::set<uint32_t> seen;
  size_t count = 0;
  for (const Scheme& s : kSchemes)
    for (const KnownImage& k : s.knownImages) {
      seen.insert(k.crc);
      ++count;
    }
  // With 50 images, one repeated CRC would leave 49 in the set.
  EXPECT_EQ(seen.size(), count);
  // Without this, empty lists would pass, 0 being equal to 0.
  EXPECT_EQ(count, std::size(kCopy));
}

}  // namespace
