#include "cart/schemes.h"

#include <cctype>

#include "report/console.h"
#include "report/format.h"

// clang-format off
const std::array<std::string_view, kSchemeRows> bankSwitchList = {
    "2K", "CV", "4K",   "F8SC", "F8",   "FE", "3F",   "E0",   "FANR",
    "FA", "F6SC", "F6", "E7",   "E7NR", "F4SC", "F4", "MB", ""};

// Pairs with and without extra RAM (F8SC/F8, FA/FANR, F6SC/F6, E7/E7NR,
// F4SC/F4, CV/2K) differ only in bit 0x20, set in the first of each pair.
const std::array<unsigned, kSchemeRows> controlByteList = {
    0xCA, 0xEA, 0xC8, 0xE6, 0xC6, 0xCC, 0xCE, 0xC1, 0xC0,
    0xE0, 0xE4, 0xC4, 0xE3, 0xC3, 0xE2, 0xC2, 0xC9, 0};

const std::array<int, kSchemeRows> fileSizeList = {
    2048, 2048,  4096,  8192,  8192,  8192,  8192,  8192,  8192,
    12288, 16384, 16384, 16384, 16384, 32768, 32768, 65536, 0};

// 3F and E0 map their fixed bank at the top of the image, E7 its fixed 2K
// slice at the top of 16K; every other scheme starts in its first 4K bank.
const std::array<int, kSchemeRows> startPageList = {
    7, 7, 15, 15, 15, 15, 31, 31, 15, 15, 15, 15, 63, 63, 15, 15, 15, 0};
// clang-format on

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void setBankSwitchMode(std::string_view pBankSwitch, int* bankSwitchMode) {
  int row = 0;
  while (!bankSwitchList[row].empty() && !equalIgnoringCase(pBankSwitch, bankSwitchList[row]))
    ++row;
  if (controlByteList[row] == 0) fatal("Illegal bankswitch type!\n");
  *bankSwitchMode = row;
}

SizeScan sizeScan(long fsize, int userMode) {
  for (int row = 0; fileSizeList[row] != 0; ++row) {
    if (fsize != fileSizeList[row]) continue;
    int mode = row;
    if (userMode >= 0 && userMode < kSchemeRows - 1) {
      if (fileSizeList[userMode] != fsize) {
        fatalToStderr(sformat("Bankswitch scheme %s is not legal for a %dK ROM\n",
                              std::string(bankSwitchList[userMode]).c_str(),
                              static_cast<int>(fsize / 1024)));
      }
      mode = userMode;
    }
    return {mode, fileSizeList[mode] / 256};
  }
  fatalToStderr(
      "ERROR!  Source .bin file must be 2048, 4096, 6144, 8192, 8448, 12228, 16384, 32768, or "
      "65536 bytes\n");
}
