// Four floats that the processor works on at once: the compiler's vector
// type, which GCC and Clang share, for the loops that run once a sample.
#pragma once

#include <cstddef>

using Lanes = float __attribute__((vector_size(4 * sizeof(float))));

// The four floats from p on.
inline Lanes lanesAt(const float* p) { return Lanes{p[0], p[1], p[2], p[3]}; }
