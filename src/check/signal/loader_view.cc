#include "check/signal/loader_view.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "check/input/lanes.h"

namespace {

constexpr size_t kByteBits = 8;
// The tone's two lengths must differ by this share of their mean: a
// stream of equal periods (an inverted tone read on the wrong edge) is
// no tone.
constexpr double kToneContrast = 0.2;
// Periods this far from the classes are evidence of what went wrong,
// though the loader reads a bit from each: shorter than this share of a
// zero bit, an extra edge split it; longer than a one and most of a zero,
// an edge went missing; longer than this many one bits, the signal stopped.
constexpr double kSplitShare = 0.75;
constexpr double kLostZeroShare = 0.75;
constexpr double kSilentOnes = 4;
// The midline is the mean of the surrounding 0.2 s, the hysteresis this
// share of the local half range on either side of it.
constexpr double kMidlineSeconds = 0.2;
constexpr double kLoaderHysteresis = 0.05;
// Judged samples leave the front of the buffer in one move.
constexpr size_t kTrimSamples = 1 << 14;

void noteAt(size_t& count, double& first, double where) {
  if (count++ == 0) first = where;
}

}  // namespace

void LoaderReader::period(double start, double end) {
  switch (state_) {
    case State::search: searchPeriod(start, end); break;
    case State::tone: tonePeriod(start, end); break;
    case State::header:
    case State::records: loadPeriod(start, end); break;
  }
}

void LoaderReader::searchPeriod(double start, double end) {
  const double p = end - start;
  const int step = p > lastPeriod_ ? 1 : p < lastPeriod_ ? -1 : 0;
  alternating_ = step != 0 && step != lastStep_ ? alternating_ + 1 : 1;
  lastStep_ = step;
  lastPeriod_ = p;
  ring_[ringed_ % kToneRun] = p;
  ringStarts_[ringed_ % kToneRun] = start;
  ++ringed_;
  if (alternating_ >= kToneRun && toneFound()) state_ = State::tone;
}

// The last periods make a tone: they alternate about their mean, the two
// lengths apart by more than jitter.  The lengths and their midpoint are
// learnt from them, and the last eight give the shift register its bits.
bool LoaderReader::toneFound() {
  double mean = 0;
  for (double p : ring_) mean += p;
  mean /= kToneRun;
  double shortSum = 0, longSum = 0;
  size_t shorts = 0;
  const size_t newest = (ringed_ - 1) % kToneRun;
  const bool newestLong = ring_[newest] > mean;
  for (size_t k = 0; k < kToneRun; ++k) {
    const size_t i = (ringed_ + k) % kToneRun;  // oldest first
    const bool longOne = ring_[i] > mean;
    // Same parity as the newest: same class.
    if (longOne != (((kToneRun - 1 - k) % 2 == 0) == newestLong)) return false;
    (longOne ? longSum : shortSum) += ring_[i];
    shorts += longOne ? 0 : 1;
  }
  const double zero = shortSum / static_cast<double>(shorts);
  const double one = longSum / static_cast<double>(kToneRun - shorts);
  if (one - zero < kToneContrast * mean) return false;
  load_ = {};
  load_.zero = zero;
  load_.one = one;
  load_.threshold = (zero + one) / 2;
  shift_ = 0;
  for (size_t k = kToneRun - kByteBits; k < kToneRun; ++k)
    shift_ = static_cast<uint8_t>(shift_ << 1 | (ring_[(ringed_ + k) % kToneRun] > mean ? 1 : 0));
  lastBit_ = shift_ & 1;
  return true;
}

// In the tone, the lengths go on being learnt from its last periods, until
// the sync byte ends it; two equal bits that are not the sync byte's end
// it as no load.
void LoaderReader::tonePeriod(double start, double end) {
  const double p = end - start;
  const uint8_t bit = p > load_.threshold ? 1 : 0;
  shift_ = static_cast<uint8_t>(shift_ << 1 | bit);
  ring_[ringed_ % kToneRun] = p;
  ringStarts_[ringed_ % kToneRun] = start;
  ++ringed_;
  if (bit != lastBit_) {
    lastBit_ = bit;
    double zeroSum = 0, oneSum = 0;
    size_t zeros = 0;
    for (double q : ring_) {
      const bool longOne = q > load_.threshold;
      (longOne ? oneSum : zeroSum) += q;
      zeros += longOne ? 0 : 1;
    }
    if (zeros == 0 || zeros == kToneRun) return;
    load_.zero = zeroSum / static_cast<double>(zeros);
    load_.one = oneSum / static_cast<double>(kToneRun - zeros);
    load_.threshold = (load_.zero + load_.one) / 2;
    return;
  }
  if (shift_ == load::kSyncByte) {
    load_.syncPosition = ringStarts_[(ringed_ - kByteBits) % kToneRun];
    state_ = State::header;
    bitsInByte_ = 0;
    bytesInPart_ = 0;
    sum_ = 0;
    return;
  }
  state_ = State::search;
  alternating_ = 1;
  lastStep_ = 0;
  lastPeriod_ = p;
}

