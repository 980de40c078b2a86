// The stages that find a signal's edges, each fed one block after
// another: the levels and the midline (MidlineTracker), the hysteresis and
// the intervals where the curve may cross the midline with the curve's
// points there (StretchCutter cuts the blocks into stretches of groups,
// which IntervalJudge judges, each on its own), and the crossings that make
// edges (CrossingFollower).  EdgeSource (edge_source.h) runs them on threads
// of their own, the judging on several at once; they work as well one after
// another on one thread.
//
// How: from samples to edges, the signal as a device's input hears it.
//
// The file's samples are only points of the waveform a player sends: the
// converter behind them (a DAC, a phone, a Bluetooth receiver) puts the
// band-limited curve through those points on the wire, and that curve can
// cross its midline between two samples, or elsewhere than a straight line
// between them suggests.  So edges are found on that curve, worked out at
// four points per sample with a windowed sinc, but only between samples
// where it may cross the midline; where two samples lie far out on one
// side, the curve between them stays there, and a comparison suffices.
//
// The midline is a running mean over 5 ms, centred, so any level and any
// DC offset or slow drift will do; it is held near halfway between the
// signal's two levels, so that a signal that dwells longer on one level,
// or has spikes beyond it, does not drag it towards that level.  An edge
// is where the curve crosses the midline, timed between two of its
// points, once it has also moved clear of the midline by a hysteresis of
// a quarter of its recent mean distance from it, so that noise riding on
// a level stretch adds no edges.  Edges alternate rising and falling.
// Times are in samples of the file, from its first sample.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "check/input/lanes.h"
#include "check/signal/edge_records.h"
#include "check/signal/handoff.h"

// The midline follows the signal's mean over 5 ms: many bit periods at
// every speed, yet quick enough for the slow drift of a coupling capacitor.
inline constexpr unsigned kMidlineWindowDivisor = 200;
// Hysteresis as a share of the recent mean distance from the midline.
inline constexpr double kHysteresis = 0.25;
// Below this (about -100 dBFS) the signal is silence.
inline constexpr double kSilence = 1e-5;
// The mean may stray from halfway between the two levels by at most this
// share of the distance between them; at full volume it stays well within.
inline constexpr double kMidlineDrift = 0.05;
// How fast the levels' step size follows the signal's spread (the mean
// distance of its samples from their mean), per sample, and the step as a
// share of it: small enough that noise hardly moves a level, large enough
// to follow a change of volume within some 20 ms.
inline constexpr double kSpreadRate = 1.0 / 64;
inline constexpr double kLevelStep = 1.0 / 100;
// Samples (or edges) let go of leave the front of their buffer in one move
// once this many have gathered there, not one by one.
inline constexpr size_t kTrimFrames = 1 << 14;

// The band-limited curve between two samples, at kUpsampling points per
// sample: a windowed sinc whose cutoff is the file's Nyquist rate, so
// that the curve passes through every sample (the first point of each
// sample is the sample itself) and only the points between need work.
// Each point weighs kTaps samples around it, with weights that add up to
// one, so a steady level stays where it is.
struct Reconstruction {
  static constexpr size_t kTaps = 12;
  static_assert(kTaps % 4 == 0);
  static constexpr size_t kLanes = kTaps / 4;
  // weight[p][k / 4][k % 4]: of sample i - kTaps / 2 + 1 + k for the point
  // at i + p / kUpsampling.
  std::array<std::array<Lanes, kLanes>, kUpsampling> weight{};

