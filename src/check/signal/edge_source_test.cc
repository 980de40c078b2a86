// The edge finder on short sample sequences: where each edge falls and
// which way it goes, whatever the level, offset or noise on the levels.
#include "check/signal/edge_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "check/input/sample_test_source.h"
#include "check/signal/edge_finding_stages.h"

namespace {

using checktest::MemorySource;
using checktest::squareWave;

std::vector<Edge> edgesOf(const std::vector<float>& samples, unsigned rate = 44100,
                          bool everywhere = false, size_t longestRead = SIZE_MAX) {
  MemorySource source(samples, rate, longestRead);
  EdgeSource edges(source, everywhere);
  std::vector<Edge> all;
  Edge e;
  for (size_t i = 0; edges.get(i, e); ++i) all.push_back(e);
  return all;
}

// Whether two runs found the same edges, every time to the last bit; the
// first difference when not.
::testing::AssertionResult sameEdges(const std::vector<Edge>& got, const std::vector<Edge>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " edges, expected " << want.size();
  for (size_t k = 0; k < got.size(); ++k)
    if (got[k].time != want[k].time || got[k].rising != want[k].rising)
      return ::testing::AssertionFailure()
             << "edge " << k << ": " << (got[k].rising ? "rising" : "falling") << " at "
             << got[k].time << ", expected " << (want[k].rising ? "rising" : "falling") << " at "
             << want[k].time;
  return ::testing::AssertionSuccess();
}

TEST(Edges, square_waves_give_one_edge_at_each_step_between_samples) {
  struct Case {
    const char* name;
    float high, low;
    bool inverted;
    double noise;  // peak of uniform noise added to every sample
  };
  const std::vector<Case> cases = {
      {"full scale", 0.98f, -0.98f, false, 0},
      {"weak, above a DC offset", 0.15f, 0.05f, false, 0},
      {"inverted", 0.8f, -0.8f, true, 0},
      {"noise on the levels", 0.5f, -0.5f, false, 0.05},
  };
  // Half periods of 3 and 5 samples: a zero and a one bit at 44.1 kHz.
  std::vector<int> halves;
  for (int k = 0; k < 2000; ++k) halves.push_back(k % 4 < 2 ? 3 : 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> s =
        squareWave(halves, c.inverted ? c.low : c.high, c.inverted ? c.high : c.low, 2000);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> noise(-c.noise, c.noise);
    if (c.noise > 0)
      for (float& v : s) v += static_cast<float>(noise(random));
    std::vector<Edge> edges = edgesOf(s);
    // Once the midline has settled, each step has one edge, halfway
    // between its two samples, rising and falling in turn, and there is
    // no other.  (The steep reconstruction rings before the first step and
    // after the last; the bit stage makes nothing of that.)
    // The midline's window reaches some 200 samples: it takes in the
    // lead-in before the first steps and after the last.
    const size_t kSettle = 1000, kLast = halves.size() - 100;
    std::vector<double> steps;
    double at = 2000;
    for (int n : halves) steps.push_back(at += n);
    const double from = steps[kSettle] - 1, to = steps[kLast] + 0.5;
    std::vector<Edge> settled;
    for (const Edge& e : edges)
      if (e.time > from && e.time < to) settled.push_back(e);
    ASSERT_EQ(settled.size(), kLast - kSettle + 1);
    for (size_t k = 0; k < settled.size(); ++k) {
      const double step = steps[kSettle + k];
      EXPECT_NEAR(settled[k].time, step - 0.5, 0.15) << "step at sample " << step;
      EXPECT_EQ(settled[k].rising, (k % 2 == 1) != c.inverted) << "step at sample " << step;
    }
  }
}

// The curve is worked out only near the midline; everywhere else a
// comparison stands for it.  That must lose no edge and move none, on
// signals whose samples lie near the midline in every way they do in
// practice: steps, a sine, noise, a soft top end, a fading level, and
// the odd periods whose middle sample sits on the midline.
TEST(Edges, following_the_curve_only_near_the_midline_finds_the_same_edges) {
  struct Case {
    const char* name;
    unsigned rate;
    std::function<float(size_t i)> sample;
  };
  auto bitAt = [](size_t i, size_t zero, size_t one) {
    // Half periods of zero and one bits, one of each in turn, then two ones.
    const size_t cycle = 2 * zero + 4 * one;
    const size_t at = i % cycle;
    return at < zero ? 1.0f : at < 2 * zero ? -1.0f : (at - 2 * zero) / one % 2 == 0 ? 1.0f : -1.0f;
  };
  std::mt19937 random(7);
  std::normal_distribution<float> hiss(0.0f, 1.0f);
  std::vector<float> noise(60000);
  for (float& v : noise) v = hiss(random);
  const std::vector<Case> cases = {
      {"square, 3 and 5", 44100, [&](size_t i) { return 0.9f * bitAt(i, 3, 5); }},
      {"square, 2 and 3", 22050, [&](size_t i) { return 0.5f * bitAt(i, 2, 3); }},
      {"odd periods with a middle sample on the midline", 44100,
       [&](size_t i) {
         const size_t at = i % 7;
         return at == 3 ? 0.0f : at < 3 ? 0.1f : -0.1f;
       }},
      {"sine", 44100,
       [](size_t i) { return 0.7f * static_cast<float>(std::sin(0.9 * static_cast<double>(i))); }},
      {"sine near the Nyquist rate", 44100,
       [](size_t i) { return 0.7f * static_cast<float>(std::sin(2.7 * static_cast<double>(i))); }},
      {"square in noise", 44100,
       [&](size_t i) { return 0.5f * bitAt(i, 3, 5) + 0.15f * noise[i]; }},
      {"noise alone", 44100, [&](size_t i) { return 0.1f * noise[i]; }},
      {"fading square", 44100,
       [&](size_t i) { return bitAt(i, 4, 6) / (1.0f + static_cast<float>(i) / 2000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> s(noise.size());
    for (size_t i = 0; i < s.size(); ++i) s[i] = c.sample(i);
    // A soft top end, as a cable gives it, on a copy.
    std::vector<float> soft = s;
    for (size_t i = 1; i < soft.size(); ++i) soft[i] = soft[i - 1] + 0.5f * (soft[i] - soft[i - 1]);
    for (const std::vector<float>* signal : {&s, &soft}) {
      const std::vector<Edge> near = edgesOf(*signal, c.rate);
      const std::vector<Edge> all = edgesOf(*signal, c.rate, true);
      EXPECT_TRUE(sameEdges(near, all));
    }
  }
}

// Blocks of any length, as a pipe hands them over, split the groups of
// samples the midline is judged by anywhere: the edges stay the same.
TEST(Edges, short_reads_find_the_same_edges) {
  std::mt19937 random(11);
  std::normal_distribution<float> hiss(0.0f, 0.05f);
  std::vector<float> s(80000);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = ((i / 3) % 3 ? 0.6f : -0.6f) / (1.0f + static_cast<float>(i) / 50000) + hiss(random);
  const std::vector<Edge> whole = edgesOf(s);
  ASSERT_GT(whole.size(), 5000u);
  for (size_t longest : {7u, 1000u, 4097u}) {
    SCOPED_TRACE(longest);
    const std::vector<Edge> pieces = edgesOf(s, 44100, false, longest);
    EXPECT_TRUE(sameEdges(pieces, whole));
  }
}

// The stages one after another on one thread, block by block, find the
// edges their threads find.
TEST(Edges, the_stages_on_one_thread_find_what_their_threads_find) {
  std::mt19937 random(3);
  std::normal_distribution<float> hiss(0.0f, 0.1f);
  std::vector<float> s(100000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = ((i / 4) % 2 ? 0.5f : -0.5f) + hiss(random);
  MidlineTracker tracker(44100);
  StretchCutter cutter(44100);
  IntervalJudge judge(44100, false);
  CrossingFollower follower;
  std::vector<Edge> inTurn;
  for (size_t at = 0;; at += 8192) {
    const std::span<const float> block = std::span(s).subspan(
        std::min(at, s.size()), std::min<size_t>(8192, s.size() - std::min(at, s.size())));
    std::vector<double> mids;
    std::vector<CurveInterval> intervals;
    tracker.feed(block, mids);
    judge.judge(cutter.cut(block, mids), block, intervals);
    follower.follow(intervals, inTurn);
    if (block.empty()) break;
  }
  const std::vector<Edge> threaded = edgesOf(s);
  ASSERT_GT(threaded.size(), 1000u);
  EXPECT_TRUE(sameEdges(inTurn, threaded));
}

// A source that fails at its read number failAt (a file that cannot be
// read further, a pipe that breaks).
class FailingSource : public MemorySource {
 public:
  FailingSource(std::vector<float> samples, size_t failAt)
      : MemorySource(std::move(samples), 44100), failAt_(failAt) {}
  size_t read(std::span<float> out) override {
    if (reads_++ == failAt_) throw std::runtime_error("cannot read");
    return MemorySource::read(out);
  }

 private:
  size_t failAt_, reads_ = 0;
};

// A read that fails reaches the caller where it would have read that block
// itself, after the same edges in every run, however far the threads had
// got.
TEST(Edges, a_failed_read_ends_the_edges_at_the_same_place_every_time) {
  std::vector<float> s(400000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 5) % 2 ? 0.7f : -0.7f;
  for (size_t failAt : {0u, 1u, 6u}) {
    SCOPED_TRACE(failAt);
    std::optional<std::pair<size_t, uint64_t>> first;
    for (int run = 0; run < 5; ++run) {
      FailingSource source(s, failAt);
      EdgeSource edges(source);
      size_t taken = 0;
      Edge e;
      try {
        while (edges.get(taken, e)) ++taken;
        ADD_FAILURE() << "the failed read was not reported";
      } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "cannot read");
      }
      const std::pair<size_t, uint64_t> reached{taken, edges.frames()};
      if (!first) first = reached;
      EXPECT_EQ(reached, *first) << "run " << run;
    }
    if (failAt == 0) {
      EXPECT_EQ(first->first, 0u);
    }
  }
}

TEST(Edges, silence_and_a_constant_level_have_none) {
  EXPECT_TRUE(edgesOf(std::vector<float>(20000, 0.0f)).empty());
  EXPECT_TRUE(edgesOf(std::vector<float>(20000, 0.4f)).empty());
  // Noise far below any signal does not make edges of its own either,
  // once the midline and the hysteresis have its measure.
  std::vector<float> hiss(20000);
  std::mt19937 random(2);
  std::uniform_real_distribution<float> noise(-1e-6f, 1e-6f);
  for (float& v : hiss) v = noise(random);
  EXPECT_TRUE(edgesOf(hiss).empty());
}

TEST(Edges, edges_released_are_not_handed_out_again) {
  std::vector<int> halves(200, 4);
  std::vector<float> s = squareWave(halves, 0.5f, -0.5f, 500);
  MemorySource source(s, 44100);
  EdgeSource edges(source);
  Edge e;
  ASSERT_TRUE(edges.get(100, e));
  edges.release(50);
  EXPECT_EQ(edges.firstHeld(), 50u);
  EXPECT_FALSE(edges.get(49, e));
  EXPECT_TRUE(edges.get(50, e));
  EXPECT_FALSE(edges.get(100000, e));
  EXPECT_EQ(edges.frames(), s.size());
}

}  // namespace