void LoaderReader::loadPeriod(double start, double end) {
  const double p = end - start;
  if (p < kSplitShare * load_.zero) noteAt(load_.extraEdges, load_.firstExtraEdge, start);
  else if (p > kSilentOnes * load_.one) noteAt(load_.silences, load_.firstSilence, start);
  else if (p > load_.one + kLostZeroShare * load_.zero)
    noteAt(load_.lostEdges, load_.firstLostEdge, start);
  const uint8_t bit = p > load_.threshold ? 1 : 0;
  if (bitLog) bitLog->push_back(bit);
  if (emptyOrFull_ && emptyTone(bit)) return;
  if (state_ == State::records && bytesInPart_ == 0 && bitsInByte_ == 0) recordStart_ = start;
  byte_ = static_cast<uint8_t>(byte_ << 1 | bit);
  if (++bitsInByte_ == kByteBits) {
    bitsInByte_ = 0;
    byteDone(end);
  }
}

void LoaderReader::byteDone(double end) {
  sum_ += byte_;
  if (state_ == State::header) {
    load_.header[bytesInPart_++] = byte_;
    if (bytesInPart_ < load::kHeaderBlockBytes) return;
    load_.headerOk = (sum_ & 0xFF) == load::kChecksumTarget;
    const uint8_t pages = load_.header[3];
    load_.pageRecords = pages == 0 ? 256 : pages;
    emptyOrFull_ = pages == 0;
    alternatingAfter_ = 0;
    headerEnd_ = end;
    if (!load_.headerOk) return endLoad(end);
    state_ = State::records;
    bytesInPart_ = 0;
    sum_ = 0;
    return;
  }
  if (++bytesInPart_ < load::kPageRecordBytes) return;
  const bool ok = (sum_ & 0xFF) == load::kChecksumTarget;
  if (ok) ++load_.recordsOk;
  if (!ok && load_.firstFailed < 0) {
    load_.firstFailed = load_.recordsRead;
    load_.firstFailedPosition = recordStart_;
  }
  ++load_.recordsRead;
  bytesInPart_ = 0;
  sum_ = 0;
  if (load_.recordsRead < load_.pageRecords) return;
  load_.complete = true;
  endLoad(end);
}

// Bits that alternate for a tone's run after a header of no pages are the
// next tone: the load had no pages, and ended with its header.
bool LoaderReader::emptyTone(uint8_t bit) {
  const bool alternates = alternatingAfter_ == 0 ? bit == 0 : bit != lastBit_;
  lastBit_ = bit;
  if (!alternates) {
    emptyOrFull_ = false;
    return false;
  }
  if (++alternatingAfter_ < kToneRun) return false;
  emptyOrFull_ = false;
  load_.pageRecords = 0;
  load_.complete = true;
  load_.extraEdges = load_.lostEdges = load_.silences = 0;
  endLoad(headerEnd_);
  return true;
}

void LoaderReader::endLoad(double end) {
  load_.end = end;
  done_.push_back(load_);
  state_ = State::search;
  alternating_ = 0;
  lastStep_ = 0;
}

void LoaderReader::finish(double end) {
  if (state_ == State::header || state_ == State::records) endLoad(end);
  state_ = State::search;
}

std::vector<LoaderLoad> LoaderReader::handOver() {
  std::vector<LoaderLoad> loads = std::move(done_);
  done_.clear();
  if (state_ == State::header || state_ == State::records) {
    loads.push_back(load_);
    loads.back().inProgress = true;
  }
  return loads;
}

LoaderLevels::LoaderLevels(unsigned rate)
    : half_(std::max<size_t>(
          1, static_cast<size_t>(std::lround(kMidlineSeconds / 2 * rate / kLoaderGroup)))),
      groups_(std::bit_ceil(2 * half_ + 3)),
      lowest_(2 * half_ + 1),
      highest_(2 * half_ + 1) {}

void LoaderLevels::feed(std::span<const float> samples, std::vector<SwitchPoints>& points) {
  points.reserve(points.size() + samples.size() / kLoaderGroup + 1);
  // A group begun in the last block is completed first, and measured
  // whole as every other group is, wherever the reads cut it.
  if (!partial_.empty()) {
    const size_t n = std::min(kLoaderGroup - partial_.size(), samples.size());
    partial_.insert(partial_.end(), samples.begin(), samples.begin() + static_cast<long>(n));
    samples = samples.subspan(n);
    if (partial_.size() < kLoaderGroup) return;
    enter(wholeGroup(partial_.data()), points);
    partial_.clear();
  }
  for (; samples.size() >= kLoaderGroup; samples = samples.subspan(kLoaderGroup))
    enter(wholeGroup(samples.data()), points);
  partial_.assign(samples.begin(), samples.end());
}

void LoaderLevels::enter(const Group& g, std::vector<SwitchPoints>& points) {
  groups_[entered_++ & (groups_.size() - 1)] = g;
  while (judged_ + half_ < entered_) points.push_back(judgeGroup());
}

