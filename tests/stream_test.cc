// The byte emitter: every stream byte as eight bit periods, or as itself.
#include <gtest/gtest.h>

#include "audio/sink.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "support/e2e.h"

namespace {

Bytes period(const WaveBuffer& b, int length) { return Bytes(b.begin(), b.begin() + length); }

// Emits one byte through a stream set up from parms and returns the file.
Bytes emitted(parmFlags& parms, uint8_t byte, int mode, Stream& s, uint64_t& flength) {
  TempDir dir;
  Sink sink;
  if (!sink.create(dir / "out")) return {};
  setUpStream(s, parms);
  s.wavFile = &sink;
  processByte(s, byte, mode);
  flength = sink.flength;
  sink.close();
  return dir.read("out");
}

TEST(ByteEmitter, a5_is_one_zero_one_zero_zero_one_zero_one) {
  for (int stereo : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "stereo " << stereo);
    parmFlags parms;
    parms.stereoFlag = stereo;
    Stream s;
    uint64_t flength = 0;
    Bytes got = emitted(parms, 0xA5, 0, s, flength);
    Bytes zero = period(s.zeroBit, s.zeroBitLength), one = period(s.oneBit, s.oneBitLength);
    ASSERT_EQ(zero.size(), stereo ? 24u : 6u);
    ASSERT_EQ(one.size(), stereo ? 40u : 10u);
    Bytes expected;
    for (const Bytes* w : {&one, &zero, &one, &zero, &zero, &one, &zero, &one})
      expected.insert(expected.end(), w->begin(), w->end());
    EXPECT_EQ(got, expected) << hex(got, 128);
    EXPECT_EQ(flength, expected.size());
  }
}

TEST(ByteEmitter, raw_mode_writes_the_byte_itself) {
  parmFlags parms;
  Stream s;
  uint64_t flength = 0;
  EXPECT_EQ(emitted(parms, 0xA5, 1, s, flength), Bytes{0xA5});
  EXPECT_EQ(flength, 1u);
}

TEST(ByteEmitter, extreme_bytes_are_all_zeros_or_all_ones) {
  parmFlags parms;
  parms.kflag = 0;
  Stream s;
  uint64_t flength = 0;
  Bytes zeros = emitted(parms, 0x00, 0, s, flength);
  EXPECT_EQ(flength, 8u * 3);
  Bytes ones = emitted(parms, 0xFF, 0, s, flength);
  EXPECT_EQ(flength, 8u * 7);
  Bytes zero = period(s.zeroBit, s.zeroBitLength), one = period(s.oneBit, s.oneBitLength);
  Bytes eightZeros, eightOnes;
  for (int k = 0; k < 8; ++k) {
    eightZeros.insert(eightZeros.end(), zero.begin(), zero.end());
    eightOnes.insert(eightOnes.end(), one.begin(), one.end());
  }
  EXPECT_EQ(zeros, eightZeros);
  EXPECT_EQ(ones, eightOnes);
}

// Header and clearing times whose products lie close to whole numbers,
// where the precision of each product decides the count.
TEST(ToneLengths, precision_of_each_product_decides_the_count) {
  struct Case {
    int kflag;
    float headerSeconds, clearingSeconds;
    int header, interLoad, clearing;
  };
  const Case cases[] = {
      // 689 x 0.436865f is 300.99998 in double: hlength 300, not 301.
      {1, 0.436865f, 0.1f, 299, 601, 86},
      // 689 x 0.54209f is 373.500009; in single precision 373.5, so the
      // inter-load tone counts below 747.
      {1, 0.54209f, 0.1f, 372, 746, 86},
      {1, 1.08418f, 0.1f, 746, 1493, 86},
      // 864 x 9.49537f is 8203.9996 exactly; single precision would round
      // it up to 8204.
      {1, 1.0f, 9.49537f, 688, 1377, 8203},
      // 848 x 2.45283f is 2079.99990 at 22050 Hz.
      {0, 1.0f, 2.45283f, 550, 1101, 2079},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "h " << c.headerSeconds << " i " << c.clearingSeconds);
    parmFlags parms;
    parms.kflag = c.kflag;
    parms.headerSeconds = c.headerSeconds;
    parms.clearingSeconds = c.clearingSeconds;
    Stream s;
    setUpStream(s, parms);
    EXPECT_EQ(headerToneCount(parms.hlength), c.header);
    EXPECT_EQ(interLoadToneCount(s), c.interLoad);
    EXPECT_EQ(clearingToneCount(s), c.clearing);
  }
}

}  // namespace
