// Hints about an image that its size alone does not tell: the bank-switching
// scheme its code seems to use, and whether a 2K/4K game touches the
// Supercharger's control register.  Pure functions of the image bytes; the
// caller decides when to ask and what to print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A scheme the image's code points at.  The signature views a static table
// and stays valid for the whole run.
struct SchemeHint {
  std::string_view scheme;             // a scheme name as -b takes it, e.g. "E0"
  std::span<const uint8_t> signature;  // the bytes that gave the hint
  size_t offset;                       // where they first occur in the image
};

// An absolute read or write of $1FF8/$FFF8 in a 2K or 4K image.
struct ControlRegisterHint {
  std::span<const uint8_t> signature;
  size_t offset;
};

// The scheme a Cuttle Cart image's code suggests, judged by the image size
// and a few typical instruction sequences; none when nothing fits or the
// size has no rules (only 2K, 8K, 16K and 32K have).
std::optional<SchemeHint> suggestCuttleCartScheme(std::span<const uint8_t> image);

// The first instruction, in a fixed order of opcodes, that addresses the
// Supercharger's control register; none for sizes other than 2K and 4K.
std::optional<ControlRegisterHint> findControlRegisterAccess(std::span<const uint8_t> image);

// Upper-case hex pairs separated by single spaces, e.g. "8D E0 1F".
std::string hexBytes(std::span<const uint8_t> bytes);

// "Warning: <image> looks like scheme <hint> (bytes .. at offset 0x....);
// sent as <sent>: use -b<hint> if it does not run", ending in a newline.
std::string schemeHintWarning(std::string_view imageName, const SchemeHint& hint,
                              std::string_view sentScheme);

// "Warning: <image> touches $FFF8 (bytes .. at offset 0x....), the
// Supercharger's control register: the game may crash on it", ending in a
// newline.
std::string controlRegisterWarning(std::string_view imageName, const ControlRegisterHint& hint);
