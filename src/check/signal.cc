#include "check/signal.h"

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
    if (!soxr_ || error) throw Unusable{"the resampler cannot run at this sample rate"};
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

namespace {

class VectorSource : public SampleSource {
 public:
  VectorSource(const std::vector<float>& s, unsigned rate) : s_(s) {
    sampleRate = rate;
    channels = 1;
  }
  size_t read(std::span<float> out) override {
    size_t n = std::min(out.size(), s_.size() - at_);
    std::copy_n(s_.begin() + static_cast<long>(at_), n, out.begin());
    at_ += n;
    return n;
  }

 private:
  const std::vector<float>& s_;
  size_t at_ = 0;
};

}  // namespace

std::vector<Edge> findEdges(const std::vector<float>& samples, unsigned sampleRate) {
  VectorSource src(samples, sampleRate);
  EdgeSource edges(src);
  std::vector<Edge> all;
  Edge e;
  for (size_t i = 0; edges.get(i, e); ++i) all.push_back(e);
  return all;
}

namespace {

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
      return true;
    }
    // Keep the edges that a run may still start from.
    size_t keep = i >= 4 ? i - 4 : 0;
    for (const Run& k : run)
      if (k.length > 0) keep = std::min(keep, k.start);
    edges_.release(keep);
  }
}

bool AudioBits::rawPeriod(Period& p) {
  Edge a, m, b;
  if (ended_ || !edges_.get(boundary_, a) || !edges_.get(boundary_ + 1, m) ||
      !edges_.get(boundary_ + 2, b)) {
    // A signal that stops long before the input ends: the pause is one
    // last period, which no bit is.
    const double end = static_cast<double>(edges_.frames());
    if (!ended_ && !finalGap_ && edges_.get(boundary_, a) &&
        end - a.time > kGapOnes * classes_.one) {
      finalGap_ = true;
      p = {a.time, end, end, end, boundary_, false};
      ended_ = true;
      return true;
    }
    ended_ = true;
    return false;
  }
  p = {a.time, b.time, m.time, m.time, boundary_, false};
  boundary_ += 2;
  return true;
}

double AudioBits::fit(double length) const {
  return std::min(std::abs(length - classes_.zero), std::abs(length - classes_.one));
}

bool AudioBits::next(Bit& b) {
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
    if (window_.size() < 2) break;
    Period& w0 = window_[0];
    Period& w1 = window_[1];
    if (w0.length() < glitchLimit_ && !w0.kept) {
      w1 = joined(w0, w1);
      window_.pop_front();
      ++glitches_;
      continue;
    }
    if (w1.length() >= glitchLimit_ || w1.kept) break;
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
      break;
    }
    if (withEarlier) {
      w0 = joined(w0, w1);
      window_.erase(window_.begin() + 1);
    } else {
      window_[1] = joined(w1, window_[2]);
      window_.erase(window_.begin() + 2);
    }
    ++glitches_;
  }
  Period p = window_.front();
  window_.pop_front();
  b.value = p.length() >= classes_.threshold ? 1 : 0;
  b.start = p.start;
  b.length = p.length();
  b.mark = p.edge;
  edges_.release(p.edge);
  return true;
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

bool AudioBits::gap(const Bit& b) const { return b.length > kGapOnes * classes_.one; }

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
