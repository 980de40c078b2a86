// Several schemes share one image size, and the size alone gives the first
// of them.  Two looks at the content choose among the rest.
//
// A Superchip ("SC") cartridge maps 128 bytes of RAM over the first 256
// bytes of every 4K bank: the write port, then the read port.  A dump of
// such a cartridge holds no code there, only one fill value, so an image
// whose first 256 bytes of some bank differ from its first byte has no
// extra RAM.  Schemes that leave no such trace (CommaVid, Parker Bros E0,
// Tigervision 3F, Activision FE, M Network E7) are known by the CRC of
// the whole image.  A 64K image (MB) switches banks over its whole range,
// so its blank pages must be loaded too.
#include "cart/identify.h"

#include <ostream>

#include "cart/crc.h"
#include "cart/known.h"
#include "cart/schemes.h"

namespace {

constexpr size_t kBankBytes = 4096;
constexpr size_t kExtraRamBytes = 256;  // write and read ports of the Superchip RAM

// Whether the first 256 bytes of each of the first banks all equal the
// image's first byte.
bool extraRamFill(std::span<const uint8_t> image, size_t banks) {
  if (image.size() < banks * kBankBytes) return false;
  for (size_t b = 0; b < banks; ++b) {
    for (size_t j = 0; j < kExtraRamBytes; ++j) {
      if (image[b * kBankBytes + j] != image[0]) return false;
    }
  }
  return true;
}

// A known image from list takes scheme, and its description is noted.
template <size_t N>
void lookUp(const std::array<uint32_t, N>& list, const std::array<std::string_view, N>& desc,
            int scheme, int& bankSwitchMode, const parmFlags& parms, Console& con) {
  int i = Lookup(list);
  if (i < 0) return;
  bankSwitchMode = scheme;
  if (parms.dflag > 0) con.out << "- " << desc[static_cast<size_t>(i)];
}

}  // namespace

void identify(std::span<const uint8_t> image, long fsize, int& bankSwitchMode, parmFlags& parms,
              Console& con) {
  // Only the sizes that have lists of known images need the CRC.
  if (fsize == 2048 || fsize == 8192 || fsize == 16384) imageCrc(image);
  // A scheme named by the user overrules what the content suggests.  The
  // size scan has put it in place; a value it did not take (none of the
  // table's rows) names nothing.
  bool detect = parms.bankSwitchMode < 0 || parms.bankSwitchMode != bankSwitchMode;

  switch (fsize) {
    case 2048:
      if (detect) lookUp(BS_1, BS_1_DESC, scheme::kCV, bankSwitchMode, parms, con);
      break;
    case 8192:
      if (!detect) break;
      if (!extraRamFill(image, 2)) bankSwitchMode = scheme::kF8;
      lookUp(BS_3, BS_3_DESC, scheme::kE0, bankSwitchMode, parms, con);
      lookUp(BS_4, BS_4_DESC, scheme::k3F, bankSwitchMode, parms, con);
      lookUp(BS_5, BS_5_DESC, scheme::kFE, bankSwitchMode, parms, con);
      break;
    case 16384:
      if (!detect) break;
      if (!extraRamFill(image, 4)) bankSwitchMode = scheme::kF6;
      lookUp(BS_6, BS_6_DESC, scheme::kF6SC, bankSwitchMode, parms, con);
      lookUp(BS_7, BS_7_DESC, scheme::kE7, bankSwitchMode, parms, con);
      break;
    case 32768:
      if (detect && !extraRamFill(image, 8)) bankSwitchMode = scheme::kF4;
      break;
    case 65536:
      if (bankSwitchMode == scheme::kMB) {
        parms.pflag = 1;
        con.out << "Forcing blank pages to be transferred for\n";
        con.out << "bankswitch mode MB\n";
      }
      break;
    default:
      break;
  }
}