  Reconstruction() {
    constexpr double kBeta = 6;  // the Kaiser window's shape
    const double half = kTaps / 2.0;
    auto bessel0 = [](double x) {
      double sum = 1, term = 1;
      for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
      }
      return sum;
    };
    for (size_t p = 0; p < kUpsampling; ++p) {
      double total = 0;
      std::array<double, kTaps> w{};
      for (size_t k = 0; k < kTaps; ++k) {
        const double d = static_cast<double>(p) / kUpsampling + half - 1 - static_cast<double>(k);
        const double sinc = d == 0 ? 1 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        const double u = std::min(1.0, std::abs(d) / half);
        w[k] = sinc * bessel0(kBeta * std::sqrt(1 - u * u)) / bessel0(kBeta);
        total += w[k];
      }
      for (size_t k = 0; k < kTaps; ++k) weight[p][k / 4][k % 4] = static_cast<float>(w[k] / total);
    }
  }

  // The points of the curve from sample s[0] on, up to the next sample.
  [[gnu::always_inline]] std::array<float, kUpsampling> points(const float* s) const {
    const float* from = s - (kTaps / 2 - 1);
    std::array<Lanes, kLanes> x;
    for (size_t k = 0; k < kLanes; ++k) x[k] = lanesAt(from + 4 * k);
    std::array<float, kUpsampling> r;
    for (size_t p = 1; p < kUpsampling; ++p) {
      Lanes sum = weight[p][0] * x[0];
      for (size_t k = 1; k < kLanes; ++k) sum += weight[p][k] * x[k];
      r[p] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
    r[0] = s[0];
    return r;
  }
};

// A sum over the last values of a window, kept as they come and go.
struct WindowSum {
  std::vector<double> ring;
  size_t slot = 0, held = 0;
  double sum = 0;

  void add(double v) {
    if (held == ring.size())
      sum -= ring[slot];
    else
      ++held;
    ring[slot] = v;
    sum += v;
    if (++slot == ring.size()) slot = 0;
  }
};

// The sum of a group's terms, four lanes at a time, which the processor
// adds side by side where one running sum would wait on each addition.
template <size_t n, class Term>
[[gnu::always_inline]] inline float groupSum(const float* s, Term term) {
  static_assert(n % 4 == 0);
  Lanes sum{};
  for (size_t i = 0; i < n; i += 4) sum += term(lanesAt(s + i));
  return total(sum);
}

// The two levels of the signal, and the range they leave the midline.
//
// The midline is the signal's mean, but kept within a narrow band around
// halfway between a top and a bottom level.  A square wave at full volume
// has its mean there anyway; one that dwells longer on one level, or
// carries a spike beyond it (the middle sample of tonebin's odd periods
// at low volumes lies above the high level), drags its mean towards that
// level, until the curve's ringing on it crosses the hysteresis and makes
// a false pair of edges.  The levels do not depend on how long the signal
// dwells on each: each is a running median of the samples on its side of
// the mean, found by steps (a sample moves the level of its side a small
// step towards itself, so a level settles where as many of them lie above
// it as below, whatever the spikes beside it), and follows a drift or a
// change of volume.  The steps of a group of samples are taken together.
struct Levels {
  float top = 0, bottom = 0;
  double spread = kSilence;

  // The samples of a group enter, beside the mean of their window.
  template <size_t n>
  void push(const float* s, float mean) {
    const Lanes m = lanesOf(mean), up = lanesOf(1), down = lanesOf(-1);
    Lanes distance{}, topMoves{}, bottomMoves{};
    for (size_t i = 0; i < n; i += 4) {
      const Lanes v = lanesAt(s + i);
      distance += magnitude(v - m);
      const LaneMask above = v > m;
      const Lanes move = v > (above ? lanesOf(top) : lanesOf(bottom)) ? up : down;
      topMoves += above ? move : Lanes{};
      bottomMoves += above ? Lanes{} : move;
    }
    const double step = kLevelStep * spread;
    top += static_cast<float>(step * total(topMoves));
    bottom += static_cast<float>(step * total(bottomMoves));
    // Kept above silence: through a long silence it would otherwise decay
    // into subnormal numbers, which the processor works on slowly.
    spread = std::max(spread + kSpreadRate * (total(distance) - static_cast<double>(n) * spread),
                      kSilence);
  }
  double lowest() const { return (top + bottom) / 2.0 - kMidlineDrift * (top - bottom); }
  double highest() const { return (top + bottom) / 2.0 + kMidlineDrift * (top - bottom); }
};

