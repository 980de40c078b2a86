// printf-style formatting into a std::string: the console texts are printf
// formats, and this keeps their widths and precisions exact.
#pragma once

#include <string>

std::string sformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
