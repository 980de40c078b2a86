/*
 * Finds a scheme by name or by image size, scanning kSchemes from the top; the first row that fits
 * wins, and no fit gives nullopt.
 */
#include "cart/schemes.h"

#include <cctype>

namespace {

constexpr bool rowsInOrder() {
  for (size_t i = 0; i < std::size(kSchemes); ++i)
    if (static_cast<size_t>(kSchemes[i].id) != i) return false;
  return true;
}
static_assert(rowsInOrder(), "each scheme's row stands at its id");

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, which a plain char can hold.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::optional<SchemeId> schemeNamed(std::string_view name) {
  for (const Scheme& s : kSchemes)
    if (equalIgnoringCase(name, s.name)) return s.id;
  return std::nullopt;
}

std::optional<SchemeId> defaultSchemeForSize(size_t imageBytes) {
  // Row order decides: 8192 gives F8SC, not F8.
  for (const Scheme& s : kSchemes)
    if (s.imageBytes == imageBytes) return s.id;
  return std::nullopt;
}
