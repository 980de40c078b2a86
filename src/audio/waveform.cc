#include "audio/waveform.h"

#include <algorithm>
#include <cmath>

namespace {

// 2*pi cut to nine decimals.  The sample at the middle of an even sine
// period comes out as exactly 128 with it, and players have only ever been
// fed these samples.
constexpr double kTwoPi = 6.283185307;

}  // namespace

double sineAmplitude(std::optional<int> volumeTenths) {
  return volumeTenths ? std::clamp(*volumeTenths, 1, 10) / 10.0 : 0.98;
}

// The default levels stand 118 above and 123 below the midline.  A volume
// keeps both distances, scaled by v / 9.8 and rounded toward the midline,
// so a lower volume makes the signal smaller about 128 instead of moving
// it toward 0 (where its negative half would still clip).
SquareLevels squareLevels(std::optional<int> volumeTenths) {
  if (!volumeTenths) return {246, 5};
  int v = std::clamp(*volumeTenths, 1, 10);
  return {static_cast<uint8_t>(128 + 1180 * v / 98), static_cast<uint8_t>(128 - 1230 * v / 98)};
}

std::vector<uint8_t> bitPeriod(int length, Waveform shape, std::optional<int> volumeTenths) {
  std::vector<uint8_t> period(static_cast<size_t>(std::max(length, 0)));
  if (shape == Waveform::Square) {
    // High half first, the odd middle sample at the midline, then low.
    SquareLevels level = squareLevels(volumeTenths);
    size_t half = period.size() / 2;
    std::fill(period.begin(), period.end(), level.low);
    std::fill_n(period.begin(), half, level.high);
    if (period.size() % 2) period[half] = 128;
    return period;
  }
  double a = sineAmplitude(volumeTenths);
  for (size_t i = 0; i < period.size(); ++i) {
    double s = std::floor(128 * (1 + a * std::sin((kTwoPi / length) * static_cast<double>(i))));
    // Full volume can crest at 256 where the period is a multiple of 4.
    period[i] = static_cast<uint8_t>(std::clamp(s, 0.0, 255.0));
  }
  return period;
}

std::vector<uint8_t> toOutputBytes(std::span<const uint8_t> samples, const SampleLayout& layout) {
  std::vector<uint8_t> out;
  if (layout.format != SampleFormat::Stereo16) {
    for (uint8_t s : samples)
      out.push_back(layout.invert ? static_cast<uint8_t>(std::min(255, 256 - s)) : s);
    return out;
  }
  out.reserve(samples.size() * 4);
  for (uint8_t s : samples) {
    int v = (s - 128) * 256;
    if (layout.invert) v = v == -32768 ? 32767 : -v;
    auto lo = static_cast<uint8_t>(v & 0xFF);
    auto hi = static_cast<uint8_t>((v >> 8) & 0xFF);
    bool right = layout.channels == Channels::Both;
    out.insert(out.end(), {lo, hi, right ? lo : uint8_t{0}, right ? hi : uint8_t{0}});
  }
  return out;
}
