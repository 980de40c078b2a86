/*
 * Keeps each list of image CRCs beside an array of names that runs in step with it: the CRC at
 * index i belongs to the name at index i. Nothing else links the two, so a row is added, removed
 * or moved in both at once. The assertions at the end pass each pair to wellFormed, and a pair of
 * the wrong shape stops the build. They test shape alone: two names that have changed places still
 * pass.
 */
#include "cart/known.h"

#include "cart/crc.h"

namespace {

// The definitions are constant expressions, so their shape is checked while
// compiling.  Every list ends with the end marker, and every description but the last,
// empty one fits its row with room for a terminating NUL.
template <size_t N>
constexpr bool wellFormed(const std::array<uint32_t, N>& list,
                          const std::array<std::string_view, N>& desc, size_t width) {
  // Stops one short of the end, where the marker belongs: with N = 3 it tests rows 0 and 1.
  for (size_t i = 0; i + 1 < N; ++i) {
    // A marker among the rows would end the list early for a reader that stops at it. A name as
    // long as the width is refused too, since the NUL needs a place: "Video Life (CommaVid)" has
    // 21 characters, so its width must be at least 22.
    if (list[i] == kCrcListEnd || desc[i].empty() || desc[i].size() >= width) return false;
  }
  return list[N - 1] == kCrcListEnd && desc[N - 1].empty();
}

}  // namespace

// One known image a row: its CRC in the list, its name in the description.
// clang-format off
constexpr std::array<uint32_t, 3> BS_1 = {0x34AE2945, 0x266BD1B6, kCrcListEnd};
constexpr std::array<std::string_view, 3> BS_1_DESC = {
    "Magicard (CommaVid)",
    "Video Life (CommaVid)",
    "",
};

constexpr std::array<uint32_t, 25> BS_3 = {
    0x2843D776, 0x690ADA72, 0x525EE7E9, 0x95DA4070, 0x3216C1BB, 0xAE4114D8, 0x00E44527,
    0xF723B8A6, 0xE44C244E, 0xB8F2DCA6, 0xE77F6742, 0xCE09FCD4, 0xDD85F0E7, 0x8D372730,
    0xD9088807, 0x7EED7362, 0xC87FC312, 0xEF3EC01E, 0x84A101D4, 0x2FC06CB0, 0xAB50BF11,
    0x549A1B6B, 0x36910E4D, 0xB8BB2361, kCrcListEnd};
// A name left out here does not go unnoticed: the closing empty string moves up to index 23, the
// array fills index 24 with another, and wellFormed finds the empty one at 23.
constexpr std::array<std::string_view, 25> BS_3_DESC = {
    "Frogger II - Threedeep!",
    "Gyruss [b]",
    "Gyruss",
    "James Bond 007 [b]",
    "James Bond 007",
    "Montezuma's Revenge",
    "Mr. Do!'s Castle",
    "Popeye",
    "Q-bert's Qubes [a]",
    "Q-bert's Qubes",
    "Star Wars - Death Star Battle (Parker Bros)",
    "Star Wars - The Arcade Game (Parker Bros)",
    "Super Cobra [b]",
    "Super Cobra",
    "Tooth Protectors (DSD-Camelot)",
    "Tutankham",
    "Popeye_(vop)",
    "Super Cobra_(vop)",
    "Star Wars - Death Star Battle_(vop)",
    "Tutankham_(vop)",
    "Star Wars - The Arcade Game (proto)",
    "Star Wars - The Arcade Game (PAL)",
    "Frogger II - Threedeep! (PAL)",
    "Gyruss (PAL)",
    "",
};

constexpr std::array<uint32_t, 13> BS_4 = {
    0x584F6777, 0x8D70FA42, 0x8BEB03D4, 0x33F2856F, 0xF859122E, 0x281A1CA1, 0x350C63BA,
    0x728B941C, 0x13BF2DA3, 0x7CE5312E, 0x40706361, 0x2C34898F, kCrcListEnd};
constexpr std::array<std::string_view, 13> BS_4_DESC = {
    "Espial [b]",
    "Espial",
    "Miner 2049er [b1]",
    "Miner 2049er [b2]",
    "Miner 2049er Vol. 2 [b1]",
    "Miner 2049er Vol. 2 [b2]",
    "Miner 2049er Vol. 2",
    "Miner 2049er",
    "Polaris [b]",
    "Polaris",
    "River Patrol (Tigervision)",
    "Springer",
    "",
};

constexpr std::array<uint32_t, 6> BS_5 = {0x7D23E780, 0xA51C0236, 0xD8ECF576,
                                           0x0E8757B0, 0x94E8DF6B, kCrcListEnd};
constexpr std::array<std::string_view, 6> BS_5_DESC = {
    "Decathlon",
    "Robot Tank",
    "Decathlon (PAL)",
    "Robot Tank (PAL)",
    "Space Shuttle (PAL)",
    "",
};

constexpr std::array<uint32_t, 4> BS_6 = {0xA972C32B, 0x66CDB94B, 0xBD75D92B, kCrcListEnd};
constexpr std::array<std::string_view, 4> BS_6_DESC = {
    "Dig Dug.bin",
    "Off the Wall [o]",
    "Off the Wall",
    "",
};

constexpr std::array<uint32_t, 5> BS_7 = {0x8EED6B02, 0xD523E776, 0x24C35820, 0x5C161FE4,
                                           kCrcListEnd};
constexpr std::array<std::string_view, 5> BS_7_DESC = {
    "Bump n Jump [b].bin",
    "Bump n Jump.bin",
    "Burgertime.bin",
    "Masters of the Universe - The Power of He-Man",
    "",
};
// clang-format on

static_assert(wellFormed(BS_1, BS_1_DESC, kBS_1_DescWidth));
static_assert(wellFormed(BS_3, BS_3_DESC, kBS_3_DescWidth));
static_assert(wellFormed(BS_4, BS_4_DESC, kBS_4_DescWidth));
static_assert(wellFormed(BS_5, BS_5_DESC, kBS_5_DescWidth));
static_assert(wellFormed(BS_6, BS_6_DESC, kBS_6_DescWidth));
// The longest name here has 45 characters, so a width below 46 fails.
static_assert(wellFormed(BS_7, BS_7_DESC, kBS_7_DescWidth));
