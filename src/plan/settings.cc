/*
 * Turns the numbers a user gives into settings values, with nothing for a number out of range, and
 * ties the choice of channels to 16-bit stereo.
 */
#include "plan/settings.h"

namespace {

bool within(long long number, long long lo, long long hi) { return number >= lo && number <= hi; }

}  // namespace

std::optional<int> speedNumbered(long long number) {
  // The range is checked before narrowing: 4294967297 cast to int first could pass as 1.
  if (!within(number, kSlowestSpeed, kFastestSpeed)) return std::nullopt;
  return static_cast<int>(number);
}

std::optional<SampleFormat> sampleFormatNumbered(long long number) {
  switch (number) {
    case 0:
      return SampleFormat::Mono22050;
    case 1:
      return SampleFormat::Mono44100;
    case 2:
      return SampleFormat::Stereo16;
    default:
      return std::nullopt;
  }
}

std::optional<Waveform> waveformNumbered(long long number) {
  if (!within(number, 0, 1)) return std::nullopt;
  return number == 1 ? Waveform::Sine : Waveform::Square;
}

std::optional<int> volumeNumbered(long long number) {
  if (!within(number, kLowestVolume, kHighestVolume)) return std::nullopt;
  return static_cast<int>(number);
}

std::optional<std::string> chooseChannels(Settings& s, Channels channels, bool formatGiven) {
  // Tested before anything is assigned, so a refused choice leaves the settings as they were.
  if (formatGiven && s.format != SampleFormat::Stereo16)
    return "ERROR: --channels needs 16-bit stereo output (-k2)\n";
  s.channels = channels;
  s.format = SampleFormat::Stereo16;
  return std::nullopt;
}
