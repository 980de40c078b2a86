// An edge of a signal, and what the edge finder's stages hand each other.
#pragma once

#include <array>
#include <cstdint>

struct Edge {
  double time = 0;  // in samples of the input
  bool rising = false;
};

// How finely the signal is reconstructed.
inline constexpr unsigned kUpsampling = 4;

// An interval from one sample to the next where the curve may cross the
// midline: the distances from the midline of its points, from the first
// sample to the next one, both included, and the hysteresis there.
struct CurveInterval {
  uint64_t index = 0;  // of its first sample
  float hysteresis = 0;
  std::array<float, kUpsampling + 1> points{};
};