// Where the curve crosses the midline, and the edges: one point at a
// time, in order.  An edge is the last crossing before the curve moved
// clear of the midline on the other side.
struct Crossings {
  double prev = 0, prevTime = 0, lastUp = 0, lastDown = 0;
  bool started = false;
  enum State { kUnknown, kLow, kHigh } state = kUnknown;

  // The same state to the last bit: from it the same points give the same
  // edges.
  bool same(const Crossings& o) const {
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    return bits(prev) == bits(o.prev) && bits(prevTime) == bits(o.prevTime) &&
           bits(lastUp) == bits(o.lastUp) && bits(lastDown) == bits(o.lastDown) &&
           started == o.started && state == o.state;
  }

  void judge(double x, double t, double h, std::vector<Edge>& edges) {
    if ((prev < 0) != (x < 0) && started) {
      const double at = prevTime + (t - prevTime) * (prev / (prev - x));
      if (x >= 0)
        lastUp = at;
      else
        lastDown = at;
    }
    started = true;
    if (x > h) {
      if (state == kLow) edges.push_back({lastUp, true});
      state = kHigh;
    } else if (x < -h) {
      if (state == kHigh) edges.push_back({lastDown, false});
      state = kLow;
    }
    prev = x;
    prevTime = t;
  }
};

// The samples are taken in groups of kGroup.  The midline of a group is
// the mean of a window of groups centred on it, held within the range the
// levels give; the hysteresis is a quarter of the mean distance from it
// over the window that ends there.  The curve between two samples is
// worked out only where it may cross the midline: where the two lie on its
// two sides, or one of them near it.  Elsewhere both samples lie far out
// on one side, and so does the curve between them (its ringing reaches a
// fraction of that distance), so they can change nothing: the curve was
// already on that side when the stretch began.
inline constexpr size_t kGroup = 32;

// Groups on each side of a group in its midline's window.
inline size_t windowRadius(unsigned rate) {
  const size_t window = rate / kMidlineWindowDivisor;
  return std::max<size_t>(1, (window / kGroup) / 2);
}

// The levels and the midline, fed one block at a time: a group's midline
// is known once the group a radius after it has come.
class alignas(kApart) MidlineTracker {
 public:
  explicit MidlineTracker(unsigned rate) : radius_(windowRadius(rate)) {
    sums_.ring.assign(2 * radius_ + 1, 0.0);
  }

  // Feeds frames and appends the midlines of the groups whose windows
  // they complete.
  void feed(std::span<const float> in, std::vector<double>& mids) {
    // A group begun in the last block is completed first.
    if (!partial_.empty()) {
      const size_t n = std::min(kGroup - partial_.size(), in.size());
      partial_.insert(partial_.end(), in.begin(), in.begin() + static_cast<long>(n));
      in = in.subspan(n);
      if (partial_.size() < kGroup) return;
      arrive(partial_.data(), mids);
      partial_.clear();
    }
    for (; in.size() >= kGroup; in = in.subspan(kGroup)) arrive(in.data(), mids);
    partial_.assign(in.begin(), in.end());
  }

 private:
  // A whole group: its levels, and the midline of the group a radius
  // behind it, whose window it completes.
  void arrive(const float* s, std::vector<double>& mids) {
    sums_.add(groupSum<kGroup>(s, [](Lanes v) { return v; }));
    const double mean = sums_.sum / static_cast<double>(sums_.held * kGroup);
    levels_.push<kGroup>(s, static_cast<float>(mean));
    if (++arrived_ > radius_)
      mids.push_back(
          std::clamp(mean, levels_.lowest(), std::max(levels_.lowest(), levels_.highest())));
  }

  size_t radius_;
  WindowSum sums_;
  Levels levels_;
  uint64_t arrived_ = 0;
  std::vector<float> partial_;
};

