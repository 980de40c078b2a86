/*
 * Compares the header templates with literal bytes, then writes real files and reads their size
 * fields back. The 44100 Hz mono template is spelled out in full, and the other two are derived
 * from it by replacing the format fields. patchedFile keeps to the order the code needs: create,
 * header, stream, patch, close.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/sink.h"
#include "support/e2e.h"

namespace {

Bytes asBytes(const WavHeader& h) { return Bytes(h.begin(), h.end()); }

TEST(WavHeader, template_of_8_bit_mono_44100) {
  // 44 AC 00 00 is 44100, low byte first. It stands twice because a frame is one byte, which makes
  // the byte rate equal to the sample rate.
  const Bytes expected = {0x52, 0x49, 0x46, 0x46, 0x80, 0x80, 0x80, 0x80, 0x57, 0x41, 0x56,
                          0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x01,
                          0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(asBytes(wavHeaderTemplate(1)), expected) << hex(asBytes(wavHeaderTemplate(1)));
}

TEST(WavHeader, templates_of_22050_mono_and_16_bit_stereo) {
  // Only the format chunk differs from the 44100 Hz mono template.
  Bytes mono22 = asBytes(wavHeaderTemplate(1));
  // 22 56 is 0x5622, or 22050, again as both sample rate and byte rate.
  const Bytes fmt22 = {0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00,
                       0x22, 0x56, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00};
  // Offset 20 lies just past the format chunk's id and size; the 16 bytes end at the "data" id at
  // 36.
  std::copy(fmt22.begin(), fmt22.end(), mono22.begin() + 20);
  EXPECT_EQ(asBytes(wavHeaderTemplate(0)), mono22) << hex(asBytes(wavHeaderTemplate(0)));

  Bytes stereo = asBytes(wavHeaderTemplate(1));
  // Two channels of 16 bits give a block of 4 bytes, and 10 B1 02 00 is 0x2B110, the 176400 bytes
  // per second that follow from it.
  const Bytes fmtStereo = {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00,
                           0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00};
  std::copy(fmtStereo.begin(), fmtStereo.end(), stereo.begin() + 20);
  EXPECT_EQ(asBytes(wavHeaderTemplate(2)), stereo) << hex(asBytes(wavHeaderTemplate(2)));
}

TEST(WavHeader, header_is_not_counted_in_the_stream_length) {
  TempDir dir;
  Sink sink;
  ASSERT_TRUE(sink.create(dir / "h.wav"));
  writeWavHeader(sink, 2);
  // If the 44 header bytes were counted, the patched data size would be too large by as much.
  EXPECT_EQ(sink.flength, 0u);
  sink.close();
  EXPECT_EQ(dir.read("h.wav"), asBytes(wavHeaderTemplate(2)));
}

// Writes a header and n stream bytes, patches, and returns the file.
Bytes patchedFile(const TempDir& dir, size_t n) {
  Sink sink;
  // An empty result fails the caller's size check, which expects at least 44 bytes.
  if (!sink.create(dir / "p.wav")) return {};
  writeWavHeader(sink, 1);
  const std::vector<uint8_t> chunk(65536, 0x80);
  // Written in pieces of 64 KiB: 16777217 bytes are 256 full chunks and one byte, and 0 skips the
  // loop and leaves a bare header.
  for (size_t left = n; left > 0;) {
    size_t k = std::min(left, chunk.size());
    sink.write(std::span<const uint8_t>(chunk.data(), k));
    left -= k;
  }
  // Small files are patched while still in the sink's buffer, those of 16 MiB after their header
  // has reached the disk, so the cases below cover both ways.
  patchWavSizes(sink);
  sink.close();
  return dir.read("p.wav");
}

TEST(WavHeader, size_fields_at_byte_boundaries) {
  struct Case {
    size_t data;
    Bytes dataField, riffField;
  };
  // The RIFF field is the data size plus 36, so the two carry at different sizes: 219 + 36 = 255
  // still fits the low byte, 220 + 36 = 256 moves into the second. The other cases lie around the
  // carries of the data field itself.
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}, {0x24, 0x00, 0x00, 0x00}},
      {219, {0xDB, 0x00, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0x00}},
      {220, {0xDC, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},
      {255, {0xFF, 0x00, 0x00, 0x00}, {0x23, 0x01, 0x00, 0x00}},
      {256, {0x00, 0x01, 0x00, 0x00}, {0x24, 0x01, 0x00, 0x00}},
      {257, {0x01, 0x01, 0x00, 0x00}, {0x25, 0x01, 0x00, 0x00}},
      {65535, {0xFF, 0xFF, 0x00, 0x00}, {0x23, 0x00, 0x01, 0x00}},
      {65536, {0x00, 0x00, 0x01, 0x00}, {0x24, 0x00, 0x01, 0x00}},
      {65537, {0x01, 0x00, 0x01, 0x00}, {0x25, 0x00, 0x01, 0x00}},
      {16777215, {0xFF, 0xFF, 0xFF, 0x00}, {0x23, 0x00, 0x00, 0x01}},
      {16777216, {0x00, 0x00, 0x00, 0x01}, {0x24, 0x00, 0x00, 0x01}},
      {16777217, {0x01, 0x00, 0x00, 0x01}, {0x25, 0x00, 0x00, 0x01}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data << " data bytes");
    Bytes f = patchedFile(dir, c.data);
    ASSERT_EQ(f.size(), 44 + c.data);
    EXPECT_EQ(Bytes(f.begin() + 40, f.begin() + 44), c.dataField) << hex(f, 44);
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 8), c.riffField) << hex(f, 44);
    // Checks the fields against the file's real length as well: 256 data bytes make a file of 300,
    // with 292 and 256 in the fields.
    EXPECT_EQ(le32(f, 4), f.size() - 8);
    EXPECT_EQ(le32(f, 40), f.size() - 44);
    // The patch touches nothing but the two fields.
    Bytes rest(f.begin(), f.begin() + 44);
    // With both placeholders put back, the header has to equal the untouched template.
    std::fill(rest.begin() + 4, rest.begin() + 8, 0x80);
    std::fill(rest.begin() + 40, rest.begin() + 44, 0x00);
    EXPECT_EQ(rest, asBytes(wavHeaderTemplate(1)));
    if (c.data > 0) {
      // The first stream byte follows the data size field directly, so a patch that ran too far
      // would change it.
      EXPECT_EQ(f[44], 0x80);
      EXPECT_EQ(f.back(), 0x80);
    }
  }
}

}  // namespace
