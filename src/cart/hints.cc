// Why these hints exist.
//
// A bank-switching game switches banks by touching its scheme's hot-spot
// addresses, and it reaches them with a few typical absolute instructions:
// LDA, STA, BIT or NOP abs on the hot spot, written in one of its mirrors.
// Those three bytes are rare elsewhere, so the code often tells the scheme
// when the size alone leaves several open.  On the Supercharger, $FFF8 (and
// its mirror $1FF8) is the control register that reconfigures the RAM
// banking; a plain 2K or 4K game that reads or writes it pulls its own code
// out from under itself and crashes.
//
// Both are hints only.  Absence proves nothing (a game can reach a hot spot
// indirectly or through another mirror), and a data table can look like code.
#include "cart/hints.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// One instruction sequence, at most five bytes long.
struct Signature {
  std::array<uint8_t, 5> bytes{};
  size_t length = 0;

  constexpr Signature(std::initializer_list<uint8_t> list) {
    for (uint8_t b : list) bytes[length++] = b;  // a sixth byte fails to compile
  }
  std::span<const uint8_t> view() const { return {bytes.data(), length}; }
};

// Writes into the extra RAM's write port at $F400-$F7FF.
constexpr std::array<Signature, 2> kCvSignatures = {{
    {0x9D, 0xFF, 0xF3},  // STA $F3FF,X
    {0x99, 0x00, 0xF4},  // STA $F400,Y
}};

// Hot spots $1FE0-$1FF7 (slice selects) and their mirrors.
constexpr std::array<Signature, 8> kE0Signatures = {{
    {0x8D, 0xE0, 0x1F},
    {0x8D, 0xE0, 0x5F},
    {0x8D, 0xE9, 0xFF},
    {0x0C, 0xE0, 0x1F},
    {0xAD, 0xE0, 0x1F},
    {0xAD, 0xE9, 0xFF},
    {0xAD, 0xED, 0xFF},
    {0xAD, 0xF3, 0xBF},
}};

// STA $3F: the bank select in zero page.
constexpr std::array<Signature, 1> k3FSignatures = {{{0x85, 0x3F}}};

// Calls between the banks at $D000 and $F000; this scheme switches on the
// stack accesses of JSR and RTS.
constexpr std::array<Signature, 4> kFESignatures = {{
    {0x20, 0x00, 0xD0, 0xC6, 0xC5},
    {0x20, 0xC3, 0xF8, 0xA5, 0x82},
    {0xD0, 0xFB, 0x20, 0x73, 0xFE},
    {0x20, 0x00, 0xF0, 0x84, 0xD6},
}};

// STA $1FF9/$FFF9: the F8 scheme's second bank select.  An FE-looking image
// that writes it again and again is more likely an F8 one.
constexpr std::array<Signature, 2> kFEVetoes = {{
    {0x8D, 0xF9, 0x1F},
    {0x8D, 0xF9, 0xFF},
}};

// Hot spots $1FE0-$1FE7 (1K slices) in their mirrors.
constexpr std::array<Signature, 7> kE7Signatures = {{
    {0xAD, 0xE2, 0xFF},
    {0xAD, 0xE5, 0xFF},
    {0xAD, 0xE5, 0x1F},
    {0xAD, 0xE7, 0x1F},
    {0x0C, 0xE7, 0x1F},
    {0x8D, 0xE7, 0xFF},
    {0x8D, 0xE7, 0x1F},
}};

// LDA, LDX, LDY, BIT, NOP abs, then STA, STX, STY abs of $1FF8 and $FFF8.
constexpr std::array<Signature, 16> kControlRegisterSignatures = {{
    {0xAD, 0xF8, 0x1F},
    {0xAD, 0xF8, 0xFF},
    {0xAE, 0xF8, 0x1F},
    {0xAE, 0xF8, 0xFF},
    {0xAC, 0xF8, 0x1F},
    {0xAC, 0xF8, 0xFF},
    {0x2C, 0xF8, 0x1F},
    {0x2C, 0xF8, 0xFF},
    {0x0C, 0xF8, 0x1F},
    {0x0C, 0xF8, 0xFF},
    {0x8D, 0xF8, 0x1F},
    {0x8D, 0xF8, 0xFF},
    {0x8E, 0xF8, 0x1F},
    {0x8E, 0xF8, 0xFF},
    {0x8C, 0xF8, 0x1F},
    {0x8C, 0xF8, 0xFF},
}};

