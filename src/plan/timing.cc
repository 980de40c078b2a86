/*
 * Works out every length of a load from the settings in one pass: sample rate, then bit lengths,
 * then the byte rate, from which the header, inter-load and closing tones follow. The clearing
 * tone depends on the sample rate alone.
 */
#include "plan/timing.h"

#include <cmath>

namespace {

// The clearing tone's period: 26 samples at 22050 Hz, 51 at 44100 Hz.
int clearingPeriodSamples(int sampleRate) { return sampleRate == 22050 ? 26 : 51; }

// Counts k = 1, 2, ... while k < limit, compared in single precision as the
// tone lengths always have been.
int countBelow(float limit) {
  // The limit itself is left out: 300 gives 299, and 1 or less gives 0.
  int count = 0;
  for (int k = 1; static_cast<float>(k) < limit; ++k) ++count;
  return count;
}

}  // namespace

int sampleRateOf(SampleFormat f) { return f == SampleFormat::Mono22050 ? 22050 : 44100; }

Timing timingFor(const Settings& s) {
  Timing t{};
  t.sampleRate = sampleRateOf(s.format);
  int rate = t.sampleRate == 22050 ? 0 : 1;
  // The table is indexed even when a length is given, so speed must be within 0 to 4 regardless.
  t.zeroBitSamples = s.zeroBitSamples.value_or(load::kBitSamples[s.speed][rate][0]);
  t.oneBitSamples = s.oneBitSamples.value_or(load::kBitSamples[s.speed][rate][1]);
  // Four zero and four one bits make a byte. Both divisions truncate: 44100 / (6 + 10) = 2756,
  // then 2756 / 4 = 689.
  t.bytesPerSecond = (t.sampleRate / (t.zeroBitSamples + t.oneBitSamples)) / 4;

  double headerBytes =
      std::floor(static_cast<double>(t.bytesPerSecond) * static_cast<double>(s.headerSeconds));
  t.headerToneBytes = countBelow(static_cast<float>(headerBytes));
  float header = static_cast<float>(t.bytesPerSecond) * s.headerSeconds;
  // Doubled without rounding down first, so a fraction still counts: 373.5 gives 746, not 745.
  t.interLoadToneBytes = countBelow(2 * header);
  t.closingToneBytes = t.bytesPerSecond / 2 > 1 ? t.bytesPerSecond / 2 - 1 : 0;

  t.clearingPeriodSamples = clearingPeriodSamples(t.sampleRate);
  int periodsPerSecond = t.sampleRate / t.clearingPeriodSamples;
  double periods = std::floor(periodsPerSecond * static_cast<double>(s.clearingSeconds));
  t.clearingPeriods = periods > 0 ? static_cast<int>(periods) : 0;
  return t;
}

std::optional<std::string> bitLengthProblem(const Settings& s) {
  Timing t = timingFor(s);
  // Compares the lengths in effect, so a single given length is held against the table's other
  // one.
  if (t.zeroBitSamples >= t.oneBitSamples)
    return "Zero-bit length must be shorter than one-bit length!\n";
  return std::nullopt;
}
