// From samples to periods: where the signal crosses its midline, and where
// a header tone lets us learn the two bit lengths.
//
// The device measures the time between edges of the signal it hears.  A
// bit is one period; which edge opens a period depends on the polarity of
// the whole chain (tonebin's waveforms start high, an inverting amplifier
// makes them start low).  Measured between edges of the right kind, the
// header tone (0x55, alternating bits) reads short, long, short, long;
// measured between edges of the other kind each period takes half of its
// neighbours and the tone reads as one even length.  That is how the
// polarity is found.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// Midline crossings in fractional samples, each kind in time order.
struct Crossings {
  std::vector<double> rising;
  std::vector<double> falling;
};

// The midline is a running mean, so any level and any DC offset will do;
// a small hysteresis around it keeps noise from adding edges.
Crossings findCrossings(std::span<const float> samples, unsigned sampleRate);

// A stretch of alternating periods between crossings begin and end (so
// end - begin periods), with the mean of its shorter and its longer ones.
struct Tone {
  size_t begin = 0;
  size_t end = 0;
  double shortLength = 0;
  double longLength = 0;
  double threshold() const { return (shortLength + longLength) / 2; }
  double contrast() const { return (longLength - shortLength) / (longLength + shortLength); }
};

// The fewest periods a stretch needs to count as a tone: eight tone bytes.
inline constexpr size_t kMinTonePeriods = 64;

// The first tone that starts at crossing index from or later.
std::optional<Tone> findTone(std::span<const double> crossings, size_t from);