// A veto signature counts alone: it vetoes when it occurs this often.
constexpr size_t kVetoOccurrences = 2;

struct Rule {
  SchemeId sentAs;  // what an image of its size goes as without the hint
  SchemeId scheme;
  std::span<const Signature> signatures;
  size_t occurrences;  // how often one signature must occur
  std::span<const Signature> vetoes;
};

// Tried in this order; the first rule for the scheme an image goes as that
// holds names the scheme.  A 32K image that selects banks through $3F
// points at 3F, which has no 32K form.
constexpr std::array<Rule, 6> kRules = {{
    {SchemeId::k2K, SchemeId::CV, kCvSignatures, 1, {}},
    {SchemeId::F8, SchemeId::E0, kE0Signatures, 1, {}},
    {SchemeId::F8, SchemeId::k3F, k3FSignatures, 2, {}},
    {SchemeId::F8, SchemeId::FE, kFESignatures, 1, kFEVetoes},
    {SchemeId::F6, SchemeId::E7, kE7Signatures, 1, {}},
    {SchemeId::F4, SchemeId::k3F, k3FSignatures, 2, {}},
}};

struct Occurrences {
  size_t count = 0;
  size_t first = 0;
};

// Counts non-overlapping occurrences of pattern (each search resumes after
// the last byte of the previous match), stopping once limit are found.
Occurrences countUpTo(std::span<const uint8_t> image, std::span<const uint8_t> pattern,
                      size_t limit) {
  Occurrences found;
  auto from = image.begin();
  while (found.count < limit) {
    auto at = std::search(from, image.end(), pattern.begin(), pattern.end());
    if (at == image.end()) break;
    if (found.count == 0) found.first = static_cast<size_t>(at - image.begin());
    ++found.count;
    from = at + static_cast<std::ptrdiff_t>(pattern.size());
  }
  return found;
}

// The first signature, in list order, that occurs at least `occurrences`
// times, with the offset of its first occurrence.
std::optional<std::pair<const Signature*, size_t>> firstOccurring(
    std::span<const uint8_t> image, std::span<const Signature> signatures, size_t occurrences) {
  for (const Signature& signature : signatures) {
    Occurrences found = countUpTo(image, signature.view(), occurrences);
    if (found.count >= occurrences) return std::pair{&signature, found.first};
  }
  return std::nullopt;
}

bool vetoed(std::span<const uint8_t> image, std::span<const Signature> vetoes) {
  return std::any_of(vetoes.begin(), vetoes.end(), [&](const Signature& veto) {
    return countUpTo(image, veto.view(), kVetoOccurrences).count >= kVetoOccurrences;
  });
}

// value in upper-case hex, at least `digits` wide with leading zeros.
std::string hexNumber(size_t value, size_t digits) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

}  // namespace

std::optional<SchemeHint> suggestCuttleCartScheme(std::span<const uint8_t> image, SchemeId sentAs) {
  if (image.size() != schemeOf(sentAs).imageBytes) return std::nullopt;
  for (const Rule& rule : kRules) {
    if (rule.sentAs != sentAs) continue;
    auto match = firstOccurring(image, rule.signatures, rule.occurrences);
    if (!match || vetoed(image, rule.vetoes)) continue;
    return SchemeHint{rule.scheme, sentAs, match->first->view(), match->second};
  }
  return std::nullopt;
}

std::optional<ControlRegisterHint> findControlRegisterAccess(std::span<const uint8_t> image) {
  if (!supercharger::takesCartridgeSize(image.size())) return std::nullopt;
  auto match = firstOccurring(image, kControlRegisterSignatures, 1);
  if (!match) return std::nullopt;
  return ControlRegisterHint{match->first->view(), match->second};
}

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += hexNumber(b, 2);
  }
  return text;
}
