// The one way tonecheck stops early: input it cannot use (status 2).
#pragma once

#include <string>

struct Unusable {
  std::string message;
  bool showUsage = false;
};
