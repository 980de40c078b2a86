/*
 * Runs EncodingSink over an output in memory and checks the bytes that come out. The same frames
 * go in whole and then cut at odd places, and both files must match. FLAC is also decoded through
 * libsndfile and compared with the input, while MP3, being lossy, is checked for its tag and info
 * frame instead. A format the encoder refuses must end the run with a RunEnd.
 */
#include "sinks/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/error.h"
#include "support/bytes.h"

#ifdef TONEBIN_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

#if defined(TONEBIN_HAVE_SNDFILE) || defined(TONEBIN_HAVE_LAME)


constexpr riff::PcmFormat kMono22050{1, 22050, 8};
// Four bytes a frame against one in the mono format, so only here can a write end inside a frame.
constexpr riff::PcmFormat kStereo16{2, 44100, 16};

// Frames of the format with every extreme value in them: all 256 8-bit
// samples, or -32768, -1, 0, 1 and 32767 on both channels, then noise.
Bytes extremeFrames(const riff::PcmFormat& pcm, size_t noiseBytes) {
  Bytes b;
  if (pcm.bitsPerSample == 8) {
    for (int s = 0; s < 256; ++s) b.push_back(static_cast<uint8_t>(s));
  } else {
    // Low byte first, as the sink reads them: -32768 becomes 00 80. The eight values make four
    // stereo frames, 16 bytes.
    for (int v : {-32768, -1, 0, 1, 32767, 32767, -32768, 0})
      for (int byte = 0; byte < 2; ++byte) b.push_back(static_cast<uint8_t>(v >> (8 * byte)));
  }
  std::mt19937 random(5);
  // The total has to be whole frames, since finish() does not encode a part left over: 16 + 100000
  // bytes make 25004 stereo frames.
  for (size_t i = 0; i < noiseBytes; ++i) b.push_back(static_cast<uint8_t>(random()));
  return b;
}

// The output in memory: a file, which the encoder may write over, or a
// pipe, which it may not.
struct MemoryOutput : ByteSink {
  explicit MemoryOutput(bool file) : file(file) {}
  void write(std::span<const uint8_t> b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
  bool canRewrite() const override { return file; }
  void rewrite(uint64_t offset, std::span<const uint8_t> b) override {
    // A failed ASSERT leaves only this function: the encoder carries on, and the rewrite is
    // neither done nor counted.
    ASSERT_TRUE(file) << "a pipe written over";
    ASSERT_LE(offset + b.size(), bytes.size()) << "written over past the end";
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<long>(offset));
    ++rewrites;
  }
  bool file;
  Bytes bytes;
  int rewrites = 0;
};

// pieces are byte counts, not frames, and may add up to no more than the input; what they leave
// goes in one last write.
Bytes encode(AudioFormat format, const riff::PcmFormat& pcm, const Bytes& frames,
             std::vector<size_t> pieces = {}, bool file = true) {
  // Declared before the sink, which keeps a reference to it, and so destroyed after it.
  MemoryOutput out(file);
  EncodingSink sink(format, pcm, "game", out);
  size_t at = 0;
  for (size_t piece : pieces) {
    sink.write(std::span(frames).subspan(at, piece));
    at += piece;
  }
  sink.write(std::span(frames).subspan(at));
  sink.finish();
  // A file must be written over at least once, for the stream info or the info frame, and a pipe
  // not at all.
  EXPECT_EQ(out.rewrites > 0, file) << "written over " << out.rewrites << " times";
  return out.bytes;
}

#endif

#ifdef TONEBIN_HAVE_SNDFILE

struct Reading {
  const Bytes& file;
  sf_count_t at = 0;
};

