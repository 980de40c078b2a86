/*
 * Tracks a signal's peaks and sum sample by sample, and keeps the peaks of each run of
 * kBlockFrames samples in envelope_. The range queries read only that envelope. They must
 * therefore come before release() drops the blocks they need.
 */
#include "check/meter.h"

#include <limits>
#include <vector>

void SignalMeter::listened(std::span<const float> block) {
  for (float v : block) {
    if (frames_ % kBlockFrames == 0) envelope_.push_back({frames_, {v, v}});
    Peaks& b = envelope_.back().peaks;
    b.lowest = std::min(b.lowest, v);
    b.highest = std::max(b.highest, v);
    peaks_.lowest = std::min(peaks_.lowest, v);
    peaks_.highest = std::max(peaks_.highest, v);
    sum_ += v;
    ++frames_;
  }
}

void SignalMeter::finish() {
  for (ChannelLevel& c : channels_) c.endRun();
}

Peaks SignalMeter::peaksBetween(double from, double to) const {
  Peaks p;
  for (const Block& b : envelope_) {
    const double start = static_cast<double>(b.start);
    // A block that only partly overlaps counts whole, so a peak may lie just outside the range.
    if (start + kBlockFrames <= from || start >= to) continue;
    p.lowest = std::min(p.lowest, b.peaks.lowest);
    p.highest = std::max(p.highest, b.peaks.highest);
  }
  return p;
}

double SignalMeter::swingRatio(double from, double to) const {
  std::vector<double> swings;
  for (const Block& b : envelope_) {
    const double start = static_cast<double>(b.start);
    // Whole blocks only: one that a load starts or ends in holds less.
    if (start < from || start + kBlockFrames > to) continue;
    swings.push_back(static_cast<double>(b.peaks.highest) - b.peaks.lowest);
  }
  constexpr size_t kParts = 4;
  // With fewer blocks than parts, some part would be empty and its mean a division by zero.
  if (swings.size() < kParts) return 1;
  double most = 0, least = std::numeric_limits<double>::infinity();
  for (size_t q = 0; q < kParts; ++q) {
    // Ten blocks split at 0, 2, 5, 7 and 10, so no block is lost to rounding.
    const size_t first = swings.size() * q / kParts, last = swings.size() * (q + 1) / kParts;
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += swings[i];
    const double mean = sum / static_cast<double>(last - first);
    most = std::max(most, mean);
    least = std::min(least, mean);
  }
  // A part without any swing gives 1, not an infinite ratio.
  return least > 0 ? most / least : 1;
}

void SignalMeter::release(double before) {
  while (!envelope_.empty() && static_cast<double>(envelope_.front().start + kBlockFrames) < before)
    envelope_.pop_front();
}
