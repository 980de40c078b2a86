#include "cli/scan.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The field a conversion may read: the text after leading white space, cut
// to the width.  Empty means the value is missing.
std::string_view field(std::string_view text, size_t width) {
  size_t start = 0;
  while (start < text.size() && isSpace(text[start])) ++start;
  std::string_view rest = text.substr(start);
  if (width != kAnyWidth && rest.size() > width) rest = rest.substr(0, width);
  return rest;
}

// Reads digits of base from f at pos.  The magnitude stops growing once it
// is past every int, so no input can overflow it.
bool readDigits(std::string_view f, size_t pos, int base, int64_t& magnitude) {
  constexpr int64_t kPastInt = int64_t{INT_MAX} + 2;
  bool any = false;
  magnitude = 0;
  for (; pos < f.size(); ++pos) {
    int d = digitValue(f[pos], base);
    if (d < 0) break;
    any = true;
    if (magnitude < kPastInt) magnitude = magnitude * base + d;
  }
  return any;
}

int clampToInt(bool negative, int64_t magnitude) {
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Where the digits start after an optional sign, and whether it was "-".
size_t skipSign(std::string_view f, bool& negative) {
  negative = !f.empty() && f[0] == '-';
  return !f.empty() && (f[0] == '-' || f[0] == '+') ? 1 : 0;
}

// Whether f at pos holds "0x" followed by a hexadecimal digit; a "0x" with
// no digit after it reads as the number 0 and an ignored "x".
bool hexPrefix(std::string_view f, size_t pos) {
  return pos + 2 < f.size() && f[pos] == '0' && (f[pos + 1] == 'x' || f[pos + 1] == 'X') &&
         digitValue(f[pos + 2], 16) >= 0;
}

ScanResult scanBase(std::string_view text, size_t width, int base, int& value) {
  std::string_view f = field(text, width);
  if (f.empty()) return ScanResult::missing;
  bool negative = false;
  size_t pos = skipSign(f, negative);
  if (base == 0) {
    if (hexPrefix(f, pos)) {
      base = 16;
      pos += 2;
    } else if (pos < f.size() && f[pos] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && hexPrefix(f, pos)) {
    pos += 2;
  }
  int64_t magnitude = 0;
  if (!readDigits(f, pos, base, magnitude)) return ScanResult::noValue;
  value = clampToInt(negative, magnitude);
  return ScanResult::value;
}

}  // namespace

int digitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  return d < base ? d : -1;
}

ScanResult scanDecimal(std::string_view text, size_t width, int& value) {
  return scanBase(text, width, 10, value);
}

ScanResult scanHex(std::string_view text, size_t width, int& value) {
  return scanBase(text, width, 16, value);
}

ScanResult scanInteger(std::string_view text, size_t width, int& value) {
  return scanBase(text, width, 0, value);
}

ScanResult scanFloat(std::string_view text, float& value) {
  std::string_view f = field(text, kAnyWidth);
  if (f.empty()) return ScanResult::missing;
  bool negative = false;
  size_t pos = skipSign(f, negative);
  size_t digits = 0;
  while (pos < f.size() && isDecimalDigit(f[pos])) ++pos, ++digits;
  if (pos < f.size() && f[pos] == '.') {
    ++pos;
    while (pos < f.size() && isDecimalDigit(f[pos])) ++pos, ++digits;
  }
  if (digits == 0) return ScanResult::noValue;
  // An exponent counts only when it has a digit; "1e" reads as 1.
  if (pos < f.size() && (f[pos] == 'e' || f[pos] == 'E')) {
    size_t e = pos + 1;
    if (e < f.size() && (f[e] == '+' || f[e] == '-')) ++e;
    if (e < f.size() && isDecimalDigit(f[e])) {
      while (e < f.size() && isDecimalDigit(f[e])) ++e;
      pos = e;
    }
  }
  // The text now holds plain decimal syntax only, which strtof rounds
  // correctly to the nearest float (to infinity past the largest).
  std::string number(f.substr(0, pos));
  value = std::strtof(number.c_str(), nullptr);
  return ScanResult::value;
}

ScanResult scanChar(std::string_view text, char& value) {
  if (text.empty()) return ScanResult::missing;
  value = text[0];
  return ScanResult::value;
}

ScanResult scanRest(std::string_view text, std::string& value) {
  std::string_view f = field(text, kAnyWidth);
  if (f.empty()) return ScanResult::missing;
  value = std::string(f);
  return ScanResult::value;
}
