// The sizes an image file may have, from the scheme table and the
// Supercharger's layout: what reading an image checks, and what tells a
// file given as audio that is an image instead.  Both tables are headers
// alone, so the input stage can ask without the comparison of images.
#pragma once

#include <cstddef>
#include <string>

#include "base/text.h"
#include "cart/schemes.h"
#include "format/load_format.h"

// Cartridge images of 2K to 64K, the Supercharger's 6144, 8448 and 32767
// bytes.
inline bool isImageSize(size_t bytes) {
  return isCartridgeSize(bytes) || supercharger::isImageSize(bytes);
}

// Why an image file of this size cannot be compared with a load, or
// nothing when it can.
inline std::string imageSizeProblem(size_t bytes) {
  if (bytes == 0) return "it is empty";
  if (isImageSize(bytes)) return "";
  return sformat(
      "its size, %zu bytes, is no image size (%s bytes for a cartridge, %s for the "
      "Supercharger)",
      bytes, listedNumbers(cartridgeSizes()).c_str(),
      listedNumbers(supercharger::kImageSizes).c_str());
}
