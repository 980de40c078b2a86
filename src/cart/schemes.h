// The bank-switching schemes that a Cuttle Cart load can set up.
//
// A 2600 cartridge larger than 4K shows the console one 4K window at a time
// and switches banks when the program touches hot-spot addresses; the
// schemes differ in those hot spots and in whether the cartridge carries
// extra RAM ("SC": Superchip).  The load header tells the Cuttle Cart which
// scheme to emulate through its control byte.  Each scheme is one row of
// four parallel tables; rows of one size stand together and the first row
// of each size is that size's default.
#pragma once

#include <array>
#include <string_view>

inline constexpr int kSchemeRows = 18;  // 17 schemes and an empty terminator

extern const std::array<std::string_view, kSchemeRows> bankSwitchList;
extern const std::array<unsigned, kSchemeRows> controlByteList;
extern const std::array<int, kSchemeRows> fileSizeList;
// The page holding the 6502 reset vector (start address) at offsets
// 0xFC (low) and 0xFD (high).
extern const std::array<int, kSchemeRows> startPageList;

// Scheme indices that identification sets.
namespace scheme {
inline constexpr int k2K = 0, kCV = 1, k4K = 2, kF8SC = 3, kF8 = 4, kFE = 5, k3F = 6, kE0 = 7,
                     kFANR = 8, kFA = 9, kF6SC = 10, kF6 = 11, kE7 = 12, kE7NR = 13, kF4SC = 14,
                     kF4 = 15, kMB = 16;
}

// Stores the index of the scheme named pBankSwitch (any case) in
// bankSwitchMode; ends the run with "Illegal bankswitch type!" when no
// scheme has that name.
void setBankSwitchMode(std::string_view pBankSwitch, int* bankSwitchMode);

struct SizeScan {
  int bankSwitchMode;
  int file_page_count;
};

// The scheme of a cartridge image by its size: the first scheme of that
// size, or the named one (userMode >= 0) when it fits.  Ends the run on
// standard error when the size is no scheme's or the named scheme's size
// differs.
SizeScan sizeScan(long fsize, int userMode);
