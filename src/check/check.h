// tonecheck: listens to a load file the way the device does and says
// whether every load in it would arrive.
//
//   tonecheck [OPTION...] FILE [IMAGE ...]
//
// Exit status 0 when every load decodes cleanly (and matches the images
// given), 1 when a fault was found, 2 when the input cannot be used.
#pragma once

#include <string>

#include "base/console.h"

inline constexpr int kCheckClean = 0;
inline constexpr int kCheckFault = 1;
inline constexpr int kCheckUnusable = 2;

extern const char* const tonecheckUsage;

int tonecheckMain(int argc, const char* const argv[], Console& con);
