// The loader view on short sequences: samples in, the times of the edges
// its comparator times out; periods in, the bits and the load it reads out.
#include "check/signal/loader_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// A square wave of the given half periods, starting high, at ±level about
// offset.
std::vector<float> square(const std::vector<int>& halves, float level = 0.5f, float offset = 0) {
  std::vector<float> s;
  bool high = true;
  for (int h : halves) {
    s.insert(s.end(), static_cast<size_t>(h), high ? offset + level : offset - level);
    high = !high;
  }
  return s;
}

std::vector<double> edgesOf(const std::vector<float>& samples, bool inverted) {
  LoaderEdges e(44100, inverted);
  std::vector<double> edges;
  e.feed(samples, edges);
  e.finish(edges);
  return edges;
}

TEST(LoaderEdges, the_comparator_times_its_switches) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    bool inverted;
    std::vector<double> edges;
    double within;
  };
  // A zero bit (3 + 3 samples) and a one (5 + 5), then a zero: the first
  // sample is a rise, the others lie about halfway between a low sample
  // and the high one after it (where the line between them passes the
  // upper switch point, a little above the midline).
  const std::vector<int> bits = {3, 3, 5, 5, 3, 3};
  std::vector<float> dip = square(bits);
  dip[1] = -0.5f;  // inside the first high half
  std::vector<float> ripple = square(bits);
  ripple[4] = 0.02f;  // low, but not below the lower switch point
  ripple[1] = -0.02f;  // high, but not below the lower switch point
  const std::vector<float> steps = {0, 0.2f, 0.6f, 1, 0.6f, 0.2f, 0, 0.2f, 0.6f, 1};
  const std::vector<Case> cases = {
      {"square bits", square(bits), false, {0, 5.5, 15.5}, 0.05},
      {"the same with a DC offset", square(bits, 0.4f, 0.3f), false, {0, 5.5, 15.5}, 0.05},
      {"a dip inside a high half is an extra edge", dip, false, {0, 1.5, 5.5, 15.5}, 0.05},
      {"a ripple within the hysteresis is none", ripple, false, {0, 5.5, 15.5}, 0.05},
      {"inverted, the falls are timed", square(bits), true, {2.5, 10.5, 18.5}, 0.05},
      // The midline 0.44, the band 0.025 either side: the rise passes
      // 0.465 between 0.2 and 0.6.
      {"a slope is timed between its samples", steps, false, {1.6625, 7.6625}, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> got = edgesOf(c.samples, c.inverted);
    ASSERT_EQ(got.size(), c.edges.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.edges[i], c.within) << i;
  }
}

// Where reads cut the samples changes nothing: a signal of samples that
// no 16-bit file holds (whose sums over a group round), fed whole or a
// few samples at a time, gives the same switches to the last bit, at
// every rate.
TEST(LoaderEdges, reads_of_any_length_give_the_same_switches) {
  std::mt19937 random(11);
  std::normal_distribution<float> hiss(0.0f, 0.05f);
  for (unsigned rate : {8000u, 44100u, 192000u}) {
    SCOPED_TRACE(rate);
    std::vector<float> s(30011);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = ((i / 5) % 2 ? 0.61f : -0.43f) * (1 + 0.3f * std::sin(i * 0.0007f)) + hiss(random);
    LoaderEdges whole(rate, false);
    std::vector<double> want;
    whole.feed(s, want);
    whole.finish(want);
    ASSERT_GT(want.size(), 1000u);
    for (size_t piece : {7u, 33u, 1000u}) {
      SCOPED_TRACE(piece);
      LoaderEdges cut(rate, false);
      std::vector<double> got;
      for (size_t at = 0; at < s.size(); at += piece)
        cut.feed(std::span(s).subspan(at, std::min(piece, s.size() - at)), got);
      cut.finish(got);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
    }
  }
}

// The bits of bytes, most significant first.
std::string bitsOf(const std::vector<uint8_t>& bytes) {
  std::string bits;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) bits += (b >> i & 1) ? '1' : '0';
  return bits;
}