// A stretch of groups that can be judged apart from the others, on any
// thread: the groups themselves, the groups before them whose distances
// from the midline their hysteresis weighs, and the samples all of them
// and their curve reach, from those held back from earlier blocks on
// (the rest are the block's own).
struct GroupStretch {
  uint64_t firstGroup = 0;   // the first group judged
  size_t history = 0;        // groups before it, weighed but not judged
  std::vector<double> mids;  // the midlines of those, then of the groups judged
  int64_t from = 0;          // the index of the first sample the stretch reaches
  std::vector<float> held;   // the samples from there (or from the first) to the block
  bool last = false;         // the input ends with the block: every group left is judged
  uint64_t total = 0;        // samples of the input up to the block's end
  size_t judged() const { return mids.size() - history; }
};

// The blocks cut into stretches of groups, each of which can then be
// judged on its own (IntervalJudge), so that several threads can judge
// them at once: fed one block at a time, in order, with the midlines of
// its groups that the tracker has found, it keeps the samples and
// midlines that the next stretch reaches back to.
class alignas(kApart) StretchCutter {
 public:
  static constexpr size_t kReach = Reconstruction::kTaps / 2;

  explicit StretchCutter(unsigned rate) : radius_(windowRadius(rate)) {}

  // The next block (none at the end) and the midlines it completes.
  GroupStretch cut(std::span<const float> block, const std::vector<double>& mids) {
    GroupStretch s;
    s.firstGroup = judged_;
    s.history = static_cast<size_t>(std::min<uint64_t>(2 * radius_, judged_));
    s.mids.assign(history_.end() - static_cast<long>(s.history), history_.end());
    s.last = block.empty();
    if (s.last) {
      // The groups left at the end keep the last window's midline.
      const uint64_t groups = (samples_ + kGroup - 1) / kGroup;
      s.mids.insert(s.mids.end(), groups - judged_, lastMid_);
    } else {
      s.mids.insert(s.mids.end(), mids.begin(), mids.end());
    }
    s.from = static_cast<int64_t>((s.firstGroup - s.history) * kGroup) - int64_t{kReach};
    const uint64_t heldFrom = static_cast<uint64_t>(std::max<int64_t>(s.from, 0));
    s.held.assign(recent_.begin() + static_cast<long>(heldFrom - recentFirst_), recent_.end());
    samples_ += block.size();
    s.total = samples_;
    judged_ += s.judged();
    if (!s.mids.empty()) lastMid_ = s.mids.back();
    remember(block, s.mids);
    return s;
  }

 private:
  // What the next stretch reaches back to: the samples of the groups its
  // history holds and of those not yet judged, and their midlines.
  void remember(std::span<const float> block, const std::vector<double>& mids) {
    const size_t keep = (3 * radius_ + 2) * kGroup + kReach;
    if (block.size() >= keep) {
      recent_.assign(block.end() - static_cast<long>(keep), block.end());
    } else {
      recent_.insert(recent_.end(), block.begin(), block.end());
      if (recent_.size() > 2 * keep) recent_.erase(recent_.begin(), recent_.end() - static_cast<long>(keep));
    }
    recentFirst_ = samples_ - recent_.size();
    history_.insert(history_.end(), mids.begin(), mids.end());
    if (history_.size() > 4 * radius_)
      history_.erase(history_.begin(), history_.end() - static_cast<long>(2 * radius_));
  }

  size_t radius_;
  uint64_t samples_ = 0, judged_ = 0;
  double lastMid_ = 0;
  std::vector<float> recent_;  // the input's last samples
  uint64_t recentFirst_ = 0;   // the index of recent_[0]
  std::vector<double> history_;  // the midlines of the last groups judged
};

// Judges stretches: each one's groups, their hysteresis and the intervals
// in them where the curve may cross the midline, with the curve's points.
class IntervalJudge {
 public:
  static constexpr size_t kReach = StretchCutter::kReach;
  // A sample nearer the midline than this many times the hysteresis may
  // have the curve cross beside it.
  static constexpr float kNear = 3;

  // everywhere: the curve is worked out between every two samples.
  IntervalJudge(unsigned rate, bool everywhere)
      : window_(2 * windowRadius(rate) + 1), everywhere_(everywhere) {}

