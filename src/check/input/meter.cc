#include "check/input/meter.h"

#include <cstring>
#include <limits>
#include <vector>

#include "check/input/lanes.h"

namespace {

// The pass, with the sum or without it.
template <bool withSum>
Stretch measureWith(std::span<const float> s) {
  Stretch r;
  if (s.empty()) return r;
  // Four lanes at a time, which the processor works on side by side; the
  // sum in doubles, as one running sum would have it.
  using Pair = double __attribute__((vector_size(2 * sizeof(double))));
  Lanes lowest = lanesOf(s[0]), highest = lowest;
  Pair low{}, high{};
  size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    const Lanes v = lanesAt(s.data() + i);
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
    if constexpr (withSum) {
      low += Pair{v[0], v[1]};
      high += Pair{v[2], v[3]};
    }
  }
  r.peaks = {std::min(std::min(lowest[0], lowest[1]), std::min(lowest[2], lowest[3])),
             std::max(std::max(highest[0], highest[1]), std::max(highest[2], highest[3]))};
  r.sum = (low[0] + low[1]) + (high[0] + high[1]);
  for (; i < s.size(); ++i) {
    r.peaks.lowest = std::min(r.peaks.lowest, s[i]);
    r.peaks.highest = std::max(r.peaks.highest, s[i]);
    r.sum += s[i];
  }
  // A stretch reaches full scale where one of its peaks does.
  r.full = r.peaks.peak() >= kFullScale;
  return r;
}

}  // namespace

Stretch measure(std::span<const float> s) { return measureWith<true>(s); }
Stretch measurePeaks(std::span<const float> s) { return measureWith<false>(s); }

void ChannelLevel::add(std::span<const float> samples, uint64_t first) {
  addMeasured(measureWith<false>(samples), samples, first);
}

void ChannelLevel::addMeasured(const Stretch& s, std::span<const float> samples, uint64_t first) {
  lowest = std::min(lowest, s.peaks.lowest);
  highest = std::max(highest, s.peaks.highest);
  // Runs at full scale are followed sample by sample only where one may be.
  if (!s.full && run == 0) return;
  for (size_t i = 0; i < samples.size(); ++i) addToRun(samples[i], first + i);
}

void SignalMeter::listened(std::span<const float> block) {
  // A block of the envelope at a time.
  while (!block.empty()) {
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>(block.size(), kBlockFrames - frames_ % kBlockFrames));
    listenedMeasured(block.first(n), measure(block.first(n)));
    block = block.subspan(n);
  }
}

void SignalMeter::listenedMeasured(std::span<const float> block, const Stretch& s) {
  if (block.empty()) return;
  if (frames_ % kBlockFrames == 0) envelope_.push_back({frames_, {block[0], block[0]}});
  Peaks& b = envelope_.back().peaks;
  b.lowest = std::min(b.lowest, s.peaks.lowest);
  b.highest = std::max(b.highest, s.peaks.highest);
  peaks_.lowest = std::min(peaks_.lowest, s.peaks.lowest);
  peaks_.highest = std::max(peaks_.highest, s.peaks.highest);
  sum_ += s.sum;
  frames_ += block.size();
}

void SignalMeter::finish() {
  for (ChannelLevel& c : channels_) c.endRun();
}

Peaks SignalMeter::peaksBetween(double from, double to) const {
  Peaks p;
  for (const Block& b : envelope_) {
    const double start = static_cast<double>(b.start);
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
  if (swings.size() < kParts) return 1;
  double most = 0, least = std::numeric_limits<double>::infinity();
  for (size_t q = 0; q < kParts; ++q) {
    const size_t first = swings.size() * q / kParts, last = swings.size() * (q + 1) / kParts;
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += swings[i];
    const double mean = sum / static_cast<double>(last - first);
    most = std::max(most, mean);
    least = std::min(least, mean);
  }
  return least > 0 ? most / least : 1;
}

bool SignalMeter::clippedBetween(double from, double to) const {
  for (const ChannelLevel& c : channels_)
    for (uint64_t block : c.clipBlocks) {
      const double start = static_cast<double>(block * kBlockFrames);
      if (start >= to) break;
      if (start + kBlockFrames > from) return true;
    }
  return false;
}

void SignalMeter::release(double before) {
  while (!envelope_.empty() && static_cast<double>(envelope_.front().start + kBlockFrames) < before)
    envelope_.pop_front();
  for (ChannelLevel& c : channels_)
    while (!c.clipBlocks.empty() &&
           static_cast<double>((c.clipBlocks.front() + 1) * kBlockFrames) < before)
      c.clipBlocks.pop_front();
}

SignalMeter SignalMeter::handOver() {
  SignalMeter news;
  news.channels_ = channels_;
  for (ChannelLevel& c : channels_) c.clipBlocks.clear();
  news.peaks_ = peaks_;
  news.sum_ = sum_;
  news.frames_ = frames_;
  // A block of the envelope that is not yet whole goes on being measured.
  news.envelope_.swap(envelope_);
  if (frames_ % kBlockFrames != 0) envelope_.push_back(news.envelope_.back());
  return news;
}

void SignalMeter::takeOver(SignalMeter&& news) {
  if (channels_.size() != news.channels_.size()) channels_.resize(news.channels_.size());
  for (size_t c = 0; c < channels_.size(); ++c) {
    ChannelLevel& into = channels_[c];
    std::deque<uint64_t> clipBlocks = std::move(into.clipBlocks);
    // A block is listed once, as endRun lists it.
    for (uint64_t block : news.channels_[c].clipBlocks)
      if (clipBlocks.empty() || clipBlocks.back() != block) clipBlocks.push_back(block);
    into = news.channels_[c];
    into.clipBlocks = std::move(clipBlocks);
  }
  peaks_ = news.peaks_;
  sum_ = news.sum_;
  frames_ = news.frames_;
  // The first block may be one this meter holds a part of.
  for (const Block& b : news.envelope_) {
    if (!envelope_.empty() && envelope_.back().start == b.start)
      envelope_.back() = b;
    else
      envelope_.push_back(b);
  }
}
