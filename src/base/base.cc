/*
 * Ends runs and formats text for messages. Both ways of ending a run throw RunEnd, so the stack
 * unwinds and destructors still run on the way to whoever catches it. The formatting helpers share
 * sformat, and the clock functions that show tenths all finish in clockTimeFromTenths.
 */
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
  // The measuring call uses up its argument list, so it gets the copy and the real call keeps the
  // original.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    // vsnprintf also writes a terminating NUL; the extra byte makes room for it and is cut off
    // again below.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return text;
}

namespace {

// The length of the valid UTF-8 sequence that starts at text[at], or 0.
size_t utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  const uint8_t second = length > 1 ? byte(at + 1) : 0;
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

}  // namespace

std::string shownName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const uint8_t c = static_cast<uint8_t>(name[at]);
    const size_t length = utf8Length(name, at);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      shown += sformat("\\x%02X", c);
      // Only one byte is skipped, so a valid character right after a bad byte is still shown: "a",
      // 0xFF, "b" becomes a\xFFb.
      ++at;
    } else {
      shown.append(name, at, length);
      at += length;
    }
  }
  return shown;
}

std::string clockTimeFromTenths(long long tenths) {
  if (tenths < 0) tenths = 0;
  return sformat("%lld:%04.1f", tenths / 600, static_cast<double>(tenths % 600) / 10.0);
}

std::string clockTime(double seconds) {
  // Written as a negation so that NaN also becomes zero.
  if (!(seconds > 0)) seconds = 0;
  // Rounding to tenths comes before the split into minutes, so 59.96 seconds gives 600 tenths and
  // shows as 1:00.0, not 0:60.0.
  return clockTimeFromTenths(static_cast<long long>(std::floor(seconds * 10 + 0.5)));
}

std::string minutesAndSeconds(uint64_t frames, int rate) {
  // Rounds to the nearest tenth in integers: 66150 frames at 44100 Hz give 1367100 / 88200 = 15,
  // shown as 0:01.5. The rate must not be zero.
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
    // With " or " as lastJoin, 1, 2 and 3 become "1, 2 or 3"; a single number gets no join.
    if (i > 0) text += i + 1 == numbers.size() ? lastJoin : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}
