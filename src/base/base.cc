#include <cstdarg>
#include <cstdio>
#include <utility>

#include "base/error.h"
#include "base/text.h"

void fail(std::string message) { throw RunEnd{1, std::move(message)}; }

void endRun(int status) { throw RunEnd{status, {}}; }

std::string sformat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return text;
}

std::string clockTimeFromTenths(long long tenths) {
  if (tenths < 0) tenths = 0;
  return sformat("%lld:%04.1f", tenths / 600, static_cast<double>(tenths % 600) / 10.0);
}
