// Hints about an image that its size alone does not tell: the bank-switching
// scheme its code seems to use, and whether a 2K/4K game touches the
// Supercharger's control register.  Pure functions of the image bytes; the
// caller decides when to ask, and each shell words what they find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cart/schemes.h"
#include "format/load_format.h"

// A scheme the image's code points at, as a record that each shell words.
// The signature views a static table and stays valid for the whole run.
struct SchemeHint {
  SchemeId scheme;                     // the scheme the code points at
  SchemeId sentAs;                     // what the image goes as without it
  std::span<const uint8_t> signature;  // the bytes that gave the hint
  size_t offset;                       // where they first occur in the image
};

// Whether -b with the hinted scheme takes the image: a rule may point at a
// scheme of another size, whose code the image seems to hold.
constexpr bool hintedSchemeTakesImage(const SchemeHint& hint) {
  return schemeOf(hint.scheme).imageBytes == schemeOf(hint.sentAs).imageBytes;
}

// An absolute read or write of the Supercharger's control register (at
// address, or its mirror $1FF8) in a 2K or 4K image.
struct ControlRegisterHint {
  std::span<const uint8_t> signature;
  size_t offset;
  uint16_t address = supercharger::kControlRegister;
};

// The scheme a Cuttle Cart image's code suggests when it would go as
// sentAs, judged by a few typical instruction sequences; none when nothing
// fits, the image is not of sentAs's size, or sentAs has no rules (only
// 2K, F8, F6 and F4 have).
std::optional<SchemeHint> suggestCuttleCartScheme(std::span<const uint8_t> image, SchemeId sentAs);

// The first instruction, in a fixed order of opcodes, that addresses the
// Supercharger's control register; none for sizes it does not take.
std::optional<ControlRegisterHint> findControlRegisterAccess(std::span<const uint8_t> image);

// Upper-case hex pairs separated by single spaces, e.g. "8D E0 1F".
std::string hexBytes(std::span<const uint8_t> bytes);