// A group's sum and extremes, four lanes at a time.
LoaderLevels::Group LoaderLevels::wholeGroup(const float* s) {
  static_assert(kLoaderGroup % 4 == 0);
  Lanes sum{}, lowest = lanesAt(s), highest = lowest;
  for (size_t i = 0; i < kLoaderGroup; i += 4) {
    const Lanes v = lanesAt(s + i);
    sum += v;
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
  }
  return {total(sum), std::min(std::min(lowest[0], lowest[1]), std::min(lowest[2], lowest[3])),
          std::max(std::max(highest[0], highest[1]), std::max(highest[2], highest[3])),
          kLoaderGroup};
}

LoaderLevels::Group LoaderLevels::partOfGroup(std::span<const float> s) {
  Group g{0, s[0], s[0], s.size()};
  for (float v : s) {
    g.sum += v;
    g.lowest = std::min(g.lowest, v);
    g.highest = std::max(g.highest, v);
  }
  return g;
}

void LoaderLevels::finish(std::vector<SwitchPoints>& points) {
  if (!partial_.empty()) groups_[entered_++ & (groups_.size() - 1)] = partOfGroup(partial_);
  while (judged_ < entered_) points.push_back(judgeGroup());
}

// Group judged_'s switch points, from the window of groups around it.
SwitchPoints LoaderLevels::judgeGroup() {
  const size_t last = std::min(judged_ + half_, entered_ - 1);
  const size_t mask = groups_.size() - 1;
  for (; windowEnd_ <= last; ++windowEnd_) {
    const Group& g = groups_[windowEnd_ & mask];
    windowSum_ += g.sum;
    windowSize_ += g.size;
    lowest_.add(windowEnd_, g.lowest);
    highest_.add(windowEnd_, g.highest);
  }
  while (windowFirst_ + half_ < judged_) {
    const Group& g = groups_[windowFirst_ & mask];
    windowSum_ -= g.sum;
    windowSize_ -= g.size;
    ++windowFirst_;
  }
  lowest_.leave(windowFirst_);
  highest_.leave(windowFirst_);
  ++judged_;
  const double mid = windowSum_ / static_cast<double>(windowSize_);
  const double band =
      kLoaderHysteresis * (static_cast<double>(highest_.extreme()) - lowest_.extreme()) / 2;
  return {static_cast<float>(mid + band), static_cast<float>(mid - band)};
}

void LoaderComparator::feed(std::span<const float> samples, std::span<const SwitchPoints> points,
                            std::vector<double>& edges) {
  if (samplesHead_ >= kTrimSamples && samplesHead_ * 2 >= samples_.size()) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(samplesHead_));
    samplesHead_ = 0;
  }
  samples_.insert(samples_.end(), samples.begin(), samples.end());
  for (const SwitchPoints& p : points) judgeGroup(p, edges);
}

// The next group's samples through the comparator.
void LoaderComparator::judgeGroup(const SwitchPoints& p, std::vector<double>& edges) {
  const size_t size = std::min(kLoaderGroup, samples_.size() - samplesHead_);
  const float* v = samples_.data() + samplesHead_;
  // Where the comparator switches: where the samples first pass the
  // other switch point, timed on the line from the sample before.
  auto at = [&](size_t k, float level) {
    const float before = k == 0 ? previous_ : v[k - 1];
    if (index_ + k == 0) return 0.0;
    const double share =
        std::min(std::max((double{level} - before) / (double{v[k]} - before), 0.0), 1.0);
    return static_cast<double>(index_ + k - 1) + share;
  };
  // The samples past each switch point as bits, four at a time; then the
  // switches, one step each.
  static_assert(kLoaderGroup <= 32);
  uint32_t above = 0, below = 0;
  size_t i = 0;
  const Lanes up = lanesOf(p.upper), down = lanesOf(p.lower);
  for (; i + 4 <= size; i += 4) {
    const Lanes x = lanesAt(v + i);
    above |= bitsOf(x > up) << i;
    below |= bitsOf(x < down) << i;
  }
  for (; i < size; ++i) {
    above |= static_cast<uint32_t>(v[i] > p.upper) << i;
    below |= static_cast<uint32_t>(v[i] < p.lower) << i;
  }
  // A rise, then a fall, then a rise...: the samples of either kind are
  // never the same, so each search may start where the last switch was.
  size_t k = 0;
  while (true) {
    if (!high_) {
      const uint32_t rise = above >> k;
      if (rise == 0) break;
      k += static_cast<size_t>(std::countr_zero(rise));
      high_ = true;
      if (!inverted_) edges.push_back(at(k, p.upper));
    }
    const uint32_t fall = below >> k;
    if (fall == 0) break;
    k += static_cast<size_t>(std::countr_zero(fall));
    high_ = false;
    if (inverted_) edges.push_back(at(k, p.lower));
  }
  if (size > 0) previous_ = v[size - 1];
  index_ += size;
  samplesHead_ += size;
}

void LoaderView::hear(std::span<const double> edges, size_t frames) {
  frames_ += frames;
  for (double t : edges) {
    if (!std::isnan(lastEdge_)) reader_.period(lastEdge_, t);
    lastEdge_ = t;
  }
}
