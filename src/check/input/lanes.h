// Four floats that the processor works on at once: the compiler's vector
// type, which GCC and Clang share, for the loops that run once a sample.
#pragma once

#ifdef __SSE__
#include <xmmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstring>

using Lanes = float __attribute__((vector_size(4 * sizeof(float))));

// What comparing two Lanes gives: all bits set in a lane where it holds.
using LaneMask = int __attribute__((vector_size(4 * sizeof(int))));

// The four floats from p on, in one load that need not be aligned.
inline Lanes lanesAt(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Lanes lanesOf(float v) { return Lanes{v, v, v, v}; }
// Without its sign bit.
inline Lanes magnitude(Lanes v) {
  return std::bit_cast<Lanes>(std::bit_cast<LaneMask>(v) & 0x7FFFFFFF);
}
inline Lanes smaller(Lanes a, Lanes b) { return a < b ? a : b; }
inline float total(Lanes v) { return (v[0] + v[1]) + (v[2] + v[3]); }
// One bit a lane, the first lane the lowest bit.
inline unsigned bitsOf(LaneMask m) {
#ifdef __SSE__
  return static_cast<unsigned>(_mm_movemask_ps(std::bit_cast<__m128>(m)));
#else
  return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}