// A load of one page, as tonebin sends it: tone, sync byte, header block,
// the record, and the closing tone.
std::vector<uint8_t> oneRecordLoad() {
  std::vector<uint8_t> bytes(40, 0x55);
  bytes.push_back(0x54);
  std::vector<uint8_t> header = {0x00, 0xF0, 0xCA, 0x01, 0, 0x00, 0x0C, 0x01};
  unsigned sum = 0;
  for (uint8_t b : header) sum += b;
  header[4] = static_cast<uint8_t>(0x55 - sum);
  bytes.insert(bytes.end(), header.begin(), header.end());
  std::vector<uint8_t> record = {0x00, 0};
  for (int i = 0; i < 256; ++i) record.push_back(static_cast<uint8_t>(i * 7));
  sum = 0;
  for (uint8_t b : record) sum += b;
  record[1] = static_cast<uint8_t>(0x55 - sum);
  bytes.insert(bytes.end(), record.begin(), record.end());
  bytes.insert(bytes.end(), 8, 0x55);
  return bytes;
}

struct Read {
  std::vector<LoaderLoad> loads;
  std::string bits;
};

Read readPeriods(const std::vector<double>& periods) {
  LoaderReader r;
  std::vector<uint8_t> log;
  r.bitLog = &log;
  double t = 0;
  for (double p : periods) {
    r.period(t, t + p);
    t += p;
  }
  r.finish(t);
  Read got{r.handOver(), ""};
  for (uint8_t b : log) got.bits += b ? '1' : '0';
  return got;
}

TEST(LoaderReader, periods_make_bits_and_a_load) {
  const std::string sent = bitsOf(oneRecordLoad());
  const size_t toneBits = 40 * 8;
  auto periodsOf = [](const std::string& bits, double zero, double one) {
    std::vector<double> p;
    for (char b : bits) p.push_back(b == '1' ? one : zero);
    return p;
  };
  struct Case {
    const char* name;
    std::function<std::vector<double>()> periods;
    bool found, read;
    size_t extra, lost;
  };
  const std::vector<Case> cases = {
      {"tonebin's 6 and 10 samples", [&] { return periodsOf(sent, 6, 10); }, true, true, 0, 0},
      {"a fast chain's 3.9 and 7.1", [&] { return periodsOf(sent, 3.9, 7.1); }, true, true, 0, 0},
      {"a period split by an extra edge",
       [&] {
         std::vector<double> p = periodsOf(sent, 6, 10);
         const size_t at = sent.find('1', toneBits + 8 * 12);  // a one bit in the record
         p[at] = 2;
         p.insert(p.begin() + static_cast<long>(at) + 1, 8);
         return p;
       },
       true, false, 1, 0},
      {"two periods joined by a lost edge",
       [&] {
         std::vector<double> p = periodsOf(sent, 6, 10);
         const size_t at = sent.find("11", toneBits + 8 * 12);  // two one bits: 20 samples
         p[at] += p[at + 1];
         p.erase(p.begin() + static_cast<long>(at) + 1);
         return p;
       },
       true, false, 0, 1},
      // Timed on the other edge, every period of the tone is the mean of
      // a zero and a one: no tone at all.
      {"an inverted tone", [&] { return std::vector<double>(600, 8.0); }, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readPeriods(c.periods());
    ASSERT_EQ(r.loads.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    const LoaderLoad& l = r.loads[0];
    EXPECT_TRUE(l.headerOk);
    EXPECT_EQ(l.read(), c.read);
    EXPECT_EQ(l.extraEdges, c.extra);
    EXPECT_EQ(l.lostEdges, c.lost);
    if (c.read) {
      // The bits from the header block on, as sent (the tone and sync
      // byte are not logged), up to the record's end.
      EXPECT_EQ(r.bits, sent.substr(toneBits + 8, (8 + 258) * 8));
      EXPECT_EQ(l.pageRecords, 1);
    } else {
      EXPECT_EQ(l.firstFailed, 0);
    }
  }
}

}  // namespace
