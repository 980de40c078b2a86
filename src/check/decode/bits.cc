#include "check/decode/bits.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr size_t kByteBits = 8;

// Periods a, b, c alternate: b stands clearly apart from a, on the other
// side of it from c, and c comes back close to a.
bool alternates(double a, double b, double c) {
  double step = b - a;
  if (std::abs(step) < 0.12 * std::max(a, b)) return false;
  if ((step > 0) == (c - b > 0)) return false;
  return std::abs(c - a) < 0.35 * std::abs(step);
}

// A period shorter than this share of the zero bit is a glitch's piece.
constexpr double kGlitchShare = 0.75;
// A bit falls clearly into its class when its margin is at least this,
// and not more than this past its class's mean.
constexpr double kClearMargin = 0.2;
constexpr double kClearBeyond = 2.5;
// A period this many one bits long is a pause in the signal, no bit.
constexpr double kGapOnes = 2.5;
// The tone bits of each class that the classes are the mean of, and the
// fewest that replace what the tone's start taught.
constexpr size_t kLearnBits = 32;
constexpr size_t kMinLearnBits = 8;
// Scores of two ways of joining a glitch's piece closer than this share
// of the class distance are a tie, settled by where the glitch itself is.
constexpr double kTieShare = 0.1;
// A short period is joined only when that brings the bits closer to their
// classes' means by this share of the class distance: a zero bit that
// merely came out short stays a bit.
constexpr double kJoinGain = 0.25;
// A sync byte's bits lie within this share of the class distance of
// their class's mean; the tone before it varies by no more than this
// share of the class distance (a standard deviation, of the means of
// kSteadyRun successive bits of a class).  Through MP3, AAC,
// Vorbis and Opus a tone varies by 2.5 % at most; two voices or
// instruments that beat in alternating periods vary by 7 % and more.
constexpr double kSharpBand = 0.5;
constexpr double kSteadySpread = 0.05;
// The successive bits of a class whose mean the spread is taken over.
constexpr size_t kSteadyRun = 4;

struct Run {
  size_t start = 0;  // its first period's starting edge
  size_t length = 0;
  std::array<double, 2> sum{};
  std::array<size_t, 2> count{};
  void add(double q) {
    size_t k = length % 2;
    sum[k] += q;
    ++count[k];
    ++length;
  }
  double mean(size_t k) const { return sum[k] / static_cast<double>(count[k]); }
  double contrast() const { return std::abs(mean(0) - mean(1)) / (mean(0) + mean(1)); }
};

}  // namespace

void AudioBits::setClasses(double zero, double one) {
  classes_ = {zero, one, (zero + one) / 2};
  glitchLimit_ = kGlitchShare * zero;
}

bool AudioBits::findTone() {
  window_.clear();
  std::array<Run, 2> run;
  std::array<std::array<double, 2>, 2> last{};
  std::array<size_t, 2> seen{};
  // A bit handed out before the search may mark an edge already let go.
  for (size_t i = std::max(searchFrom_, edges_.firstHeld());; ++i) {
    Edge a, c;
    if (!edges_.get(i, a) || !edges_.get(i + 2, c)) {
      ended_ = true;
      return false;
    }
    const size_t p = i % 2;
    const double q = c.time - a.time;
    Run& r = run[p];
    if (seen[p] >= 2 && alternates(last[p][0], last[p][1], q)) {
      if (r.length == 0) {
        r = Run{};
        r.start = i - 4;
        r.add(last[p][0]);
        r.add(last[p][1]);
      }
      r.add(q);
    } else {
      r.length = 0;
    }
    last[p][0] = last[p][1];
    last[p][1] = q;
    ++seen[p];

    if (r.length >= kMinTonePeriods) {
      const Run& other = run[1 - p];
      const Run& chosen =
          other.length >= kMinTonePeriods / 2 && other.contrast() > r.contrast() ? other : r;
      Edge first;
      edges_.get(chosen.start, first);
      fallingEdge_ = !first.rising;
      boundary_ = chosen.start;
      // Which of the two alternating sets is the zero bit is not known yet.
      setClasses(std::min(chosen.mean(0), chosen.mean(1)),
                 std::max(chosen.mean(0), chosen.mean(1)));
      for (auto& l : learnt_) l.clear();
      learntSum_ = {0, 0};
      glitches_ = 0;
      edges_.loadFound();
      return true;
    }
    // Keep the edges that a run may still start from.
    size_t keep = i >= 4 ? i - 4 : 0;
    for (const Run& k : run)
      if (k.length > 0) keep = std::min(keep, k.start);
    edges_.releaseSearched(keep);
  }
}