// The FLAC file's frames in the WAV's sample format, read back through
// libsndfile from memory.
Bytes decodeFlac(const Bytes& file, const riff::PcmFormat& pcm) {
  Reading r{file};
  SF_VIRTUAL_IO io = {
      [](void* u) { return static_cast<sf_count_t>(static_cast<Reading*>(u)->file.size()); },
      [](sf_count_t offset, int whence, void* u) {
        Reading& r = *static_cast<Reading*>(u);
        sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? r.at
                                               : static_cast<sf_count_t>(r.file.size());
        return r.at = base + offset;
      },
      [](void* to, sf_count_t count, void* u) {
        Reading& r = *static_cast<Reading*>(u);
        // A read near the end is cut short: with 10 bytes left, a request for 64 gives 10, and at
        // the end 0.
        sf_count_t n =
            std::max<sf_count_t>(0, std::min(count, static_cast<sf_count_t>(r.file.size()) - r.at));
        std::memcpy(to, r.file.data() + r.at, static_cast<size_t>(n));
        r.at += n;
        return n;
      },
      [](const void*, sf_count_t, void*) { return sf_count_t{0}; },
      [](void* u) { return static_cast<Reading*>(u)->at; }};
  SF_INFO info{};
  // The library calls back into io and r for as long as the handle is open, so both stay in scope
  // until sf_close.
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &r);
  if (!sf) {
    ADD_FAILURE() << "libsndfile cannot read the file: " << sf_strerror(nullptr);
    return {};
  }
  EXPECT_EQ(info.format,
            SF_FORMAT_FLAC | (pcm.bitsPerSample == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16));
  EXPECT_EQ(info.channels, pcm.channels);
  EXPECT_EQ(info.samplerate, static_cast<int>(pcm.sampleRate));
  // Read before sf_close, as the string belongs to the handle; it is null when the file has no
  // title.
  const char* title = sf_get_string(sf, SF_STR_TITLE);
  EXPECT_STREQ(title ? title : "", "game");
  std::vector<short> samples(static_cast<size_t>(info.frames) * pcm.channels);
  EXPECT_EQ(sf_readf_short(sf, samples.data(), info.frames), info.frames);
  sf_close(sf);
  Bytes b;
  for (short v : samples) {
    if (pcm.bitsPerSample == 8) {
      // Undoes the sink's (s - 128) * 256 without rounding: 0 went in as -32768 and comes back as
      // -128 + 128 = 0, 255 as 32512 and comes back as 127 + 128.
      b.push_back(static_cast<uint8_t>(v / 256 + 128));
    } else {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return b;
}

// Every sample value comes back, the stream info counts the frames, and a
// frame cut across writes makes the same file as whole ones.
TEST(FlacEncoder, gives_back_every_value_exactly_however_the_frames_arrive) {
  for (riff::PcmFormat pcm : {kMono22050, kStereo16}) {
    SCOPED_TRACE(pcm.bitsPerSample);
    Bytes frames = extremeFrames(pcm, 100000);
    Bytes whole = encode(AudioFormat::Flac, pcm, frames);
    EXPECT_TRUE(sameBytes(decodeFlac(whole, pcm), frames));
    // In stereo, 1 + 3 bytes complete one frame, 0 tests an empty write, 7 leaves three bytes
    // over, and 4093 gives the missing byte and 1023 whole frames.
    EXPECT_TRUE(sameBytes(encode(AudioFormat::Flac, pcm, frames, {1, 3, 0, 7, 4093}), whole));
  }
}

TEST(FlacEncoder, failure_ends_the_run_with_the_librarys_reason) {
  // FLAC has at most 8 channels.
  try {
    MemoryOutput out(true);
    EncodingSink sink(AudioFormat::Flac, {9, 44100, 16}, "game", out);
    ADD_FAILURE() << "a 9-channel FLAC file was started";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 1);
    // Only the start is compared, because the reason after it is worded by libsndfile.
    EXPECT_EQ(end.message.rfind("ERROR: the FLAC encoder cannot start: ", 0), 0u) << end.message;
  }
}

#endif  // TONEBIN_HAVE_SNDFILE

#ifdef TONEBIN_HAVE_LAME

TEST(Mp3Encoder, CutFramesMakeTheSameFile) {
  for (riff::PcmFormat pcm : {kMono22050, kStereo16}) {
    SCOPED_TRACE(pcm.bitsPerSample);
    Bytes frames = extremeFrames(pcm, 50000);
    Bytes whole = encode(AudioFormat::Mp3, pcm, frames);
    // An ASSERT, since the search below reads the first 1000 bytes.
    ASSERT_GT(whole.size(), 1000u);
    // The title's ID3v2 tag, then the info frame of a constant bitrate.
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 3), "ID3");
    EXPECT_NE(std::search(whole.begin(), whole.begin() + 1000, "Info", "Info" + 4),
              whole.begin() + 1000);
    // In stereo, 1 + 2 bytes still fall short of a frame, so a third write has to complete it;
    // 1001 then leaves one byte for the last write.
    EXPECT_TRUE(sameBytes(encode(AudioFormat::Mp3, pcm, frames, {1, 2, 5, 0, 1001}), whole));
  }
}

TEST(Mp3Encoder, FailureEndsTheRunWithAMessage) {
  // MP3 has no 1000 Hz.
  try {
    MemoryOutput out(true);
    EncodingSink sink(AudioFormat::Mp3, {1, 1000, 8}, "game", out);
    ADD_FAILURE() << "a 1000 Hz MP3 file was started";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 1);
    // The bitrate is 160 because the rate is below 32 kHz. The text is the program's own, so all
    // of it is compared.
    EXPECT_EQ(end.message, "ERROR: the MP3 encoder does not take mono at 1000 Hz and 160 kbps\n");
  }
}

#endif  // TONEBIN_HAVE_LAME

}  // namespace
