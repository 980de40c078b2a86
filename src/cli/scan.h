// Reading option values the way a formatted scan with a field width reads
// them: white space skipped first (except for one character), then the
// longest beginning of the text that forms a value of the wanted kind,
// within the width.  This stands in for the C library's scanf family, whose
// corner cases (numbers out of range, "inf", hexadecimal floats) differ
// between libraries; here they are fixed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class ScanResult {
  value,    // a value was formed and stored
  noValue,  // something follows, but no value could be formed: nothing stored
  missing,  // nothing but white space: nothing stored
};

// No width limit.
inline constexpr size_t kAnyWidth = 0;

// The value of c as a digit of base (up to 16), or -1.
int digitValue(char c, int base);

// "%d": a decimal integer with an optional sign.  A value beyond the range
// of an int is stored as the nearest int, so range checks reject it.
ScanResult scanDecimal(std::string_view text, size_t width, int& value);
// "%x": hexadecimal digits after an optional sign and "0x"; the sign and the
// prefix count toward the width.
ScanResult scanHex(std::string_view text, size_t width, int& value);
// "%i": a leading "0x" selects hexadecimal, a leading "0" octal, anything
// else decimal; an optional sign comes first.
ScanResult scanInteger(std::string_view text, size_t width, int& value);
// "%f" into a single-precision float: optional sign, digits with an
// optional fraction, optional exponent.  Decimal only: "inf", "nan" and
// hexadecimal forms are not read as such.
ScanResult scanFloat(std::string_view text, float& value);
// "%c": the first character, white space included.
ScanResult scanChar(std::string_view text, char& value);
// The whole rest of the text after leading white space.
ScanResult scanRest(std::string_view text, std::string& value);