// The period from the edge at the boundary to the next of its kind, when
// the input holds it.
bool AudioBits::edgePeriod(Period& p) {
  Edge a, m, b;
  if (!edges_.get(boundary_, a) || !edges_.get(boundary_ + 1, m) || !edges_.get(boundary_ + 2, b))
    return false;
  p = {a.time, b.time, m.time, m.time, boundary_, false};
  boundary_ += 2;
  return true;
}

bool AudioBits::rawPeriod(Period& p) {
  if (!ended_ && edgePeriod(p)) return true;
  // A signal that stops long before the input ends: the pause is one
  // last period, which no bit is.
  const double end = static_cast<double>(edges_.frames());
  Edge a;
  if (!ended_ && !finalGap_ && edges_.get(boundary_, a) && end - a.time > kGapOnes * classes_.one) {
    finalGap_ = true;
    p = {a.time, end, end, end, boundary_, false};
    ended_ = true;
    return true;
  }
  ended_ = true;
  return false;
}

double AudioBits::fit(double length) const {
  return std::min(std::abs(length - classes_.zero), std::abs(length - classes_.one));
}

bool AudioBits::settleWindow() {
  auto joined = [](const Period& x, const Period& y) {
    return Period{x.start, y.end, x.firstMid, y.lastMid, x.edge, false};
  };
  while (true) {
    while (window_.size() < 3) {
      Period p;
      if (!rawPeriod(p)) break;
      window_.push_back(p);
    }
    if (window_.empty()) return false;
    if (window_.size() < 2) return true;
    Period& w0 = window_[0];
    Period& w1 = window_[1];
    if (w0.length() < glitchLimit_ && !w0.kept) {
      w1 = joined(w0, w1);
      window_.pop_front();
      ++glitches_;
      continue;
    }
    if (w1.length() >= glitchLimit_ || w1.kept) return true;
    // A short period: joined to the neighbour that makes the better bit of
    // it, if that makes better bits than leaving it alone.
    const size_t n = window_.size();
    double apart = 0;
    for (size_t k = 0; k < n; ++k) apart += fit(window_[k].length());
    double earlier = fit(w0.length() + w1.length()) + (n == 3 ? fit(window_[2].length()) : 0);
    double later = n == 3 ? fit(w0.length()) + fit(w1.length() + window_[2].length()) : apart;
    bool withEarlier = earlier <= later;
    if (n == 3 && std::abs(earlier - later) <= kTieShare * (classes_.one - classes_.zero)) {
      // The glitch is the shortest stretch between two edges: the edge
      // beside it is the one that goes.
      const Period& w2 = window_[2];
      double atEarlier = std::min(w1.start - w0.lastMid, w1.firstMid - w1.start);
      double atLater = std::min(w2.start - w1.lastMid, w2.firstMid - w2.start);
      withEarlier = atEarlier <= atLater;
    }
    if (std::min(earlier, later) > apart - kJoinGain * (classes_.one - classes_.zero)) {
      w1.kept = true;
      return true;
    }
    if (withEarlier) {
      w0 = joined(w0, w1);
      window_.erase(1);
    } else {
      window_[1] = joined(w1, window_[2]);
      window_.erase(2);
    }
    ++glitches_;
  }
}

// The bit of the period from start to end, whose starting edge is mark.
Bit AudioBits::bitOf(double start, double end, size_t mark) const {
  Bit b;
  b.length = end - start;
  b.value = b.length >= classes_.threshold ? 1 : 0;
  b.start = start;
  b.end = b.start + b.length;
  b.mark = mark;
  return b;
}

