#include "check/signal.h"

#include <algorithm>
#include <cmath>

namespace {

// The midline follows the signal's mean over 5 ms: many bit periods at
// every speed, yet quick enough for the slow drift of a coupling capacitor.
constexpr unsigned kMidlineWindowDivisor = 200;
constexpr size_t kMinMidlineWindow = 16;
// Hysteresis as a share of the mean distance from the midline.
constexpr double kHysteresis = 0.25;

// Running means over a window centred on each sample, from the prefix sums
// of what is averaged: prefix[i] is the sum of the first i values.  Only
// the sums are kept, so a long recording costs two doubles a sample.
struct CentredMean {
  std::vector<double> prefix;
  size_t half;
  double at(size_t i) const {
    size_t n = prefix.size() - 1;
    size_t lo = i > half ? i - half : 0;
    size_t hi = std::min(n, i + half + 1);
    return (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
  }
};

// Periods a, b, c alternate: b stands clearly apart from a, on the other
// side of it from c, and c comes back close to a.
bool alternates(double a, double b, double c) {
  double step = b - a;
  if (std::abs(step) < 0.12 * std::max(a, b)) return false;
  if ((step > 0) == (c - b > 0)) return false;
  return std::abs(c - a) < 0.35 * std::abs(step);
}

}  // namespace

Crossings findCrossings(std::span<const float> samples, unsigned sampleRate) {
  size_t window = std::max<size_t>(kMinMidlineWindow, sampleRate / kMidlineWindowDivisor);
  CentredMean mean{std::vector<double>(samples.size() + 1, 0.0), window / 2};
  for (size_t i = 0; i < samples.size(); ++i) mean.prefix[i + 1] = mean.prefix[i] + samples[i];
  // The signal about its midline; then the mean distance from the midline,
  // in the same sums.
  std::vector<double> x(samples.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(samples[i]) - mean.at(i);
  for (size_t i = 0; i < x.size(); ++i) mean.prefix[i + 1] = mean.prefix[i] + std::abs(x[i]);
  const CentredMean& level = mean;

  Crossings c;
  enum { unknown, low, high } state = unknown;
  size_t lastBelow = 0, lastAbove = 0;  // last samples under and at or over the midline
  for (size_t n = 0; n < x.size(); ++n) {
    double h = kHysteresis * level.at(n);
    if (x[n] > h && state != high) {
      // The edge is the last midline crossing before the signal cleared the
      // hysteresis: between lastBelow and the sample after it.
      if (state == low) c.rising.push_back(lastBelow + x[lastBelow] / (x[lastBelow] - x[lastBelow + 1]));
      state = high;
    } else if (x[n] < -h && state != low) {
      if (state == high) c.falling.push_back(lastAbove + x[lastAbove] / (x[lastAbove] - x[lastAbove + 1]));
      state = low;
    }
    if (x[n] < 0)
      lastBelow = n;
    else
      lastAbove = n;
  }
  return c;
}

std::optional<Tone> findTone(std::span<const double> crossings, size_t from) {
  if (crossings.size() < 4) return std::nullopt;
  auto period = [&](size_t i) { return crossings[i + 1] - crossings[i]; };
  size_t periods = crossings.size() - 1;
  size_t runStart = from;
  for (size_t i = from; i + 2 < periods; ++i) {
    if (!alternates(period(i), period(i + 1), period(i + 2))) {
      runStart = i + 1;
      continue;
    }
    if (i + 3 - runStart < kMinTonePeriods) continue;
    // A tone: follow it to its end, then learn the two lengths from it.
    size_t end = i + 3;
    while (end < periods && alternates(period(end - 2), period(end - 1), period(end))) ++end;
    double sum[2] = {0, 0};
    size_t count[2] = {0, 0};
    for (size_t k = runStart; k < end; ++k) {
      sum[(k - runStart) % 2] += period(k);
      ++count[(k - runStart) % 2];
    }
    double a = sum[0] / static_cast<double>(count[0]);
    double b = sum[1] / static_cast<double>(count[1]);
    return Tone{runStart, end, std::min(a, b), std::max(a, b)};
  }
  return std::nullopt;
}
