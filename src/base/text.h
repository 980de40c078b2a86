// printf-style formatting into a std::string: the console texts are printf
// formats, and this keeps their widths and precisions exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/printf_check.h"

std::string sformat(const char* format, ...) PRINTF_FORMAT(1, 2);

// A file name as the console shows it: control characters (0x00-0x1F,
// 0x7F) and bytes that are no part of valid UTF-8 as "\xHH", so that no
// name can move the cursor, clear the screen or retitle the terminal.  The
// name on disk is not changed.
std::string shownName(const std::string& name);

// Times as "m:ss.s", rounded half up to tenths before minutes are split
// off (59.96 s is 1:00.0); what lies before the start is 0:00.0.  From a
// count of tenths, from seconds, and from frames at a rate (in whole
// numbers, exactly).
std::string clockTimeFromTenths(long long tenths);
std::string clockTime(double seconds);
std::string minutesAndSeconds(uint64_t frames, int rate);
// Whole seconds as "m:ss", for a player's clock.
std::string clockTimeFromSeconds(long long seconds);

// Numbers as a list in words: "1, 2 or 3".
std::string listedNumbers(std::span<const size_t> numbers, const char* lastJoin = " or ");
