/*
 * Builds small WAV files in memory, reads them back and checks the samples, the named problems and
 * the reason a file is unusable. The builder writes a consistent 44-byte header, and the fault
 * tests then overwrite bytes at fixed offsets, which hold only while the header keeps its field
 * order and its 16-byte fmt chunk.
 */
#include "check/wav_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, lowest first: 48000 in 4 bytes becomes 80 BB 00 00.
void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void id(Bytes& b, const char* s) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
}

// A WAV of the given samples, with optional chunks after the data.
Bytes wav(uint16_t channels, uint16_t bits, const Bytes& data, const Bytes& after = {}) {
  Bytes b;
  id(b, "RIFF");
  // The RIFF size leaves out its own 8-byte header: 36 is 4 for WAVE, 24 for the fmt chunk and 8
  // for the data chunk's header.
  put(b, static_cast<uint32_t>(36 + data.size() + data.size() % 2 + after.size()), 4);
  id(b, "WAVE");
  id(b, "fmt ");
  put(b, 16, 4);
  put(b, 1, 2);
  put(b, channels, 2);
  put(b, 48000, 4);
  put(b, 48000u * channels * bits / 8, 4);
  put(b, channels * bits / 8u, 2);
  put(b, bits, 2);
  id(b, "data");
  put(b, static_cast<uint32_t>(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  // An odd chunk gets a pad byte that its size field does not count, so that the next chunk starts
  // at an even offset.
  if (data.size() % 2) b.push_back(0);
  b.insert(b.end(), after.begin(), after.end());
  return b;
}

TEST(WavReader, eight_bit_samples_centre_on_128) {
  WavAudio a = readWav(wav(1, 8, {128, 255, 0}));
  EXPECT_TRUE(a.unusable.empty());
  EXPECT_TRUE(a.problems.empty()) << a.problems.front();
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.samples, (std::vector<float>{0, 127, -128}));
}

TEST(WavReader, sixteen_bit_stereo_averages_its_channels_at_the_8_bit_scale) {
  // Frames (256, 768) and (-512, -512).
  WavAudio a = readWav(wav(2, 16, {0x00, 0x01, 0x00, 0x03, 0x00, 0xFE, 0x00, 0xFE}));
  EXPECT_TRUE(a.problems.empty());
  // (256 + 768) / 2 = 512, and 512 / 256 = 2; the second frame gives -512 / 256 = -2.
  EXPECT_EQ(a.samples, (std::vector<float>{2, -2}));
}

TEST(WavReader, chunks_after_the_data_are_no_fault) {
  Bytes list;
  id(list, "LIST");
  put(list, 4, 4);
  id(list, "INFO");
  WavAudio a = readWav(wav(1, 8, {1, 2, 3}, list));
  EXPECT_TRUE(a.problems.empty()) << a.problems.front();
  EXPECT_EQ(a.samples.size(), 3u);
}

TEST(WavReader, a_short_data_field_reads_the_samples_that_follow) {
  Bytes b = wav(1, 8, {128, 129, 130, 131});
  b[40] = 2;  // the data size field
  WavAudio a = readWav(b);
  ASSERT_EQ(a.problems.size(), 1u);
  EXPECT_EQ(a.problems[0], "the data size field says 2 bytes, but 4 bytes follow it");
  EXPECT_EQ(a.samples.size(), 4u);
}

TEST(WavReader, fields_that_disagree_are_named) {
  Bytes b = wav(2, 16, Bytes(6, 0));
  b[32] = 2;  // block align
  WavAudio a = readWav(b);
  ASSERT_EQ(a.problems.size(), 2u);
  EXPECT_EQ(a.problems[0], "the block align field says 2 bytes, but 16-bit samples in 2 channels take 4");
  EXPECT_EQ(a.problems[1], "the data holds 6 bytes, not a whole number of 4-byte frames");
  // Channels and bits set the frame size, not the altered block align: 6 bytes hold one whole
  // 4-byte frame, and the 2 left over give no sample.
  EXPECT_EQ(a.samples.size(), 1u);
}

TEST(WavReader, files_that_are_no_audio_are_unusable) {
  struct Case {
    Bytes file;
    std::string unusable;
  };
  Bytes noData = wav(1, 8, {});
  noData[36] = 'x';
  Bytes cutFmt = wav(1, 8, {});
  // The fmt body starts at byte 20, so 10 of its 16 bytes remain.
  cutFmt.resize(30);
  Bytes rate0 = wav(1, 8, {1});
  // 48000 is 0xBB80, so clearing the two low bytes makes the whole field 0.
  rate0[24] = rate0[25] = 0;
  const std::vector<Case> cases = {
      {{}, "it is not a WAV file: it does not begin with a RIFF/WAVE header (for a raw load stream use --raw)"},
      {noData, "it has no \"data\" chunk"},
      {cutFmt, "it has no complete \"fmt \" chunk"},
      {rate0, "its sample rate field is 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(readWav(c.file).unusable, c.unusable);
}

}  // namespace
