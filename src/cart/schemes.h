// The bank-switching schemes that a Cuttle Cart load can set up.
//
// A 2600 cartridge larger than 4K shows the console one 4K window at a time
// and switches banks when the program touches hot-spot addresses; the
// schemes differ in those hot spots and in whether the cartridge carries
// extra RAM ("SC": Superchip).  The load header tells the Cuttle Cart which
// scheme to emulate through its control byte.  Each scheme is one row
// below; rows of one size stand together, and the first row of each size is
// what an image of that size gets unless something else is known.  The
// table is all there is: a header alone, so tonecheck can name the sizes
// without the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cart/known.h"
#include "format/load_format.h"

enum class SchemeId : uint8_t {
  k2K,
  CV,
  k4K,
  F8SC,
  F8,
  FE,
  k3F,
  E0,
  FANR,
  FA,
  F6SC,
  F6,
  E7,
  E7NR,
  F4SC,
  F4,
  MB
};

struct Scheme {
  SchemeId id;
  std::string_view name;
  size_t imageBytes;
  uint8_t controlByte;
  // The page holding the 6502 reset vector (start address) at offsets 0xFC
  // (low) and 0xFD (high): 3F and E0 keep their fixed bank at the top of the
  // image, E7 its fixed 2K slice at the top of 16K; every other scheme
  // starts in its first 4K bank.
  unsigned startPage;
  // Banks whose first 256 bytes a dump of the extra RAM fills with one value
  // (0 for schemes without extra RAM), and the scheme the image is when that
  // fill is missing.
  unsigned extraRamBanks;
  std::optional<SchemeId> withoutExtraRam;
  // Known images of the size that are this scheme.
  std::span<const KnownImage> knownImages;
};

// Pairs with and without extra RAM (F8SC/F8, FA/FANR, F6SC/F6, E7/E7NR,
// F4SC/F4, CV/2K) differ only in bit 0x20 of the control byte, set in the
// first of each pair.
// clang-format off
inline constexpr Scheme kSchemes[] = {
    {SchemeId::k2K,  "2K",   2048,  0xCA, 7,  0, {},           {}},
    {SchemeId::CV,   "CV",   2048,  0xEA, 7,  0, {},           kCommaVidImages},
    {SchemeId::k4K,  "4K",   4096,  0xC8, 15, 0, {},           {}},
    {SchemeId::F8SC, "F8SC", 8192,  0xE6, 15, 2, SchemeId::F8, {}},
    {SchemeId::F8,   "F8",   8192,  0xC6, 15, 0, {},           {}},
    {SchemeId::FE,   "FE",   8192,  0xCC, 15, 0, {},           kActivisionImages},
    {SchemeId::k3F,  "3F",   8192,  0xCE, 31, 0, {},           kTigervisionImages},
    {SchemeId::E0,   "E0",   8192,  0xC1, 31, 0, {},           kParkerBrosImages},
    {SchemeId::FANR, "FANR", 8192,  0xC0, 15, 0, {},           {}},
    {SchemeId::FA,   "FA",   12288, 0xE0, 15, 0, {},           {}},
    {SchemeId::F6SC, "F6SC", 16384, 0xE4, 15, 4, SchemeId::F6, kExtraRamImages},
    {SchemeId::F6,   "F6",   16384, 0xC4, 15, 0, {},           {}},
    {SchemeId::E7,   "E7",   16384, 0xE3, 63, 0, {},           kMNetworkImages},
    {SchemeId::E7NR, "E7NR", 16384, 0xC3, 63, 0, {},           {}},
    {SchemeId::F4SC, "F4SC", 32768, 0xE2, 15, 8, SchemeId::F4, {}},
    {SchemeId::F4,   "F4",   32768, 0xC2, 15, 0, {},           {}},
    {SchemeId::MB,   "MB",   65536, 0xC9, 15, 0, {},           {}},
};
// clang-format on

constexpr const Scheme& schemeOf(SchemeId id) { return kSchemes[static_cast<size_t>(id)]; }

namespace scheme_table {

constexpr bool rowsInOrder() {
  for (size_t i = 0; i < std::size(kSchemes); ++i)
    if (static_cast<size_t>(kSchemes[i].id) != i) return false;
  return true;
}
static_assert(rowsInOrder(), "each scheme's row stands at its id");

constexpr bool sizesAscending() {
  for (size_t i = 1; i < std::size(kSchemes); ++i)
    if (kSchemes[i].imageBytes < kSchemes[i - 1].imageBytes) return false;
  return true;
}
static_assert(sizesAscending(), "rows of one size stand together, smallest first");

// A row the load cannot carry: an image of part pages or more pages than
// the page count holds, a start page past its end, extra RAM in banks it
// does not have, or a form without extra RAM of another size.
constexpr bool rowFitsTheLoad(const Scheme& s) {
  if (s.imageBytes == 0 || s.imageBytes % load::kPageBytes != 0) return false;
  if (s.imageBytes / load::kPageBytes > static_cast<size_t>(load::kMaxPages)) return false;
  if ((s.startPage + 1) * load::kPageBytes > s.imageBytes) return false;
  if (s.extraRamBanks * size_t{4096} > s.imageBytes) return false;
  return !s.withoutExtraRam ||
         kSchemes[static_cast<size_t>(*s.withoutExtraRam)].imageBytes == s.imageBytes;
}

constexpr bool rowsFitTheLoad() {
  for (const Scheme& s : kSchemes)
    if (!rowFitsTheLoad(s)) return false;
  return true;
}
static_assert(rowsFitTheLoad(), "every row is a whole number of pages that one load carries");

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

constexpr size_t largestImage() {
  size_t largest = 0;
  for (const Scheme& s : kSchemes) largest = s.imageBytes > largest ? s.imageBytes : largest;
  return largest;
}

}  // namespace scheme_table

// The scheme of that name, in any case.
constexpr std::optional<SchemeId> schemeNamed(std::string_view name) {
  for (const Scheme& s : kSchemes)
    if (scheme_table::equalIgnoringCase(name, s.name)) return s.id;
  return std::nullopt;
}

// The first scheme of an image size, if any has it.
constexpr std::optional<SchemeId> defaultSchemeForSize(size_t imageBytes) {
  for (const Scheme& s : kSchemes)
    if (s.imageBytes == imageBytes) return s.id;
  return std::nullopt;
}

constexpr bool isCartridgeSize(size_t imageBytes) {
  return defaultSchemeForSize(imageBytes).has_value();
}

// The largest cartridge image; longer files are kept only to this length.
inline constexpr size_t kMaxImageBytes = scheme_table::largestImage();

// The cartridge sizes, smallest first, each once.
inline std::vector<size_t> cartridgeSizes() {
  std::vector<size_t> sizes;
  for (const Scheme& s : kSchemes)
    if (sizes.empty() || sizes.back() != s.imageBytes) sizes.push_back(s.imageBytes);
  return sizes;
}
