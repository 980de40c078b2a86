#include "check/edges.h"

#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "check/unusable.h"

namespace {

// The midline follows the signal's mean over 5 ms: many bit periods at
// every speed, yet quick enough for the slow drift of a coupling capacitor.
constexpr unsigned kMidlineWindowDivisor = 200;
constexpr size_t kMinMidlineWindow = 16;
// Hysteresis as a share of the recent mean distance from the midline.
constexpr double kHysteresis = 0.25;
// Below this (about -100 dBFS) the signal is silence, whatever the
// resampler's rounding leaves.
constexpr double kSilence = 1e-5;
// The mean may stray from halfway between the two levels by at most this
// share of the distance between them; at full volume it stays well within.
constexpr double kMidlineDrift = 0.05;
// How fast the levels' step size follows the signal's spread (the mean
// distance of its samples from their mean), and the step as a share of it:
// small enough that noise hardly moves a level, large enough to follow a
// change of volume within some 20 ms.
constexpr double kSpreadRate = 1.0 / 64;
constexpr double kLevelStep = 1.0 / 100;
constexpr size_t kBlockFrames = 1 << 14;

}  // namespace

// The two levels of the signal, and the range they leave the midline.
//
// The midline is the signal's mean, but kept within a narrow band around
// halfway between a top and a bottom level.  A square wave at full volume
// has its mean there anyway; one that dwells longer on one level, or
// carries a spike beyond it (the middle sample of tonebin's odd periods
// at low volumes lies above the high level), drags its mean towards that
// level, until the reconstruction's ringing on it crosses the hysteresis
// and makes a false pair of edges.  The levels do not depend on how long
// the signal dwells on each: each is a running median of the samples on
// its side of the mean, found by steps (a sample moves the level of its
// side a small step towards itself, so a level settles where as many of
// them lie above it as below, whatever the spikes beside it), and follows
// a drift or a change of volume.  They are followed on the samples of the
// input themselves: the reconstruction rings around a square wave's
// levels, and the steep filter behind it takes away what lies near the
// Nyquist rate, so its points show the levels less plainly.
struct Levels {
  size_t window = 1;         // samples in the mean's window
  std::vector<double> ring;  // the last window of samples
  size_t slot = 0, held = 0;
  double sum = 0, mean = 0, perHeld = 1;
  double top = 0, bottom = 0, spread = 0;

  // A sample enters; the range the midline may take after it.  Written
  // so that each sample's chains of dependent arithmetic stay short: this
  // runs once a sample, and waits on the sample before.
  void push(double v, float& lowest, float& highest) {
    double old = 0;
    if (held == window) {
      old = ring[slot];
    } else {
      ++held;
      perHeld = 1.0 / static_cast<double>(held);
    }
    ring[slot] = v;
    sum += v - old;
    if (++slot == window) slot = 0;
    mean = sum * perHeld;
    // Kept above silence: through a long silence it would otherwise decay
    // into subnormal numbers, which the processor works on slowly.
    spread = std::max(spread * (1 - kSpreadRate) + std::abs(v - mean) * kSpreadRate, kSilence);
    const double step = kLevelStep * spread;
    const bool above = v > mean;
    const double l = above ? top : bottom;
    const double moved = l + (v > l ? step : -step);
    top = above ? moved : top;
    bottom = above ? bottom : moved;
    lowest = static_cast<float>((top + bottom) / 2 - kMidlineDrift * (top - bottom));
    highest = static_cast<float>((top + bottom) / 2 + kMidlineDrift * (top - bottom));
  }
};

// The sum of the last values of a window, kept as they come and go.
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

