#include <cmath>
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

std::string clockTime(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  return clockTimeFromTenths(static_cast<long long>(std::floor(seconds * 10 + 0.5)));
}

std::string minutesAndSeconds(uint64_t frames, int rate) {
  uint64_t tenths = (frames * 20 + static_cast<uint64_t>(rate)) / (2 * static_cast<uint64_t>(rate));
  return clockTimeFromTenths(static_cast<long long>(tenths));
}

std::string clockTimeFromSeconds(long long seconds) {
  if (seconds < 0) seconds = 0;
  return sformat("%lld:%02lld", seconds / 60, seconds % 60);
}

std::string listedNumbers(std::span<const size_t> numbers, const char* lastJoin) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? lastJoin : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}
