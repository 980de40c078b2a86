// The bit stage on short sequences: a tone found and its classes learnt,
// the bits after it read, a glitch joined back into its bit; and the bits
// of a raw stream.
#include "check/decode/bits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/input/sample_test_source.h"

namespace {

using checktest::MemorySource;
using checktest::squareWave;

// 64 periods of tone, then the payload, then a little more tone.
std::string withTone(const std::string& payload) {
  std::string bits;
  for (int i = 0; i < 64; ++i) bits += i % 2 ? '1' : '0';
  return bits + payload + "01010101";
}

// The half periods of bits as tonebin's 44.1 kHz square wave: a zero bit
// is 6 samples, a one 10.
std::vector<int> halvesOf(const std::string& bits) {
  std::vector<int> halves;
  for (char b : bits) halves.insert(halves.end(), 2, b == '1' ? 5 : 3);
  return halves;
}

struct Heard {
  bool tone = false;
  std::string bits;
  Classes classes;
  bool fallingEdge = false;
  size_t glitches = 0;
};

Heard hear(std::vector<float> samples) {
  MemorySource source(std::move(samples), 44100);
  EdgeSource edges(source);
  AudioBits reader(edges);
  Heard h;
  h.tone = reader.findTone();
  if (!h.tone) return h;
  h.classes = reader.classes();
  h.fallingEdge = reader.fallingEdge();
  Bit b;
  while (reader.next(b) && !reader.gap(b)) h.bits += b.value ? '1' : '0';
  h.glitches = reader.takeGlitches();
  return h;
}

TEST(Bits, a_tone_teaches_the_classes_and_the_bits_after_it_are_read) {
  const std::string payload = "0010110111000101001011110000";
  const std::vector<int> halves = halvesOf(withTone(payload));
  std::vector<float> plain = squareWave(halves, 0.9f, -0.9f, 300);
  std::vector<float> inverted = squareWave(halves, -0.9f, 0.9f, 300);
  std::vector<float> weak = squareWave(halves, 0.02f, -0.02f, 300);
  // A spike of one sample in the middle of a one bit's low half splits
  // its period; it is joined back.
  std::vector<float> glitch = plain;
  size_t at = 300;
  for (size_t k = 0; k < 64 * 2 + 4; ++k) at += static_cast<size_t>(halves[k]);
  ASSERT_EQ(halves[64 * 2 + 4 + 1], 5);  // payload bit 2, a one: its low half
  glitch[at + 5 + 2] = 0.9f;
  struct Case {
    const char* name;
    std::vector<float> samples;
    bool fallingEdge;
    size_t glitches;
  };
  const std::vector<Case> cases = {
      {"plain", plain, false, 0},
      {"inverted", inverted, true, 0},
      {"weak", weak, false, 0},
      {"a glitch in a bit", glitch, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heard h = hear(c.samples);
    ASSERT_TRUE(h.tone);
    EXPECT_NEAR(h.classes.zero, 6, 0.3);
    EXPECT_NEAR(h.classes.one, 10, 0.3);
    EXPECT_EQ(h.fallingEdge, c.fallingEdge);
    EXPECT_NE(h.bits.find("0101010101" + payload + "010101"), std::string::npos) << h.bits;
    EXPECT_EQ(h.glitches, c.glitches);
  }
}

// Every bit from the first tone on, read by next() one at a time, or by
// nextBits() in spans of the size given; the glitches counted after each
// pause and at the end.
struct Read {
  std::vector<Bit> bits;
  std::vector<size_t> glitches;
};

Read readAll(const std::vector<float>& samples, size_t span) {
  MemorySource source(samples, 44100);
  EdgeSource edges(source);
  AudioBits reader(edges);
  Read r;
  if (!reader.findTone()) return r;
  std::vector<Bit> held(span);
  while (true) {
    size_t n = 0;
    if (span == 0) {
      n = reader.next(held.emplace_back()) ? 1 : 0;
      if (n == 0) held.pop_back();
      r.bits.insert(r.bits.end(), held.end() - static_cast<long>(n), held.end());
      held.clear();
      if (n == 0) break;
    } else {
      n = reader.nextBits(held);
      r.bits.insert(r.bits.begin() + static_cast<long>(r.bits.size()), held.begin(),
                    held.begin() + static_cast<long>(n));
      if (n < span && (n == 0 || !reader.gap(held[n - 1]))) break;
    }
    if (!r.bits.empty() && reader.gap(r.bits.back())) r.glitches.push_back(reader.takeGlitches());
  }
  r.glitches.push_back(reader.takeGlitches());
  return r;
}

TEST(Bits, bits_read_a_span_at_a_time_are_those_read_one_by_one) {
  // A tone and random bits, a pause, and again; spikes of one or two
  // samples scattered over both, so that some pieces are joined and
  // some kept.
  std::mt19937 random(7);
  std::string payload;
  for (int i = 0; i < 3000; ++i) payload += random() % 2 ? '1' : '0';
  std::vector<float> first = squareWave(halvesOf(withTone(payload)), 0.9f, -0.9f, 300);
  std::vector<float> second = squareWave(halvesOf(withTone(payload)), 0.9f, -0.9f, 300);
  std::vector<float> samples = first;
  samples.insert(samples.end(), 600, 0.0f);
  samples.insert(samples.end(), second.begin(), second.end());
  for (size_t at = 2000; at + 2 < samples.size(); at += 200 + random() % 300) {
    samples[at] = -samples[at];
    if (random() % 3 == 0) samples[at + 1] = samples[at];
  }
  const Read one = readAll(samples, 0);
  ASSERT_GT(one.bits.size(), 6000u);
  ASSERT_GT(one.glitches.size(), 1u);
  ASSERT_GT(one.glitches.front(), 0u);
  for (size_t span : {1, 3, 256, 10000}) {
    SCOPED_TRACE(span);
    const Read r = readAll(samples, span);
    ASSERT_EQ(r.bits.size(), one.bits.size());
    for (size_t i = 0; i < r.bits.size(); ++i) {
      const Bit &a = r.bits[i], &b = one.bits[i];
      ASSERT_TRUE(a.value == b.value && a.start == b.start && a.end == b.end &&
                  a.length == b.length && a.mark == b.mark)
          << "bit " << i << " at " << a.start << " rather than " << b.start;
    }
    EXPECT_EQ(r.glitches, one.glitches);
  }
}

TEST(Bits, no_tone_in_periods_that_do_not_alternate) {
  struct Case {
    const char* name;
    std::vector<int> halves;
  };
  const std::vector<Case> cases = {
      {"one length only", std::vector<int>(400, 4)},
      {"too short a tone", halvesOf("010101010101010101010101")},
      {"silence", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(hear(squareWave(c.halves, 0.9f, -0.9f, 300)).tone);
  }
}

TEST(Bits, a_raw_stream_reads_most_significant_bit_first_from_its_tone) {
  // Noise, then a tone of 0x55 bytes and the sync byte.
  std::vector<uint8_t> bytes = {0xFF, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55, 0x54};
  StreamBits reader(bytes);
  ASSERT_TRUE(reader.findTone());
  std::string bits;
  Bit b, first;
  for (size_t i = 0; reader.next(b); ++i) {
    if (i == 0) first = b;
    bits += b.value ? '1' : '0';
  }
  EXPECT_EQ(first.start, 2.0);
  EXPECT_EQ(first.end, 2.125);
  EXPECT_EQ(bits,
            "0101010101010101010101010101010101010101"
            "01010100");
  EXPECT_EQ(reader.end(), 8.0);
  // The next search starts after the bit given.
  reader.searchAfter(first);
  ASSERT_TRUE(reader.findTone());
  ASSERT_TRUE(reader.next(b));
  EXPECT_EQ(b.start, 2.125);
}

TEST(Bits, a_long_raw_stream_reads_whole_across_its_blocks) {
  // Several blocks' worth, so that the bytes read leave the front.
  std::mt19937 random(3);
  std::vector<uint8_t> bytes(8, 0x55);
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<uint8_t>(random()));
  StreamBits reader(bytes);
  ASSERT_TRUE(reader.findTone());
  std::vector<Bit> held(256);
  size_t at = 0, n = 0;
  do {
    n = reader.nextBits(held);
    for (size_t i = 0; i < n; ++i, ++at) {
      const unsigned expected = bytes[at / 8] >> (7 - at % 8) & 1;
      ASSERT_EQ(held[i].value, expected) << "bit " << at;
      ASSERT_EQ(held[i].start, static_cast<double>(at) / 8) << "bit " << at;
    }
  } while (n == held.size());
  EXPECT_EQ(at, bytes.size() * 8);
  EXPECT_EQ(reader.end(), static_cast<double>(bytes.size()));
}

}  // namespace
