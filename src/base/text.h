// printf-style formatting into a std::string: the console texts are printf
// formats, and this keeps their widths and precisions exact.
#pragma once

#include <string>

std::string sformat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A time as "m:ss.s", from a count of tenths of a second (the callers round
// half up to tenths before the split, so 59.96 s is 1:00.0).
std::string clockTimeFromTenths(long long tenths);
