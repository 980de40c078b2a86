// Reading option values: each must form from the whole text it is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The text after its leading white space.
std::string_view afterSpace(std::string_view text);

// An optional sign and decimal digits, nothing else.  A value beyond the
// range of long long stands as the nearest one, so range checks reject it.
std::optional<long long> wholeDecimal(std::string_view text);
// An optional sign, digits with an optional fraction, an optional exponent
// with digits, nothing else, as the nearest float (infinity past the
// largest).  "inf", "nan" and hexadecimal forms are not numbers here.
std::optional<float> wholeFraction(std::string_view text);
// Exactly digits hexadecimal digits, nothing else.
std::optional<unsigned> hexDigits(std::string_view text, size_t digits);
