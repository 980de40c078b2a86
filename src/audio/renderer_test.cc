// The renderer: every stream byte as eight bit periods, or as itself in a
// raw file, and the WAV header of an entry sized before the stream.
#include "audio/renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/waveform.h"
#include "plan/timing.h"
#include "support/bytes.h"

namespace {

// Joins all writes into one buffer, so the tests compare bytes without regard to how the renderer
// cut them into blocks.
class Capture : public ByteSink {
 public:
  void write(std::span<const uint8_t> b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
  Bytes bytes;
};

struct Rendered {
  Bytes bytes, zero, one;
};

// What the renderer writes for one call, and the bit periods it uses.
template <typename Call>
Rendered render(const Settings& s, Call call) {
  // The timing comes from the same settings as the renderer, so the periods returned below have
  // the lengths it used.
  Timing t = timingFor(s);
  Renderer r(s, t);
  Capture sink;
  r.setSink(&sink);
  call(r);
  // Short output never fills the block, so without this the sink would still be empty.
  r.flush();
  // The expected periods are built directly rather than read from the renderer's table, so a
  // mistake in the table shows up. The layout here keeps its default channels and no inversion; a
  // test that sets either needs its own expected bytes.
  return {sink.bytes,
          toOutputBytes(bitPeriod(t.zeroBitSamples, s.waveform, s.volumeTenths),
                        SampleLayout{s.format}),
          toOutputBytes(bitPeriod(t.oneBitSamples, s.waveform, s.volumeTenths),
                        SampleLayout{s.format})};
}

Bytes join(std::initializer_list<const Bytes*> parts) {
  Bytes all;
  for (const Bytes* p : parts) all.insert(all.end(), p->begin(), p->end());
  return all;
}

TEST(Renderer, a5_is_one_zero_one_zero_zero_one_zero_one) {
  for (SampleFormat f : {SampleFormat::Mono44100, SampleFormat::Stereo16}) {
    SCOPED_TRACE(f == SampleFormat::Stereo16 ? "stereo" : "mono");
    Settings s;
    s.format = f;
    const uint8_t a5 = 0xA5;
    Rendered got = render(s, [&](Renderer& r) { r.bytes(std::span<const uint8_t>(&a5, 1)); });
    // A zero is 6 samples and a one 10 at 44100 Hz. Mono stores a byte per sample and stereo four,
    // hence 24 and 40.
    ASSERT_EQ(got.zero.size(), f == SampleFormat::Stereo16 ? 24u : 6u);
    ASSERT_EQ(got.one.size(), f == SampleFormat::Stereo16 ? 40u : 10u);
    const Bytes *z = &got.zero, *o = &got.one;
    EXPECT_TRUE(sameBytes(got.bytes, join({o, z, o, z, z, o, z, o})));
  }
}

TEST(Renderer, raw_output_writes_the_bytes_themselves) {
  Settings s;
  s.output = OutputKind::Raw;
  const Bytes stream = {0xA5, 0x00, 0xFF};
  Rendered got = render(s, [&](Renderer& r) {
    r.bytes(stream);
    // 70 is one whole run of 64 and a remainder of 6, while 0x54 is not the tone byte and takes
    // the byte-by-byte path.
    r.repeat(0x55, 70);
    r.repeat(0x54, 2);
  });
  const Bytes tone(70, 0x55), sync(2, 0x54);
  EXPECT_TRUE(sameBytes(got.bytes, join({&stream, &tone, &sync})));
}

TEST(Renderer, extreme_bytes_are_all_zeros_or_all_ones) {
  Settings s;
  s.format = SampleFormat::Mono22050;
  const Bytes zeros = {0x00}, ones = {0xFF};
  Rendered z = render(s, [&](Renderer& r) { r.bytes(zeros); });
  Rendered o = render(s, [&](Renderer& r) { r.bytes(ones); });
  // At 22050 Hz a zero lasts 3 samples and a one 7, a byte each in mono.
  EXPECT_EQ(z.bytes.size(), 8u * 3);
  EXPECT_EQ(o.bytes.size(), 8u * 7);
  Bytes eightZeros, eightOnes;
  for (int k = 0; k < 8; ++k) {
    eightZeros.insert(eightZeros.end(), z.zero.begin(), z.zero.end());
    eightOnes.insert(eightOnes.end(), o.one.begin(), o.one.end());
  }
  EXPECT_TRUE(sameBytes(z.bytes, eightZeros));
  EXPECT_TRUE(sameBytes(o.bytes, eightOnes));
}

// Tone runs go out in prepared blocks; every count must come out whole,
// across the block size.
TEST(Renderer, repeated_bytes_come_out_whole_at_every_count) {
  // The counts sit on both sides of the 64-byte run: none, a partial run, exactly one, one and a
  // bit, two, and 689 as ten runs and 49 over.
  for (int count : {0, 1, 63, 64, 65, 128, 130, 689}) {
    for (uint8_t byte : {uint8_t{0x55}, uint8_t{0x54}}) {
      SCOPED_TRACE(testing::Message() << count << " of " << int(byte));
      Settings s;
      Rendered rep = render(s, [&](Renderer& r) { r.repeat(byte, count); });
      Bytes one = {byte};
      // One byte rendered alone is the yardstick: repeating it must equal count copies, whichever
      // path repeat took.
      Rendered single = render(s, [&](Renderer& r) { r.bytes(one); });
      Bytes expected;
      for (int k = 0; k < count; ++k)
        expected.insert(expected.end(), single.bytes.begin(), single.bytes.end());
      EXPECT_TRUE(sameBytes(rep.bytes, expected));
    }
  }
}

TEST(Renderer, clearing_tone_is_its_sine_period_repeated) {
  // Raw output is held to the same sine samples as audio, because the clearing tone has no stream
  // bytes to stand for it.
  for (OutputKind kind : {OutputKind::Wav, OutputKind::Raw}) {
    Settings s;
    s.output = kind;
    s.format = SampleFormat::Stereo16;
    Rendered got = render(s, [](Renderer& r) { r.clearingTone(3); });
    // The length of 51 samples is spelled out instead of taken from the timing, so a changed
    // default period fails here.
    Bytes period =
        toOutputBytes(bitPeriod(51, Waveform::Sine, {}), SampleLayout{SampleFormat::Stereo16});
    EXPECT_TRUE(sameBytes(got.bytes, join({&period, &period, &period})));
  }
}

}  // namespace

namespace {

// Each part ends one bit into the next load's lead-in, on the edge that
// closes its own last bit.
TEST(Renderer, load_parts_cut_one_bit_into_each_lead_in_and_cover_the_stream_once) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  // Each case pairs the load starts with the expected parts as first and end frame, the end
  // excluded. With a 6-frame lead-in bit, loads at 50000 and 70001 are cut at 50006 and 70007; the
  // first load's start at 4410 makes no cut, as part 0 begins at frame 0.
  const std::vector<std::pair<std::vector<uint64_t>, Ranges>> cases = {
      {{4410}, {{0, 90000}}},
      {{4410, 50000}, {{0, 50006}, {50006, 90000}}},
      {{4410, 50000, 70001}, {{0, 50006}, {50006, 70007}, {70007, 90000}}},
  };
  for (const auto& [starts, ranges] : cases) {
    FrameLayout layout;
    layout.loadStarts = starts;
    layout.totalFrames = 90000;
    layout.leadInBitFrames = 6;
    Ranges got;
    // A span holds a count, so it is turned into an end frame to match the table.
    for (const FrameSpan& r : loadParts(layout)) got.emplace_back(r.first, r.first + r.count);
    EXPECT_EQ(got, ranges) << starts.size() << " loads";
  }
}

}  // namespace
