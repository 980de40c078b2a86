// The three waveform periods of a load: the zero bit, the one bit and the
// clearing tone.
//
// The Supercharger tells a zero from a one by the length of one period of
// the signal, so every bit is exactly one prepared period, copied out as it
// stands.  Periods are built as 8-bit unsigned samples; 16-bit stereo output
// turns each sample into a 4-byte frame in place.
#pragma once

#include <array>
#include <cstdint>

// Bit lengths go up to 80 samples, and a stereo frame takes 4 bytes.
inline constexpr int kMaxBitSamples = 80;
inline constexpr int kWaveBufferBytes = 4 * kMaxBitSamples;

using WaveBuffer = std::array<uint8_t, kWaveBufferBytes>;

// Fills bit[0..bitLength-1] with one period of 8-bit unsigned samples:
// square when wavType is 0, sine otherwise.  volume is 0 (not given, 0.98 of
// full scale) or 1 to 10 (tenths of full scale).
void createSineWave(WaveBuffer& bit, int bitLength, double volume, int wavType);

// Turns the first sineWaveLength samples into 16-bit signed stereo frames in
// place and multiplies sineWaveLength by 4 (samples in, bytes out).
void make16BitStereo(WaveBuffer& sineWave, int& sineWaveLength);
