#include "cart/identify.h"

void identify(std::span<const uint8_t>, long, int&, parmFlags&, Console&) {}
