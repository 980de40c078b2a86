// The likeliest cause of a failed load, from its measures: the slower
// speeds named for each speed and rate, and the order the causes are
// weighed in, and what the measures of the signal say.
#include "check/report/findings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check/input/sample_test_source.h"

namespace {

// A load whose second record failed its checksum, its bits of the lengths
// given, clean of glitches, one of them smeared close to the threshold.
Load failedLoad(double zero, double one) {
  Load l;
  l.headerOk = true;
  l.pageRecords = 2;
  l.records.resize(2);
  l.records[0].ok = true;
  l.records[1].position = 44100;
  l.classes = {zero, one, (zero + one) / 2};
  for (int i = 0; i < 1000; ++i)
    l.stats.add({static_cast<uint8_t>(i % 2), 0, 0, i % 2 ? one : zero, 0}, l.classes);
  l.stats.add({1, 0, 0, l.classes.threshold + 0.1, 0}, l.classes);
  return l;
}

// The remedy is the command to run: the slowest speed for periods that
// are only smeared, sine bits of lengths beyond the table where the
// periods split (or the load is at -f0 already), longer ones where they
// split often.
TEST(Findings, smeared_periods_name_the_settings_that_survive) {
  struct Case {
    double rate, zero, one;
    size_t glitches;  // in 1000 bits
    const char* remedy;
  };
  const std::vector<Case> cases = {
      {44100, 6, 10, 0, "convert with tonebin -f0 game.bin; or, through this chain, use WAV"},
      {44100, 4, 7, 0, "convert with tonebin -f0 game.bin;"},
      {44100, 15, 21, 0, "convert with tonebin -w1 -030 -150 game.bin;"},
      {44100, 6, 10, 5, "convert with tonebin -w1 -030 -150 game.bin;"},
      {44100, 6, 10, 40, "convert with tonebin -w1 -040 -170 game.bin;"},
      {22050, 3, 5, 0, "convert with tonebin -k0 -f0 game.bin;"},
      {22050, 5, 9, 0, "convert with tonebin -k0 -w1 -015 -125 game.bin;"},
      {48000, 6.5, 10.9, 0, "convert with tonebin -f0 game.bin;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remedy);
    Load l = failedLoad(c.zero, c.one);
    l.glitches = c.glitches;
    Listening ls{false, c.rate};
    const std::string cause = likelyCause(l, nullptr, ls);
    EXPECT_NE(cause.find(c.remedy), std::string::npos) << cause;
  }
}

TEST(Findings, causes_are_weighed_in_order) {
  Load cut = failedLoad(6, 10);
  cut.truncated = true;
  Load noisy = failedLoad(6, 10);
  noisy.glitches = 5;  // in 1000 bits
  Load badHeaderCut = noisy;
  badHeaderCut.headerOk = false;
  badHeaderCut.truncated = true;
  Load dropout = failedLoad(6, 10);
  dropout.records.clear();
  dropout.brokenOff = true;
  struct Case {
    const char* name;
    Load load;
    bool raw;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"cut off", cut, false, "the recording is cut off inside the load"},
      {"a raw stream cut off", cut, true, "the stream is cut off inside the load"},
      {"noise", noisy, false, "edges added and periods spread (noise"},
      {"a bad header, then the end", badHeaderCut, false, "edges added and periods spread"},
      {"a dropout", dropout, false, "the signal stops (a dropout"},
      {"a raw stream's bytes", failedLoad(0, 0), true, "bytes of the stream changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cause = likelyCause(c.load, nullptr, {c.raw, 44100});
    EXPECT_EQ(cause.find(c.cause), 0u) << cause;
  }
  const std::vector<std::string> lines = findingLines(noisy, nullptr, {false, 44100}, true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "first failure: record 2 (page&bank 00) at 0:01.0");
}

// A meter that has heard a square wave of 16 blocks, each sample's level
// given by level(frame), in one channel listened to.
SignalMeter meterOf(double (*level)(uint64_t frame)) {
  constexpr uint64_t kFrames = 16 * SignalMeter::kBlockFrames;
  std::vector<float> samples(kFrames);
  for (uint64_t i = 0; i < kFrames; ++i)
    samples[i] = static_cast<float>((i / 5) % 2 ? level(i) : -level(i));
  return checktest::metered(samples);
}

// What the signal's measures say of a load that failed, and that a clean
// load of the same signal carries the same finding as a note.
TEST(Findings, signal_causes_come_from_what_the_meter_heard) {
  struct Case {
    const char* name;
    double (*level)(uint64_t);
    const char* cause;
    const char* note;  // of a load that decoded, or ""
  };
  const std::vector<Case> cases = {
      {"clipped", [](uint64_t) { return 1.0; }, "clipping (runs of samples at full scale)", ""},
      {"a volume ramp",
       [](uint64_t i) { return 0.9 - 0.8 * static_cast<double>(i) / (16 * 1024); },
       "the level changes by ", "the level changes by "},
      {"weak", [](uint64_t) { return 0.03; }, "a weak signal (peak \u221230 dBFS)",
       "weak signal: peak \u221230 dBFS"},
      {"a steady level", [](uint64_t) { return 0.5; }, "edges lost or periods smeared", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SignalMeter m = meterOf(c.level);
    Load l = failedLoad(6, 10);
    l.end = static_cast<double>(m.frames());
    EXPECT_EQ(likelyCause(l, &m, {false, 44100}).find(c.cause), 0u)
        << likelyCause(l, &m, {false, 44100});
    // The cause is said once, not again as a note.
    std::string failed;
    for (const std::string& n : findingLines(l, &m, {false, 44100}, true)) failed += n + "\n";
    for (const char* finding : {"weak signal", "level changes", "clipping"})
      EXPECT_EQ(failed.find(finding), failed.rfind(finding)) << failed;
    l.records[1].ok = true;
    std::string notes;
    for (const std::string& n : loadNotes(l, m, {false, 44100})) notes += n + "\n";
    if (*c.note) {
      EXPECT_EQ(notes.find(c.note), 0u) << notes;
    } else {
      EXPECT_EQ(notes, "");
    }
  }
}

// Clipping is a load's cause only where it lies within the load: an
// earlier load's clipping says nothing of a later one.
TEST(Findings, clipping_counts_only_within_the_load) {
  const SignalMeter m = meterOf([](uint64_t i) { return i < 4 * 1024 ? 1.0 : 0.5; });
  Load whole = failedLoad(6, 10);
  whole.end = static_cast<double>(m.frames());
  Load later = whole;
  later.start = 8 * 1024;
  EXPECT_EQ(likelyCause(whole, &m, {false, 44100}).find("clipping"), 0u);
  EXPECT_EQ(likelyCause(later, &m, {false, 44100}).find("edges lost or periods smeared"), 0u)
      << likelyCause(later, &m, {false, 44100});
}

// A load in one channel of two, the other silent, mixed: its weakness is
// judged on the channel that carries it, not on the mix at half its level.
TEST(Findings, weak_signal_is_judged_on_the_channels_that_carry_the_load) {
  struct Case {
    float level;
    const char* notes;
  };
  const std::vector<Case> cases = {
      {0.1f, ""},
      {0.03f, "weak signal: peak \u221230 dBFS, far below full scale: turn the player's volume "
              "up\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    constexpr size_t kFrames = 16 * SignalMeter::kBlockFrames;
    std::vector<float> live(kFrames), silent(kFrames, 0.0f), mix(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      live[i] = (i / 5) % 2 ? c.level : -c.level;
      mix[i] = live[i] / 2;
    }
    SignalMeter m;
    m.setChannels(2);
    m.channel(0, live, 0);
    m.channel(1, silent, 0);
    m.listened(mix);
    m.finish();
    Load l = failedLoad(6, 10);
    l.records[1].ok = true;
    l.end = static_cast<double>(kFrames);
    std::string notes;
    for (const std::string& n : loadNotes(l, m, {false, 44100, SourceChannel::mix, 2}))
      notes += n + "\n";
    EXPECT_EQ(notes, c.notes);
  }
}

TEST(Findings, decibels_below_full_scale_with_a_true_minus) {
  EXPECT_EQ(dbfsText(1.0), "0.0 dBFS");
  EXPECT_EQ(dbfsText(0.977), "\u22120.2 dBFS");
  EXPECT_EQ(dbfsText(0.5), "\u22126.0 dBFS");
  EXPECT_EQ(dbfsText(0.1), "\u221220 dBFS");
  EXPECT_EQ(dbfsText(1.0 / 32768), "\u221290 dBFS");
}

}  // namespace
