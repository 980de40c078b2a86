#include "audio/waveform.h"

#include <algorithm>
#include <cmath>

namespace {

// 2*pi cut to nine decimals.  The sample at the middle of an even sine
// period comes out as exactly 128 with it, and players have only ever been
// fed these samples.
constexpr double kTwoPi = 6.283185307;

double amplitude(double volume) { return volume < 0.1 ? 0.98 : std::min(volume, 10.0) / 10.0; }

}  // namespace

void createSineWave(WaveBuffer& bit, int bitLength, double volume, int wavType) {
  int length = std::clamp(bitLength, 0, kMaxBitSamples);
  double a = amplitude(volume);
  if (wavType == 0) {
    // High half first, the odd middle sample at the midline, then low.
    int halfBitLength = length / 2;
    int isOdd = length % 2;
    auto high = static_cast<uint8_t>(std::floor(252 * a));
    auto low = static_cast<uint8_t>(std::floor(6 * a));
    int i = 0;
    for (; i < halfBitLength; ++i) bit[i] = high;
    if (isOdd) bit[i++] = 128;
    for (; i < length; ++i) bit[i] = low;
    return;
  }
  for (int i = 0; i < length; ++i) {
    double s = std::floor(128 * (1 + a * std::sin((kTwoPi / length) * i)));
    // Full volume can crest at 256 where the period is a multiple of 4.
    bit[i] = static_cast<uint8_t>(std::clamp(s, 0.0, 255.0));
  }
}

void make16BitStereo(WaveBuffer& sineWave, int& sineWaveLength) {
  int length = std::clamp(sineWaveLength, 0, kMaxBitSamples);
  std::array<uint8_t, kMaxBitSamples> oldSineWave{};
  std::copy_n(sineWave.begin(), length, oldSineWave.begin());
  for (int i = 0; i < length; ++i) {
    // (s - 128) * 256 as a little-endian 16-bit value, left then right.
    auto high = static_cast<uint8_t>(oldSineWave[i] - 128);
    sineWave[4 * i] = 0;
    sineWave[4 * i + 1] = high;
    sineWave[4 * i + 2] = 0;
    sineWave[4 * i + 3] = high;
  }
  sineWaveLength = 4 * length;
}
