/*
 * Turns option text into numbers, accepting it only when the whole of it has the expected form; a
 * leftover character gives nullopt. The two decimal readers step over a sign first and then walk
 * the digits, while the hexadecimal one takes no sign. None of the three accepts leading blanks,
 * so text that may have them goes through afterSpace first.
 */
#include "cli/values.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t skipSign(std::string_view t) { return !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view afterSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  return text.substr(i);
}

std::optional<long long> wholeDecimal(std::string_view t) {
  size_t pos = skipSign(t);
  if (pos == t.size()) return std::nullopt;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (; pos < t.size(); ++pos) {
    if (!isDigit(t[pos])) return std::nullopt;
    int d = t[pos] - '0';
    // Tests before multiplying, so nothing overflows. After 922337203685477580 a 7 still fits and
    // gives exactly kMax, but an 8 clamps. Once clamped, the value stays at kMax while later
    // characters are still checked.
    value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
  }
  return t[0] == '-' ? -value : value;
}

std::optional<float> wholeFraction(std::string_view t) {
  size_t pos = skipSign(t);
  size_t digits = 0;
  while (pos < t.size() && isDigit(t[pos])) ++pos, ++digits;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    while (pos < t.size() && isDigit(t[pos])) ++pos, ++digits;
  }
  // Digits on both sides of the point count together, so ".5" and "5." pass but "." does not.
  if (digits == 0) return std::nullopt;
  if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
    ++pos;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
    size_t start = pos;
    while (pos < t.size() && isDigit(t[pos])) ++pos;
    if (pos == start) return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  // Plain decimal syntax only, which strtof rounds correctly.
  return std::strtof(std::string(t).c_str(), nullptr);
}

std::optional<unsigned> hexDigits(std::string_view t, size_t digits) {
  if (t.size() != digits) return std::nullopt;
  unsigned value = 0;
  for (char c : t) {
    int d = hexValue(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(d);
  }
  return value;
}
