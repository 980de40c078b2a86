// The one way tonecheck stops early: input it cannot use ends the run
// with status 2 and says why on standard error.
#pragma once

#include <string>

#include "base/error.h"

inline constexpr int kCheckUnusable = 2;

[[noreturn]] inline void unusable(const std::string& why) {
  throw RunEnd{kCheckUnusable, "tonecheck: " + why + "\n"};
}