// The midline, the hysteresis and the edges of the reconstruction, one
// point at a time.  The window moves a sample of the input (kUpsampling
// points) at a time, which is all a mean over 5 ms needs and keeps the
// work per point small; the midline is then held within the range the
// levels give for the newest sample.
struct Midline {
  size_t window = 0;        // points in the window, odd
  std::vector<float> ring;  // the last points, point n at [n & mask]
  size_t mask = 0;          // a power of two less one, window or more
  size_t groups = 1;        // samples of the input in a window
  // Sums of whole samples' points: of the points themselves (the mean) and
  // of their distance from the midline (the level).
  WindowSum points, levels;
  double groupSum = 0, levelGroup = 0;
  unsigned inGroup = 0, levelInGroup = 0;
  double mean = 0, h = kSilence;
  uint64_t count = 0;
  uint64_t samples = 0;  // samples of the input whose points have all come
  double prev = 0, lastUp = 0, lastDown = 0;
  enum State { kUnknown, kLow, kHigh } state = kUnknown;

  // A point enters the window, and the point at the window's centre is
  // judged.  level holds the midline's range for sample i of the input at
  // [2 * (i - levelBase)].
  [[gnu::always_inline]] void push(float v, const float* level, uint64_t levelBase,
                                   std::vector<Edge>& edges) {
    ring[count & mask] = v;
    groupSum += v;
    if (++inGroup == kUpsampling) {
      points.add(groupSum);
      groupSum = 0;
      inGroup = 0;
      const float* l = level + 2 * (samples - levelBase);
      mean = std::clamp(points.sum / static_cast<double>(points.held * kUpsampling),
                        static_cast<double>(l[0]), static_cast<double>(std::max(l[0], l[1])));
      ++samples;
    }
    ++count;
    const size_t half = window / 2;
    if (count <= half) return;
    // The centre is half a window behind the newest point.
    const uint64_t centre = count - 1 - half;
    judge(centre, ring[centre & mask] - mean, edges);
  }

  // The last points, whose windows reach past the end of the signal: they
  // keep the last window's midline.
  void drain(std::vector<Edge>& edges) {
    const size_t half = window / 2;
    uint64_t first = count > half ? count - half : 0;
    for (uint64_t c = first; c < count; ++c) judge(c, ring[c & mask] - mean, edges);
  }

  [[gnu::always_inline]] void judge(uint64_t n, double x, std::vector<Edge>& edges) {
    // The recent mean distance from the midline, by whole samples too.
    levelGroup += std::abs(x);
    if (++levelInGroup == kUpsampling) {
      levels.add(levelGroup);
      levelGroup = 0;
      levelInGroup = 0;
      h = std::max(kHysteresis * levels.sum / static_cast<double>(levels.held * kUpsampling),
                   kSilence);
    }
    // Where the signal crossed the midline between the last point and this.
    if ((prev < 0) != (x < 0) && n > 0) {
      double t = static_cast<double>(n - 1) + prev / (prev - x);
      if (x >= 0)
        lastUp = t;
      else
        lastDown = t;
    }
    // An edge once the signal is clear of the midline on the other side.
    if (x > h) {
      if (state == kLow) edges.push_back({lastUp / kUpsampling, true});
      state = kHigh;
    } else if (x < -h) {
      if (state == kHigh) edges.push_back({lastDown / kUpsampling, false});
      state = kLow;
    }
    prev = x;
  }
};

// The reconstruction, the midline and the edges, fed one block at a time.
class EdgeFinder {
 public:
  explicit EdgeFinder(unsigned rate) {
    soxr_error_t error = nullptr;
    // The resampler's defaults are what the detector wants: float samples
    // in and out, its high quality (steep enough to keep everything up to
    // 90 % of the file's Nyquist rate), one thread.
    soxr_ = soxr_create(rate, static_cast<double>(rate) * kUpsampling, 1, &error, nullptr, nullptr,
                        nullptr);
    if (!soxr_ || error) unusable("the resampler cannot run at this sample rate");
    Midline& m = midline_;
    m.window = std::max<size_t>(kMinMidlineWindow, rate * kUpsampling / kMidlineWindowDivisor) | 1;
    m.ring.assign(std::bit_ceil(m.window), 0.0f);
    m.mask = m.ring.size() - 1;
    m.groups = std::max<size_t>(1, m.window / kUpsampling);
    m.points.ring.assign(m.groups, 0.0);
    m.levels.ring.assign(m.groups, 0.0);
    levels_.window = m.groups;
    levels_.ring.assign(levels_.window, 0.0);
  }
  ~EdgeFinder() { soxr_delete(soxr_); }
  EdgeFinder(const EdgeFinder&) = delete;
  EdgeFinder& operator=(const EdgeFinder&) = delete;

