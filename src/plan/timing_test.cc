#include "plan/timing.h"

#include <gtest/gtest.h>

namespace {

TEST(Timing, bit_lengths_by_speed_and_rate) {
  struct Case {
    int speed;
    SampleFormat format;
    int zero, one, bytesPerSecond;
  };
  const Case cases[] = {
      {0, SampleFormat::Mono22050, 5, 9, 393},  {1, SampleFormat::Mono22050, 3, 7, 551},
      {4, SampleFormat::Mono22050, 3, 5, 689},  {0, SampleFormat::Mono44100, 15, 21, 306},
      {1, SampleFormat::Mono44100, 6, 10, 689}, {2, SampleFormat::Mono44100, 5, 8, 848},
      {3, SampleFormat::Mono44100, 4, 8, 918},  {4, SampleFormat::Mono44100, 4, 7, 1002},
      {1, SampleFormat::Stereo16, 6, 10, 689},
  };
  for (const Case& c : cases) {
    Settings s;
    s.speed = c.speed;
    s.format = c.format;
    Timing t = timingFor(s);
    EXPECT_EQ(t.zeroBitSamples, c.zero) << c.speed;
    EXPECT_EQ(t.oneBitSamples, c.one) << c.speed;
    EXPECT_EQ(t.bytesPerSecond, c.bytesPerSecond) << c.speed;
  }
  Settings s;
  s.zeroBitSamples = 20;
  s.oneBitSamples = 80;
  Timing t = timingFor(s);
  EXPECT_EQ(t.zeroBitSamples, 20);
  EXPECT_EQ(t.oneBitSamples, 80);
  EXPECT_EQ(t.bytesPerSecond, 110);
}

// Header and clearing times whose products lie close to whole numbers,
// where the precision of each product decides the count.
TEST(Timing, precision_of_each_product_decides_the_count) {
  struct Case {
    SampleFormat format;
    float headerSeconds, clearingSeconds;
    int header, interLoad, clearing;
  };
  const Case cases[] = {
      // 689 x 0.436865f is 300.99998 in double: 299 bytes below 300, not 300.
      {SampleFormat::Mono44100, 0.436865f, 0.1f, 299, 601, 86},
      // 689 x 0.54209f is 373.500009; in single precision 373.5, so the
      // inter-load tone counts below 747.
      {SampleFormat::Mono44100, 0.54209f, 0.1f, 372, 746, 86},
      {SampleFormat::Mono44100, 1.08418f, 0.1f, 746, 1493, 86},
      // 864 x 9.49537f is 8203.9996 exactly; single precision would round
      // it up to 8204.
      {SampleFormat::Mono44100, 1.0f, 9.49537f, 688, 1377, 8203},
      // 848 x 2.45283f is 2079.99990 at 22050 Hz.
      {SampleFormat::Mono22050, 1.0f, 2.45283f, 550, 1101, 2079},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "h " << c.headerSeconds << " i " << c.clearingSeconds);
    Settings s;
    s.format = c.format;
    s.headerSeconds = c.headerSeconds;
    s.clearingSeconds = c.clearingSeconds;
    Timing t = timingFor(s);
    EXPECT_EQ(t.headerToneBytes, c.header);
    EXPECT_EQ(t.interLoadToneBytes, c.interLoad);
    EXPECT_EQ(t.clearingPeriods, c.clearing);
  }
}

// 16-bit stereo runs at 44100 Hz: its clearing tone has the periods of
// 44100 Hz mono, floor(864 x seconds) of 51 samples.
TEST(Timing, stereo_clearing_tone_lasts_what_is_asked) {
  struct Case {
    float seconds;
    int periods;
  };
  for (Case c : {Case{0.1f, 86}, Case{0.5f, 432}, Case{1.0f, 864}, Case{10.0f, 8640}}) {
    Settings mono, stereo;
    mono.clearingSeconds = stereo.clearingSeconds = c.seconds;
    stereo.format = SampleFormat::Stereo16;
    Timing tm = timingFor(mono), ts = timingFor(stereo);
    EXPECT_EQ(ts.clearingPeriods, c.periods) << c.seconds;
    EXPECT_EQ(tm.clearingPeriods, c.periods) << c.seconds;
    EXPECT_EQ(ts.clearingPeriodSamples, 51);
    EXPECT_EQ(ts.headerToneBytes, tm.headerToneBytes);
    EXPECT_EQ(ts.closingToneBytes, tm.closingToneBytes);
  }
  Settings low;
  low.format = SampleFormat::Mono22050;
  EXPECT_EQ(timingFor(low).clearingPeriods, 84);
  EXPECT_EQ(timingFor(low).clearingPeriodSamples, 26);
}

}  // namespace