  // The stretch with the samples of its block; appends the intervals.
  void judge(const GroupStretch& s, std::span<const float> block,
             std::vector<CurveInterval>& intervals) {
    intervals_.swap(intervals);
    if (!s.mids.empty()) {
      gather(s, block);
      distances_.clear();
      for (size_t k = 0; k < s.mids.size(); ++k) {
        const uint64_t group = s.firstGroup - s.history + k;
        judgeGroup(s, group, s.mids[k], k >= s.history);
      }
    }
    intervals_.swap(intervals);
  }

 private:
  // The stretch's samples in one run, from s.from on: the first sample of
  // the input stands for those before it, and at the end the last sample
  // for those after it.
  void gather(const GroupStretch& s, std::span<const float> block) {
    buf_.clear();
    const float first = s.held.empty() ? block.front() : s.held.front();
    if (s.from < 0) buf_.insert(buf_.end(), static_cast<size_t>(-s.from), first);
    buf_.insert(buf_.end(), s.held.begin(), s.held.end());
    buf_.insert(buf_.end(), block.begin(), block.end());
    if (s.last) buf_.insert(buf_.end(), kReach + kGroup, buf_.back());
  }

  // A group's distance from its midline, and, when it is judged, its
  // hysteresis (over the window of groups that ends with it) and the
  // intervals in it where the curve may cross.
  void judgeGroup(const GroupStretch& st, uint64_t group, double midline, bool judged) {
    const uint64_t from = group * kGroup;
    const float* s = buf_.data() + static_cast<size_t>(static_cast<int64_t>(from) - st.from);
    const float mid = static_cast<float>(midline);
    const Lanes m = lanesOf(mid);
    if (distances_.size() == window_) distances_.erase(distances_.begin());
    distances_.push_back(groupSum<kGroup>(s, [&](Lanes v) { return magnitude(v - m); }));
    if (!judged) return;
    double sum = 0;
    for (float d : distances_) sum += d;
    const float h = static_cast<float>(
        std::max(kHysteresis * sum / static_cast<double>(distances_.size() * kGroup), kSilence));
    const Lanes near = lanesOf(kNear * h);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kGroup, st.total - from));
    // The intervals from each sample to the next where the curve may cross.
    uint32_t mask = 0;
    for (size_t i = 0; i < kGroup; i += 4) {
      const Lanes d0 = lanesAt(s + i) - m, d1 = lanesAt(s + i + 1) - m;
      const LaneMask cross = ((d0 < 0) ^ (d1 < 0)) | (smaller(magnitude(d0), magnitude(d1)) < near);
      mask |= bitsOf(cross) << i;
    }
    if (everywhere_) mask = ~0u;
    mask &= n == 32 ? ~0u : (1u << n) - 1;
    // The last sample of the input has no interval after it.
    if (st.last && from + n == st.total) mask &= ~(1u << (n - 1));
    while (mask) {
      const auto i = static_cast<unsigned>(std::countr_zero(mask));
      mask &= mask - 1;
      const std::array<float, kUpsampling> r = curve_.points(s + i);
      intervals_.push_back(
          {from + i, h, {r[0] - mid, r[1] - mid, r[2] - mid, r[3] - mid, s[i + 1] - mid}});
    }
  }

  // The group after a group holds the samples its intervals' curve
  // reaches to.
  static_assert(kGroup > kReach);
  size_t window_;  // groups whose distances a hysteresis weighs
  bool everywhere_;
  Reconstruction curve_;
  std::vector<float> distances_;  // of the last groups, oldest first
  std::vector<float> buf_;
  std::vector<CurveInterval> intervals_;
};

// The edges in the intervals where the curve may cross the midline, in
// order.
// A block's crossings followed ahead of its turn, from no state at all in
// place of the one the blocks before it will leave: the edges, and the
// state along the way, at marks where the turn compares its own.
struct FollowGuess {
  struct Mark {
    size_t intervals = 0, edges = 0;  // followed, and found, up to the mark
    Crossings state;
  };
  std::vector<Edge> edges;
  std::vector<Mark> marks;
  Crossings end;
};