Bit AudioBits::bitOf(const Period& p) const { return bitOf(p.start, p.end, p.edge); }

bool AudioBits::next(Bit& b) {
  if (!settleWindow()) return false;
  Period p = window_.front();
  window_.pop_front();
  b = bitOf(p);
  edges_.release(p.edge);
  return true;
}

size_t AudioBits::nextBits(std::span<Bit> bits) {
  size_t n = 0;
  while (n < bits.size()) {
    n += wholeBits(bits.subspan(n));
    if (n == bits.size() || (n > 0 && gap(bits[n - 1]))) break;
    if (!next(bits[n])) break;
    if (gap(bits[n++])) break;
  }
  return n;
}

// The bits while no glitch is near, straight from the edges.  The window
// holds the two periods after the next bit's, each from an edge to the
// next of its kind, neither joined nor kept; while the second of them is
// whole too and the edges hold the period after it, the front one is the
// next bit, as settleWindow() finds it.  Stops after a pause, and where a
// glitch's piece or the end of the edges needs the joining and the end
// that settleWindow() and rawPeriod() do.
size_t AudioBits::wholeBits(std::span<Bit> bits) {
  if (window_.size() != 2 || ended_) return 0;
  const Period& front = window_[0];
  const Period& second = window_[1];
  if (front.kept || second.kept || front.edge + 2 != second.edge || second.edge + 2 != boundary_ ||
      !whole(front))
    return 0;
  // From here the front period starts at edge at, the second at at + 2.
  size_t at = front.edge;
  double start = front.start, end = second.start;
  size_t n = 0;
  for (Edge e; n < bits.size() && edges_.get(at + 4, e);) {
    const double secondEnd = e.time;
    if (secondEnd - end < glitchLimit_ || !edges_.get(at + 6, e)) break;
    const Bit& b = bits[n++] = bitOf(start, end, at);
    at += 2;
    start = end;
    end = secondEnd;
    if (isGap(b.length)) break;
  }
  if (n == 0) return 0;
  window_[0] = heldPeriod(at);
  window_[1] = heldPeriod(at + 2);
  boundary_ = at + 4;
  edges_.release(at - 2);
  return n;
}

// The period from edge i to the next of its kind, which the edges hold.
AudioBits::Period AudioBits::heldPeriod(size_t i) {
  Edge a, m, b;
  edges_.get(i, a);
  edges_.get(i + 1, m);
  edges_.get(i + 2, b);
  return {a.time, b.time, m.time, m.time, i, false};
}

size_t BitReader::nextBits(std::span<Bit> bits) {
  size_t n = 0;
  while (n < bits.size() && next(bits[n]))
    if (gap(bits[n++])) break;
  return n;
}

void AudioBits::searchAfter(const Bit& b) {
  window_.clear();
  finalGap_ = false;
  searchFrom_ = b.mark + 1;
  ended_ = false;
}

void AudioBits::toneBit(const Bit& b) {
  std::deque<double>& l = learnt_[b.value];
  l.push_back(b.length);
  learntSum_[b.value] += b.length;
  if (l.size() > kLearnBits) {
    learntSum_[b.value] -= l.front();
    l.pop_front();
  }
  if (learnt_[0].size() >= kMinLearnBits && learnt_[1].size() >= kMinLearnBits)
    setClasses(learntSum_[0] / static_cast<double>(learnt_[0].size()),
               learntSum_[1] / static_cast<double>(learnt_[1].size()));
}

bool AudioBits::clear(const Bit& b) const {
  double m = bitMargin(b, classes_);
  return m >= kClearMargin && m <= kClearBeyond;
}

bool AudioBits::gap(const Bit& b) const { return isGap(b.length); }

bool AudioBits::isGap(double length) const { return length > kGapOnes * classes_.one; }

bool AudioBits::sharp(const Bit& b) const {
  double m = bitMargin(b, classes_);
  return m >= 1 - kSharpBand && m <= 1 + kSharpBand;
}

