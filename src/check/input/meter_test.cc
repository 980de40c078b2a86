// The signal meter on short sample sequences: runs of samples clipped at
// full scale told from a codec's overshoot, the peaks and mean, and the
// level of a stretch and how it changes.
#include "check/input/meter.h"

#include <gtest/gtest.h>

#include <vector>

#include "check/input/sample_test_source.h"

namespace {

using checktest::metered;

TEST(Meter, flat_runs_at_full_scale_are_clipping_and_overshoot_is_not) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    uint64_t runs, clipped, first;
  };
  const std::vector<Case> cases = {
      {"a flat run of three", {0.5f, 1.0f, 1.0f, 1.0f, 0.5f}, 1, 3, 1},
      {"a run of two", {0.5f, 1.0f, 1.0f, 0.5f}, 0, 0, 0},
      {"at the bottom, to the end", {0.1f, -1.0f, -1.0f, -1.0f, -1.0f}, 1, 4, 1},
      {"two runs", {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -1.0f, -1.0f, -1.0f}, 2, 6, 0},
      {"a codec's overshoot", {0.991f, 0.995f, 0.993f, 1.02f, 0.997f}, 0, 0, 0},
      {"8-bit full scale", {0.5f, 127 / 128.0f, 127 / 128.0f, 127 / 128.0f}, 1, 3, 1},
      {"below full scale", {0.98f, 0.98f, 0.98f, 0.98f}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SignalMeter m = metered(c.samples);
    const ChannelLevel& l = m.channels()[0];
    EXPECT_EQ(l.clipRuns, c.runs);
    EXPECT_EQ(l.clipped, c.clipped);
    if (c.runs) {
      EXPECT_EQ(l.firstClip, c.first);
    }
  }
}

TEST(Meter, peaks_and_mean_of_the_signal_and_each_channel) {
  SignalMeter m = metered({0.5f, -0.25f, 0.25f, 0.0f});
  EXPECT_FLOAT_EQ(m.peaks().highest, 0.5f);
  EXPECT_FLOAT_EQ(m.peaks().lowest, -0.25f);
  EXPECT_DOUBLE_EQ(m.mean(), 0.125);
  EXPECT_DOUBLE_EQ(m.channels()[0].peak(), 0.5);
  EXPECT_EQ(m.frames(), 4u);
  EXPECT_NEAR(dbfs(0.5), -6.02, 0.01);
}

// A square wave of a period of 8 samples at the levels given, block by block.
std::vector<float> blocks(const std::vector<float>& levels) {
  std::vector<float> s;
  for (float level : levels)
    for (uint64_t i = 0; i < SignalMeter::kBlockFrames; ++i)
      s.push_back(i % 8 < 4 ? level : -level);
  return s;
}

TEST(Meter, the_level_of_a_stretch_and_how_it_changes) {
  const double block = SignalMeter::kBlockFrames;
  SignalMeter steady = metered(blocks(std::vector<float>(8, 0.5f)));
  EXPECT_DOUBLE_EQ(steady.swingRatio(0, 8 * block), 1);
  SignalMeter ramp = metered(blocks({0.8f, 0.8f, 0.4f, 0.4f, 0.2f, 0.2f, 0.1f, 0.1f}));
  EXPECT_DOUBLE_EQ(ramp.swingRatio(0, 8 * block), 8);
  // Blocks a stretch only partly covers do not count for the change.
  EXPECT_DOUBLE_EQ(ramp.swingRatio(0.5 * block, 3 * block), 1);
  EXPECT_FLOAT_EQ(static_cast<float>(ramp.peaksBetween(6 * block, 8 * block).peak()), 0.1f);
  EXPECT_FLOAT_EQ(static_cast<float>(ramp.peaksBetween(1.5 * block, 2.5 * block).peak()), 0.8f);
  ramp.release(4.5 * block);
  EXPECT_FLOAT_EQ(static_cast<float>(ramp.peaksBetween(0, 8 * block).peak()), 0.2f);
}

// A meter that measures as the samples are read, on one thread, hands its
// measures over at any point to the one the report reads on another; that
// one then says what a meter that heard the same blocks itself would.
TEST(Meter, measures_handed_over_in_pieces_are_those_of_one_meter) {
  const uint64_t block = SignalMeter::kBlockFrames;
  // A swing that changes, with clipped runs in either channel, one of them
  // across a cut, and one that lasts to the end.
  std::vector<float> left, right;
  for (uint64_t i = 0; i < 5 * block + 300; ++i) {
    left.push_back((i / 7) % 2 ? 0.3f + 0.0001f * static_cast<float>(i % 500) : -0.6f);
    right.push_back(-left.back() / 2);
  }
  std::fill_n(left.begin() + 1020, 10, 1.0f);
  std::fill_n(right.begin() + 3000, 4, -1.0f);
  std::fill(left.end() - 5, left.end(), 1.0f);
  auto hear = [&](SignalMeter& m, uint64_t from, uint64_t to) {
    const auto l = std::span<const float>(left).subspan(from, to - from);
    m.channel(0, l, from);
    m.channel(1, std::span<const float>(right).subspan(from, to - from), from);
    m.listened(l);
  };
  const std::vector<std::vector<uint64_t>> cuts = {
      {left.size()},
      {1, 1025, 2048, left.size()},
      {1024, 1500, 3002, 4096, left.size() - 2, left.size()}};
  for (const std::vector<uint64_t>& at : cuts) {
    SCOPED_TRACE(::testing::PrintToString(at));
    SignalMeter whole, reading, report;
    whole.setChannels(2);
    reading.setChannels(2);
    uint64_t from = 0;
    for (uint64_t to : at) {
      hear(whole, from, to);
      hear(reading, from, to);
      report.takeOver(reading.handOver());
      // The report lets go of what lies before a load it has spoken of.
      if (to == 3002) {
        whole.release(2100);
        report.release(2100);
      }
      from = to;
    }
    whole.finish();
    report.finish();
    checktest::expectSameMeasures(report, whole);
    EXPECT_EQ(report.swingRatio(0, 6.0 * block), whole.swingRatio(0, 6.0 * block));
    EXPECT_EQ(report.clippedBetween(2.5 * block, 3.5 * block),
              whole.clippedBetween(2.5 * block, 3.5 * block));
  }
}

}  // namespace