class alignas(kApart) CrossingFollower {
 public:
  void follow(const std::vector<CurveInterval>& intervals, std::vector<Edge>& edges) {
    found_.swap(edges);
    // Followed in a copy, which the edges written cannot alias, so that it
    // stays in registers.
    Crossings c = crossings_;
    for (const CurveInterval& i : intervals) interval(c, i);
    crossings_ = c;
    found_.swap(edges);
  }

  static void guess(const std::vector<CurveInterval>& intervals, FollowGuess& g) {
    CrossingFollower f;
    f.found_.swap(g.edges);
    f.found_.clear();
    g.marks.clear();
    Crossings c;
    for (size_t i = 0, mark = kFirstMark; i < intervals.size(); ++i) {
      f.interval(c, intervals[i]);
      if (i + 1 == mark) {
        g.marks.push_back({mark, f.found_.size(), c});
        mark *= 4;
      }
    }
    g.end = c;
    f.found_.swap(g.edges);
  }
  // The block's turn: its crossings followed from the state the blocks
  // before it left, up to a mark where that state has become the guess's.
  // From there on the two follow the same intervals from the same state
  // and find the same edges, so the guess's are taken; without such a mark
  // the whole block is followed here.
  void settle(const std::vector<CurveInterval>& intervals, const FollowGuess& g,
              std::vector<Edge>& edges) {
    found_.swap(edges);
    Crossings c = crossings_;
    size_t i = 0;
    bool caughtUp = false;
    for (const FollowGuess::Mark& m : g.marks) {
      for (; i < m.intervals; ++i) interval(c, intervals[i]);
      if (c.same(m.state)) {
        found_.insert(found_.end(), g.edges.begin() + static_cast<long>(m.edges), g.edges.end());
        c = g.end;
        caughtUp = true;
        break;
      }
    }
    if (!caughtUp)
      for (; i < intervals.size(); ++i) interval(c, intervals[i]);
    crossings_ = c;
    found_.swap(edges);
  }

 private:
  // The first mark; each later one lies four times as far into the block.
  static constexpr size_t kFirstMark = 16;

  void interval(Crossings& c, const CurveInterval& i) {
    const std::array<float, kUpsampling + 1>& x = i.points;
    const double t = static_cast<double>(i.index);
    const float h = i.hysteresis;
    const float d0 = x[0], d1 = x[kUpsampling];
    const bool low = d0 < 0;
    if (c.started && (c.prev < 0) == low && c.state == (low ? Crossings::kLow : Crossings::kHigh) &&
        std::abs(d1) > h && (d1 < 0) != low) {
      // The common case: from one side, clear of the midline, to the
      // other.  The one crossing is the edge, whichever of the points
      // between first moved clear.
      const bool n1 = x[1] < 0, n2 = x[2] < 0, n3 = x[3] < 0;
      if ((low != n1) + (n1 != n2) + (n2 != n3) + (n3 != !low) == 1) {
        // The points before the crossing are those on the first side (a
        // count, not a branch: where in the interval it falls is as good as
        // random).
        const unsigned k = (n1 == low) + (n2 == low) + (n3 == low);
        const float a = x[k], b = x[k + 1];
        // As the point by point judgement times it, to the last bit.
        const double before = t + static_cast<double>(k) / kUpsampling;
        const double at =
            before + (1.0 / kUpsampling) * (static_cast<double>(a) / (static_cast<double>(a) - b));
        const bool rising = low;
        c.lastUp = rising ? at : c.lastUp;
        c.lastDown = rising ? c.lastDown : at;
        found_.push_back({at, rising});
        c.state = rising ? Crossings::kHigh : Crossings::kLow;
        c.prev = d1;
        c.prevTime = t + 1;
        return;
      }
    }
    for (size_t p = 0; p < kUpsampling; ++p)
      c.judge(x[p], t + static_cast<double>(p) / kUpsampling, h, found_);
    c.judge(d1, t + 1, h, found_);
  }

  Crossings crossings_;
  std::vector<Edge> found_;
};
