// The periods a load is drawn with: the zero bit, the one bit and the
// clearing tone.
//
// The devices tell a zero from a one by the length of one period of the
// signal, so every bit is exactly one prepared period, copied out as it
// stands.  Periods are built as 8-bit unsigned samples, high half first;
// 16-bit stereo output turns each sample s into the value (s - 128) * 256
// on both channels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plan/settings.h"

// One period of length samples: square or sine.  Without a volume a square
// period swings between 246 and 5 and a sine has 0.98 of full scale; a
// volume of 1 to 10 scales a square's distances from 128 by v / 9.8 and a
// sine to v tenths of full scale.
std::vector<uint8_t> bitPeriod(int length, Waveform shape, std::optional<int> volumeTenths);

// The two levels a square period swings between at a volume (none: the
// default 246 and 5).
struct SquareLevels {
  uint8_t high, low;
};
SquareLevels squareLevels(std::optional<int> volumeTenths);

// The sine's peak at a volume, as a share of full scale.
double sineAmplitude(std::optional<int> volumeTenths);

// How samples become output bytes.
struct SampleLayout {
  SampleFormat format = SampleFormat::Mono44100;
  Channels channels = Channels::Both;
  bool invert = false;
};

// Samples as the output's bytes: one byte each in 8-bit mono, a 4-byte
// frame each (left, right, little-endian) in 16-bit stereo.  Inverted, an
// 8-bit sample s becomes min(255, 256 - s) and a 16-bit value v becomes -v
// (-32768 becomes 32767), so 128 and 0 stay where they are.
std::vector<uint8_t> toOutputBytes(std::span<const uint8_t> samples, const SampleLayout& layout);

// Bytes of one sample frame in the output.
inline int frameBytes(SampleFormat format) { return format == SampleFormat::Stereo16 ? 4 : 1; }
