// End to end: images in, exact bytes out.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

TEST(Conversion, zero_image_default_wav_is_patched) {
  TempDir dir;
  dir.write("z.bin", Bytes(2048, 0));
  RunResult r = runTonebin({"z.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes wav = dir.read("z.wav");
  ASSERT_GE(wav.size(), 44u);
  uint32_t riff = wav[4] | wav[5] << 8 | wav[6] << 16 | uint32_t(wav[7]) << 24;
  uint32_t data = wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24;
  EXPECT_EQ(riff, wav.size() - 8);
  EXPECT_EQ(data, wav.size() - 44);
}

}  // namespace
