// Several schemes share one image size, and the size alone gives the first
// of them.  Two looks at the content choose among the rest.
//
// A Superchip ("SC") cartridge maps 128 bytes of RAM over the first 256
// bytes of every 4K bank: the write port, then the read port.  A dump of
// such a cartridge holds no code there, only one fill value, so an image
// whose first 256 bytes of some bank differ from its first byte has no
// extra RAM.  Schemes that leave no such trace (CommaVid, Parker Bros E0,
// Tigervision 3F, Activision FE, M Network E7) are known by the CRC of
// the whole image.
#include "cart/identify.h"

#include "cart/crc.h"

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

bool sizeHasKnownImages(size_t imageBytes) {
  for (const Scheme& s : kSchemes)
    if (s.imageBytes == imageBytes && !s.knownImages.empty()) return true;
  return false;
}

}  // namespace

Identification identify(std::span<const uint8_t> image, SchemeId startingScheme, bool named) {
  const Scheme& first = schemeOf(startingScheme);
  Identification id{startingScheme, named ? SchemeSource::Named : SchemeSource::ImageSize};
  id.needsBlankPages = startingScheme == SchemeId::MB;
  if (named) return id;

  if (first.extraRamBanks > 0) {
    id.source = SchemeSource::ExtraRamFill;
    if (!extraRamFill(image, first.extraRamBanks)) id.scheme = *first.withoutExtraRam;
  }
  if (!sizeHasKnownImages(image.size())) return id;
  id.crc = imageCrc(image);
  for (const Scheme& s : kSchemes) {
    if (s.imageBytes != image.size()) continue;
    for (const KnownImage& k : s.knownImages) {
      if (k.crc != id.crc) continue;
      id.scheme = s.id;
      id.source = SchemeSource::KnownImage;
      id.known = &k;
    }
  }
  return id;
}