  // Feeds frames (none to flush at the end) and appends the edges found.
  void feed(const float* in, size_t frames, std::deque<Edge>& edges) {
    out_.resize(frames * kUpsampling + 256);
    // Worked on as locals, whose fields stay in registers.
    Midline m = std::move(midline_);
    Levels lv = std::move(levels_);
    // The levels of the samples whose points have not all come yet, then
    // of the new ones.
    const uint64_t done = m.samples;
    level_.erase(level_.begin(), level_.begin() + static_cast<long>(2 * (done - levelBase_)));
    levelBase_ = done;
    const size_t kept = level_.size();
    level_.resize(kept + 2 * frames);
    for (size_t i = 0; i < frames; ++i)
      lv.push(in[i], level_[kept + 2 * i], level_[kept + 2 * i + 1]);
    if (!in) {
      // The points that come after the last sample keep its levels.
      const float lo = level_.size() >= 2 ? level_[level_.size() - 2] : 0.0f;
      const float hi = level_.size() >= 2 ? level_.back() : 0.0f;
      level_.resize(level_.size() + 2 * 256, 0.0f);
      for (size_t i = kept; i < level_.size(); i += 2) {
        level_[i] = lo;
        level_[i + 1] = hi;
      }
    }
    found_.clear();
    size_t inDone = 0;
    while (true) {
      size_t took = 0, made = 0;
      soxr_process(soxr_, in ? in + inDone : nullptr, in ? frames - inDone : 0, &took, out_.data(),
                   out_.size(), &made);
      inDone += took;
      const float* out = out_.data();
      const float* level = level_.data();
      for (size_t i = 0; i < made; ++i) m.push(out[i], level, levelBase_, found_);
      if (in ? inDone >= frames && made < out_.size() : made == 0) break;
    }
    if (!in) m.drain(found_);
    midline_ = std::move(m);
    levels_ = std::move(lv);
    edges.insert(edges.end(), found_.begin(), found_.end());
  }

 private:
  soxr_t soxr_ = nullptr;
  std::vector<float> out_;
  Midline midline_;
  Levels levels_;
  // The range of the midline at each sample from levelBase_ on.
  std::vector<float> level_;
  uint64_t levelBase_ = 0;
  std::vector<Edge> found_;
};

EdgeSource::EdgeSource(SampleSource& source)
    : source_(source),
      rate_(source.sampleRate),
      finder_(std::make_unique<EdgeFinder>(source.sampleRate)) {
  in_.resize(kBlockFrames);
}

EdgeSource::~EdgeSource() = default;

bool EdgeSource::more() {
  if (ended_) return false;
  size_t n = source_.read(in_);
  frames_ += n;
  if (n == 0) {
    ended_ = true;
    finder_->feed(nullptr, 0, edges_);
    return true;
  }
  finder_->feed(in_.data(), n, edges_);
  return true;
}

bool EdgeSource::get(size_t i, Edge& e) {
  // An edge let go is gone; asking for it is a fault of the caller, and
  // ends the input here rather than reading outside what is held.
  if (i < base_) return false;
  while (i >= base_ + edges_.size())
    if (!more()) return false;
  e = edges_[i - base_];
  return true;
}

void EdgeSource::release(size_t i) {
  while (base_ < i && !edges_.empty()) {
    edges_.pop_front();
    ++base_;
  }
}
