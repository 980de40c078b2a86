// Known cartridge images whose scheme neither the image size nor the
// extra-RAM fill can tell, each named by the CRC of the whole image.
#pragma once

#include <cstdint>
#include <string_view>

struct KnownImage {
  uint32_t crc;
  std::string_view name;
};

// clang-format off
// 2K images that are CV (CommaVid)
inline constexpr KnownImage kCommaVidImages[] = {
    {0x34AE2945, "Magicard (CommaVid)"},
    {0x266BD1B6, "Video Life (CommaVid)"},
};

// 8K images that are E0 (Parker Bros)
inline constexpr KnownImage kParkerBrosImages[] = {
    {0x2843D776, "Frogger II - Threedeep!"},
    {0x690ADA72, "Gyruss [b]"},
    {0x525EE7E9, "Gyruss"},
    {0x95DA4070, "James Bond 007 [b]"},
    {0x3216C1BB, "James Bond 007"},
    {0xAE4114D8, "Montezuma's Revenge"},
    {0x00E44527, "Mr. Do!'s Castle"},
    {0xF723B8A6, "Popeye"},
    {0xE44C244E, "Q-bert's Qubes [a]"},
    {0xB8F2DCA6, "Q-bert's Qubes"},
    {0xE77F6742, "Star Wars - Death Star Battle (Parker Bros)"},
    {0xCE09FCD4, "Star Wars - The Arcade Game (Parker Bros)"},
    {0xDD85F0E7, "Super Cobra [b]"},
    {0x8D372730, "Super Cobra"},
    {0xD9088807, "Tooth Protectors (DSD-Camelot)"},
    {0x7EED7362, "Tutankham"},
    {0xC87FC312, "Popeye_(vop)"},
    {0xEF3EC01E, "Super Cobra_(vop)"},
    {0x84A101D4, "Star Wars - Death Star Battle_(vop)"},
    {0x2FC06CB0, "Tutankham_(vop)"},
    {0xAB50BF11, "Star Wars - The Arcade Game (proto)"},
    {0x549A1B6B, "Star Wars - The Arcade Game (PAL)"},
    {0x36910E4D, "Frogger II - Threedeep! (PAL)"},
    {0xB8BB2361, "Gyruss (PAL)"},
};

// 8K images that are 3F (Tigervision)
inline constexpr KnownImage kTigervisionImages[] = {
    {0x584F6777, "Espial [b]"},
    {0x8D70FA42, "Espial"},
    {0x8BEB03D4, "Miner 2049er [b1]"},
    {0x33F2856F, "Miner 2049er [b2]"},
    {0xF859122E, "Miner 2049er Vol. 2 [b1]"},
    {0x281A1CA1, "Miner 2049er Vol. 2 [b2]"},
    {0x350C63BA, "Miner 2049er Vol. 2"},
    {0x728B941C, "Miner 2049er"},
    {0x13BF2DA3, "Polaris [b]"},
    {0x7CE5312E, "Polaris"},
    {0x40706361, "River Patrol (Tigervision)"},
    {0x2C34898F, "Springer"},
};

// 8K images that are FE (Activision)
inline constexpr KnownImage kActivisionImages[] = {
    {0x7D23E780, "Decathlon"},
    {0xA51C0236, "Robot Tank"},
    {0xD8ECF576, "Decathlon (PAL)"},
    {0x0E8757B0, "Robot Tank (PAL)"},
    {0x94E8DF6B, "Space Shuttle (PAL)"},
};

// 16K images that are F6SC although their first pages are not a RAM fill
inline constexpr KnownImage kExtraRamImages[] = {
    {0xA972C32B, "Dig Dug.bin"},
    {0x66CDB94B, "Off the Wall [o]"},
    {0xBD75D92B, "Off the Wall"},
};

// 16K images that are E7 (M Network)
inline constexpr KnownImage kMNetworkImages[] = {
    {0x8EED6B02, "Bump n Jump [b].bin"},
    {0xD523E776, "Bump n Jump.bin"},
    {0x24C35820, "Burgertime.bin"},
    {0x5C161FE4, "Masters of the Universe - The Power of He-Man"},
};
// clang-format on
