// Telling apart the schemes that share an image size, by content and by
// the CRC of known images.
#pragma once

#include <cstdint>
#include <span>

#include "cart/known.h"
#include "cart/schemes.h"

enum class SchemeSource {
  ImageSize,     // the first scheme of the image's size, nothing else said
  ExtraRamFill,  // the extra-RAM fill was looked for: kept, or the plain scheme
  KnownImage,    // the image's CRC is in a list of known images
  Named,         // the user named it
};

struct Identification {
  SchemeId scheme;
  SchemeSource source;
  const KnownImage* known = nullptr;  // set with SchemeSource::KnownImage
  uint32_t crc = 0;                   // the image's CRC, where a list needed it
  // A 64K (MB) image switches banks over its whole range, so its blank
  // pages must be loaded too.
  bool needsBlankPages = false;
};

// Identification of a cartridge image whose size has a scheme: startingScheme
// is the size's first scheme, or the scheme the user named (named true),
// which is kept.
Identification identify(std::span<const uint8_t> image, SchemeId startingScheme, bool named);