bool AudioBits::steady() const {
  // Hiss moves every edge on its own, so it spreads the bits at random from
  // one to the next, and a noisy enough tone spreads them as widely as
  // beating does; beating wanders over many bits.  The means of a few
  // successive bits of a class keep the wander and shed most of the hiss,
  // and it is their spread that is judged.
  const double spread = kSteadySpread * (classes_.one - classes_.zero);
  for (size_t k = 0; k < 2; ++k) {
    const std::deque<double>& l = learnt_[k];
    if (l.size() < kMinLearnBits) return false;
    const double mean = learntSum_[k] / static_cast<double>(l.size());
    double run = 0, squares = 0;
    size_t runs = 0;
    for (size_t j = 0; j < l.size(); ++j) {
      run += l[j];
      if (j >= kSteadyRun) run -= l[j - kSteadyRun];
      if (j + 1 < kSteadyRun) continue;
      const double d = run / static_cast<double>(kSteadyRun) - mean;
      squares += d * d;
      ++runs;
    }
    if (std::sqrt(squares / static_cast<double>(runs)) > spread) return false;
  }
  return true;
}

StreamBits::StreamBits(std::vector<uint8_t> bytes) {
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  auto at = std::make_shared<size_t>(0);
  fetch_ = [held, at](std::span<uint8_t> out) {
    size_t n = std::min(out.size(), held->size() - *at);
    std::copy_n(held->begin() + static_cast<long>(*at), n, out.begin());
    *at += n;
    return n;
  };
}

bool StreamBits::bit(size_t i, uint8_t& value) {
  const size_t byte = i / kByteBits;
  while (byte >= base_ + held())
    if (!fetchBlock()) return false;
  value =
      static_cast<uint8_t>(buffer_[head_ + (byte - base_)] >> (kByteBits - 1 - i % kByteBits) & 1);
  return true;
}

// The next block of the stream, after the bytes still held.
bool StreamBits::fetchBlock() {
  if (ended_) return false;
  constexpr size_t kBlockBytes = 1 << 16;
  // The bytes let go of leave the front in one move, once they are most.
  if (head_ >= kBlockBytes && head_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(head_));
    head_ = 0;
  }
  const size_t old = buffer_.size();
  buffer_.resize(old + kBlockBytes);
  const size_t n = fetch_(std::span<uint8_t>(buffer_).subspan(old));
  buffer_.resize(old + n);
  ended_ = n == 0;
  return n > 0;
}

void StreamBits::release(size_t bitIndex) {
  const size_t n = std::min(bitIndex / kByteBits - std::min(bitIndex / kByteBits, base_), held());
  head_ += n;
  base_ += n;
}

bool StreamBits::findTone() {
  // The next run of alternating bits long enough to be a tone.
  uint8_t prev = 0, v = 0;
  size_t runStart = at_, run = 0;
  for (size_t i = at_;; ++i) {
    if (!bit(i, v)) {
      at_ = i;
      return false;
    }
    if (run > 0 && v == prev) {
      runStart = i;
      run = 0;
    }
    if (run == 0) release(i);
    ++run;
    prev = v;
    if (run == kMinTonePeriods) {
      at_ = runStart;
      return true;
    }
  }
}

bool StreamBits::next(Bit& b) {
  uint8_t v = 0;
  if (!bit(at_, v)) return false;
  b.value = v;
  b.start = static_cast<double>(at_) / kByteBits;
  b.end = b.start + 1.0 / kByteBits;
  b.length = 0;
  b.mark = at_;
  ++at_;
  if (at_ % (1 << 16) == 0) release(at_ > 64 ? at_ - 64 : 0);
  return true;
}

// A stream has no pauses: bits until the span is full or the stream ends.
size_t StreamBits::nextBits(std::span<Bit> bits) {
  size_t n = 0;
  while (n < bits.size() && next(bits[n])) ++n;
  return n;
}

void StreamBits::searchAfter(const Bit& b) { at_ = b.mark + 1; }
