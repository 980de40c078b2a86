// The byte stage's figures of a load's bits: counted a span at a time,
// they come out as each bit's margin says, to the last bit of a double.
#include "check/decode/loads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Expected {
  size_t zeros = 0, ones = 0;
  double minZero = std::numeric_limits<double>::infinity(), maxZero = 0;
  double minOne = std::numeric_limits<double>::infinity(), maxOne = 0;
  double worst = std::numeric_limits<double>::infinity(), sum = 0, squares = 0;
};

// The figures worked out bit by bit from bitMargin, in the bits' order.
Expected expectedOf(const std::vector<Bit>& bits, const Classes& c) {
  Expected e;
  for (const Bit& b : bits) {
    if (b.value) {
      ++e.ones;
      e.minOne = std::min(e.minOne, b.length);
      e.maxOne = std::max(e.maxOne, b.length);
    } else {
      ++e.zeros;
      e.minZero = std::min(e.minZero, b.length);
      e.maxZero = std::max(e.maxZero, b.length);
    }
    const double m = bitMargin(b, c);
    e.worst = std::min(e.worst, m);
    e.sum += m;
    e.squares += m * m;
  }
  return e;
}

TEST(BitStats, figures_of_bits_added_together_are_those_of_each_bit_in_turn) {
  std::mt19937 random(25);
  struct Case {
    const char* name;
    Classes classes;
  };
  const std::vector<Case> cases = {
      {"tonebin's lengths", {6.04, 9.96, 8.0}},
      {"lengths of no short binary fraction", {4.3719, 7.1113, (4.3719 + 7.1113) / 2}},
      {"one class only", {6, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_real_distribution<double> length(c.classes.zero - 3, c.classes.one + 3);
    std::vector<Bit> bits;
    for (int i = 0; i < 2000; ++i) {
      Bit b;
      b.length = i % 97 == 0 ? c.classes.threshold : length(random);
      b.value = b.length >= c.classes.threshold ? 1 : 0;
      bits.push_back(b);
    }
    BitStats stats;
    // In spans of several sizes, and a bit alone.
    size_t at = 0;
    for (size_t size : {1, 7, 256, 1000}) {
      stats.add(std::span<const Bit>(bits).subspan(at, size), c.classes);
      at += size;
    }
    stats.add(std::span<const Bit>(bits).subspan(at), c.classes);
    const Expected e = expectedOf(bits, c.classes);
    EXPECT_EQ(stats.zeros, e.zeros);
    EXPECT_EQ(stats.ones, e.ones);
    EXPECT_EQ(stats.minZero, e.minZero);
    EXPECT_EQ(stats.maxZero, e.maxZero);
    EXPECT_EQ(stats.minOne, e.minOne);
    EXPECT_EQ(stats.maxOne, e.maxOne);
    EXPECT_EQ(stats.worstMargin, e.worst);
    EXPECT_EQ(stats.marginSum, e.sum);
    EXPECT_EQ(stats.marginSquares, e.squares);
  }
}

}  // namespace
