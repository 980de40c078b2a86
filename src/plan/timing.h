// The timing of a load: bit lengths, byte rate and tone lengths, worked out
// once from the settings.
//
// On the wire a bit is one period of a waveform; a zero is the shorter
// period, a one the longer.  The speeds are pairs of period lengths in
// samples, by rate.  Tones are runs of 0x55 counted in stream bytes, except
// the clearing tone that opens a file, which is periods of its own sine.
#pragma once

#include <optional>
#include <string>

#include "format/load_format.h"
#include "plan/settings.h"

struct Timing {
  int sampleRate;
  int zeroBitSamples;
  int oneBitSamples;
  // Bytes a second of a stream with as many zero bits as one bits.
  int bytesPerSecond;
  int headerToneBytes;     // 0x55 bytes before each sync byte
  int interLoadToneBytes;  // 0x55 bytes after a load that another follows
  int closingToneBytes;    // 0x55 bytes after a file's last load
  int clearingPeriodSamples;
  int clearingPeriods;  // periods of the clearing tone that opens a file
};

// The longest bit period a setting may ask for, in samples.
inline constexpr int kMaxBitSamples = 80;

int sampleRateOf(SampleFormat f);

Timing timingFor(const Settings& s);

// What the bit lengths of the settings cannot do: a zero bit must be
// shorter than a one bit.
std::optional<std::string> bitLengthProblem(const Settings& s);
