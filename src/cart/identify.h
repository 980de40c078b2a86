// Telling apart the schemes that share an image size, by content and by
// the CRC of known images.
#pragma once

#include <cstdint>
#include <span>

#include "driver/settings.h"
#include "report/console.h"

// Runs identification for one image (the caller skips it when a control
// byte was given).  May replace bankSwitchMode with another scheme of the
// same size, raise parms.pflag for a 64K image, and print notes on con.out.
// A scheme the user named with -b (parms.bankSwitchMode >= 0) is kept.
void identify(std::span<const uint8_t> image, long fsize, int& bankSwitchMode, parmFlags& parms,
              Console& con);
