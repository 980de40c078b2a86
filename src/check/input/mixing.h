// Two channels and their mean measured in one pass, four frames at a time:
// what a stereo file's blocks cost most of their reading in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "check/input/lanes.h"
#include "check/input/meter.h"

struct MixedStretch {
  Stretch left, right, mixed;
};

// The channels' peaks and whether they reach full scale, and their mean
// written to mixed, with its peaks and its sum: exactly what measurePeaks,
// measurePeaks and measure would find, lane for lane and in the same
// order, for any source of the samples.  four(i, left, right) gives frames
// i to i + 3 of each channel, one(i) frame i, as {left, right}.
template <typename Four, typename One>
MixedStretch measureMixedWith(std::span<float> mixed, Four four, One one) {
  MixedStretch r;
  const size_t n = mixed.size();
  if (n == 0) return r;
  using Pair = double __attribute__((vector_size(2 * sizeof(double))));
  const Lanes half = lanesOf(0.5f);
  const auto [l0, r0] = one(0);
  Lanes lowL = lanesOf(l0), highL = lowL;
  Lanes lowR = lanesOf(r0), highR = lowR;
  Lanes lowM = lanesOf((l0 + r0) * 0.5f), highM = lowM;
  Pair low{}, high{};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes a, b;
    four(i, a, b);
    lowL = a < lowL ? a : lowL;
    highL = a > highL ? a : highL;
    lowR = b < lowR ? b : lowR;
    highR = b > highR ? b : highR;
    const Lanes m = (a + b) * half;
    std::memcpy(mixed.data() + i, &m, sizeof m);
    lowM = m < lowM ? m : lowM;
    highM = m > highM ? m : highM;
    low += Pair{m[0], m[1]};
    high += Pair{m[2], m[3]};
  }
  auto peaksOf = [](Lanes lo, Lanes hi) {
    return Peaks{std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
                 std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
  };
  // A channel reaches full scale where one of its peaks does.
  auto atFullScale = [](Peaks p) { return p.peak() >= kFullScale; };
  r.left = {peaksOf(lowL, highL), 0, false};
  r.right = {peaksOf(lowR, highR), 0, false};
  r.mixed = {peaksOf(lowM, highM), (low[0] + low[1]) + (high[0] + high[1]), false};
  auto take = [](Stretch& t, float v) {
    t.peaks.lowest = std::min(t.peaks.lowest, v);
    t.peaks.highest = std::max(t.peaks.highest, v);
  };
  for (; i < n; ++i) {
    const auto [a, b] = one(i);
    take(r.left, a);
    take(r.right, b);
    mixed[i] = (a + b) * 0.5f;
    take(r.mixed, mixed[i]);
    r.mixed.sum += mixed[i];
  }
  r.left.full = atFullScale(r.left.peaks);
  r.right.full = atFullScale(r.right.peaks);
  return r;
}
