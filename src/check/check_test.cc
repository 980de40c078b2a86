// tonecheck on files no player or recorder should write, and some that
// odd ones do: whatever the input, a clear report or message and one of
// the three exit statuses, never a crash or an endless run.
#include "check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "check/images.h"
#include "check/loads.h"
#include "check/wav_reader.h"
#include "driver/stream.h"
#include "report/format.h"
#include "support/e2e.h"

namespace {

struct CheckRun {
  std::string out, err;
  int status;
};

CheckRun runCheck(std::vector<std::string> args) {
  std::vector<const char*> argv = {"tonecheck"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  int status = tonecheckMain(static_cast<int>(argv.size()), argv.data(), con);
  return {out.str(), err.str(), status};
}

void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes chunk(const std::string& id, const Bytes& body, uint32_t size) {
  Bytes b;
  append(b, id);
  put(b, size, 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

Bytes chunk(const std::string& id, const Bytes& body) {
  return chunk(id, body, static_cast<uint32_t>(body.size()));
}

Bytes fmtBody(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t blockAlign, uint32_t rate = 22050) {
  Bytes b;
  put(b, tag, 2);
  put(b, channels, 2);
  put(b, rate, 4);
  put(b, rate * blockAlign, 4);
  put(b, blockAlign, 2);
  put(b, bits, 2);
  return b;
}

Bytes fmtPcm(uint16_t channels, uint16_t bits) {
  return chunk("fmt ", fmtBody(1, channels, bits, static_cast<uint16_t>(channels * bits / 8)));
}

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  append(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("RIFF", body);
}

// A load of one page: tone, sync byte, header block, one record, a short
// closing tone.
Bytes onePageLoad(uint8_t pageCount = 1) {
  Bytes s(24, kToneByte);
  s.push_back(kSyncByte);
  auto h = headerBlockBytes({0x00, 0xF0, 0xCA, pageCount, 0, speedBytes(1)});
  s.insert(s.end(), h.begin(), h.end());
  std::array<uint8_t, kPageBytes> page;
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
  s.push_back(0);
  s.push_back(pageChecksum(0, page));
  s.insert(s.end(), page.begin(), page.end());
  s.insert(s.end(), 8, kToneByte);
  return s;
}

// The samples of a stream as a square wave: a zero bit 3 samples, a one
// bit 5, high first, as 8-bit unsigned (or 16-bit signed) values.
Bytes squareWave(const Bytes& stream, uint16_t bits = 8, uint16_t channels = 1) {
  Bytes b;
  for (uint8_t byte : stream)
    for (int bit = 7; bit >= 0; --bit) {
      int n = (byte >> bit & 1) ? 5 : 3;
      for (int k = 0; k < n; ++k) {
        int v = k < (n + 1) / 2 ? 100 : -100;
        for (unsigned c = 0; c < channels; ++c) {
          if (bits == 8)
            b.push_back(static_cast<uint8_t>(128 + v));
          else
            put(b, static_cast<uint16_t>(static_cast<int16_t>(v * 256)), 2);
        }
      }
    }
  return b;
}

// Deterministic noise.
Bytes noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& v : b) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

const std::string kLoadReport =
    "load 1 at 0.036 s: zero bit 3.00 samples, one bit 5.00 samples, bits start on a rising edge\n"
    "  start address F000, control byte CA, 1 page, multi-load byte 00, speed bytes 0C 01\n"
    "  page&bank: 00\n";
const std::string kNoLoad = "no load found: no header tone with a sync byte after it\n";

TEST(CheckRobustness, malformed_wav_files_get_a_report_or_a_clear_message) {
  struct Case {
    const char* name;
    Bytes file;
    std::string out;  // after "<path>: "
    std::string err;  // after "tonecheck: <path>: "
    int status;
  };
  const Bytes samples = squareWave(onePageLoad());
  const double seconds = static_cast<double>(samples.size()) / 22050;
  const std::string mono8 = sformat("8-bit mono WAV at 22050 Hz, %.3f s\n", seconds);
  const Bytes data = chunk("data", samples);
  Bytes list;
  append(list, "INFOISFT");
  put(list, 5, 4);
  append(list, "odd!\0");
  Bytes extensible = fmtBody(0xFFFE, 2, 16, 4);
  put(extensible, 22, 2);  // extension size
  put(extensible, 16, 2);  // valid bits
  put(extensible, 3, 4);   // channel mask
  const uint8_t guid[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  extensible.insert(extensible.end(), std::begin(guid), std::end(guid));
  Bytes extensibleFloat = extensible;
  extensibleFloat[24] = 3;
  Bytes unpatched = riff({fmtPcm(1, 8), chunk("data", samples, 0xFFFFFFFF)});
  unpatched[4] = unpatched[5] = unpatched[6] = unpatched[7] = 0xFF;
  Bytes noPad = riff({fmtPcm(1, 8), chunk("data", {128, 129, 130})});
  noPad.pop_back();  // the pad byte after an odd-sized data chunk
  noPad[4] = static_cast<uint8_t>(noPad[4] - 1);
  const std::string ranks = "; only 8-bit or 16-bit PCM, mono or stereo, can be read\n";

  const std::vector<Case> cases = {
      {"chunks before and between fmt and data", riff({chunk("LIST", list), fmtPcm(1, 8), chunk("junk", {1}), data}),
       mono8 + kLoadReport + "OK: 1 load decoded cleanly\n", "", 0},
      {"extensible PCM", riff({chunk("fmt ", extensible), chunk("data", squareWave(onePageLoad(), 16, 2))}),
       sformat("16-bit stereo WAV at 22050 Hz, %.3f s\n", seconds) + kLoadReport + "OK: 1 load decoded cleanly\n",
       "", 0},
      {"sizes of a recording never finished", unpatched,
       mono8 +
           sformat("container fault: the RIFF size field says 4294967295 bytes, but %zu bytes follow it\n"
                   "container fault: the data size field says 4294967295 bytes, but %zu bytes follow it\n",
                   unpatched.size() - 8, samples.size()) +
           kLoadReport + "FAILED: 2 faults\n",
       "", 1},
      {"odd-sized data without its pad byte", noPad,
       "8-bit mono WAV at 22050 Hz, 0.000 s\n" + kNoLoad + "FAILED: 1 fault\n", "", 1},
      {"odd-sized 16-bit data", riff({fmtPcm(1, 16), chunk("data", {1, 2, 3})}),
       "16-bit mono WAV at 22050 Hz, 0.000 s\n"
       "container fault: the data holds 3 bytes, not a whole number of 2-byte frames\n" +
           kNoLoad + "FAILED: 2 faults\n",
       "", 1},
      {"block align 0", riff({chunk("fmt ", fmtBody(1, 1, 8, 0)), data}),
       mono8 +
           "container fault: the block align field says 0 bytes, but 8-bit samples in 1 channels take 1\n"
           "container fault: the byte rate field says 0, but 22050 Hz with 1-byte frames is 22050\n" +
           kLoadReport + "FAILED: 2 faults\n",
       "", 1},
      {"no samples", riff({fmtPcm(1, 8), chunk("data", {})}),
       "8-bit mono WAV at 22050 Hz, 0.000 s\n" + kNoLoad + "FAILED: 1 fault\n", "", 1},
      {"one sample", riff({fmtPcm(2, 16), chunk("data", {0, 0x80, 0xFF, 0x7F})}),
       "16-bit stereo WAV at 22050 Hz, 0.000 s\n" + kNoLoad + "FAILED: 1 fault\n", "", 1},
      {"DC only", riff({fmtPcm(1, 8), chunk("data", Bytes(22050, 200))}),
       "8-bit mono WAV at 22050 Hz, 1.000 s\n" + kNoLoad + "FAILED: 1 fault\n", "", 1},
      {"noise", riff({fmtPcm(1, 8), chunk("data", noise(44100, 7))}),
       "8-bit mono WAV at 22050 Hz, 2.000 s\n" + kNoLoad + "FAILED: 1 fault\n", "", 1},
      {"a header tone that never ends", riff({fmtPcm(1, 8), chunk("data", squareWave(Bytes(2000, kToneByte)))}),
       sformat("8-bit mono WAV at 22050 Hz, %.3f s\n", 2000 * 8 * 4 / 22050.0) + kNoLoad + "FAILED: 1 fault\n", "",
       1},
      {"fmt after data", riff({data, fmtPcm(1, 8)}), mono8 + kLoadReport + "OK: 1 load decoded cleanly\n", "", 0},
      {"fmt after data of no known size", riff({chunk("data", samples, 0xFFFFFFFF), fmtPcm(1, 8)}), "",
       "it has no complete \"fmt \" chunk\n", 2},
      {"fmt too short", riff({chunk("fmt ", {1, 0, 1, 0}), data}), "",
       "it has no complete \"fmt \" chunk\n", 2},
      {"chunk past the end", riff({fmtPcm(1, 8), chunk("LIST", list, 0xFFFFFFF0), data}), "",
       "it has no \"data\" chunk (its \"LIST\" chunk of 4294967280 bytes runs past the end of the file)\n", 2},
      {"fmt chunk past the end", riff({chunk("fmt ", fmtBody(1, 1, 8, 1), 0xFFFFFFFF), data}), "",
       "it has no \"data\" chunk (its \"fmt \" chunk of 4294967295 bytes runs past the end of the file)\n", 2},
      {"only a RIFF header", riff({}), "", "it has no complete \"fmt \" chunk\n", 2},
      {"0 channels", riff({chunk("fmt ", fmtBody(1, 0, 16, 0)), data}), "",
       "its samples are 16-bit in 0 channels" + ranks, 2},
      {"65535 channels", riff({chunk("fmt ", fmtBody(1, 65535, 8, 65535)), data}), "",
       "its samples are 8-bit in 65535 channels" + ranks, 2},
      {"24-bit", riff({fmtPcm(1, 24), data}), "", "its samples are 24-bit mono" + ranks, 2},
      {"32-bit", riff({fmtPcm(2, 32), data}), "", "its samples are 32-bit stereo" + ranks, 2},
      {"float", riff({chunk("fmt ", fmtBody(3, 1, 32, 4)), data}), "",
       "its samples are not integer PCM (format tag 3)\n", 2},
      {"extensible float", riff({chunk("fmt ", extensibleFloat), data}), "",
       "its samples are not integer PCM (format tag 65534, sub-format 3)\n", 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.wav", c.file);
    const std::string path = dir / "in.wav";
    CheckRun r = runCheck({path});
    EXPECT_EQ(r.out, c.out.empty() ? "" : path + ": " + c.out);
    EXPECT_EQ(r.err, c.err.empty() ? "" : "tonecheck: " + path + ": " + c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(CheckRobustness, odd_page_counts_and_random_raw_streams) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string out;  // after the first line
    int status;
  };
  Bytes zeroPages = onePageLoad(0);
  zeroPages.resize(24 + 1 + 8 + 16);  // tone after the header: an empty load
  zeroPages.insert(zeroPages.end(), 16, kToneByte);
  const std::string header0 = "load 1 at byte 25\n  start address F000, control byte CA, ";
  const std::vector<Case> cases = {
      {"page count 0", zeroPages,
       header0 + "0 pages, multi-load byte 00, speed bytes 0C 01\nOK: 1 load decoded cleanly\n", 0},
      {"page count 255", onePageLoad(255),
       header0 + "255 pages, multi-load byte 00, speed bytes 0C 01\n  page&bank: 00\n"
                 "  the file ends inside this load at byte 298, after 1 of 255 records\nFAILED: 1 fault\n", 1},
      {"random bytes", noise(100000, 3), kNoLoad + "FAILED: 1 fault\n", 1},
      {"nothing", {}, kNoLoad + "FAILED: 1 fault\n", 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.raw", c.stream);
    const std::string path = dir / "in.raw";
    CheckRun r = runCheck({"--raw", path});
    EXPECT_EQ(r.out, sformat("%s: raw load stream, %zu bytes\n", path.c_str(), c.stream.size()) + c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
  }
}

// Cut anywhere, a load still gives a report and a fault, never a crash.
TEST(CheckRobustness, load_cut_at_every_point_is_a_fault) {
  const Bytes stream = onePageLoad();
  for (size_t n = 0; n + 8 < stream.size(); ++n) {
    std::vector<Load> loads = decodeRaw(std::span(stream).first(n));
    EXPECT_TRUE(loads.empty() || !loads.front().clean()) << n;
  }
  Bytes wav = riff({fmtPcm(1, 8), chunk("data", squareWave(stream))});
  for (size_t n = 0; n + 8 * 4 * 8 < wav.size(); n += 7) {
    WavAudio a = readWav(std::span(wav).first(n));
    if (!a.unusable.empty()) continue;
    std::vector<Load> loads = decodeAudio(a.samples, a.sampleRate);
    EXPECT_TRUE(loads.empty() || !loads.front().clean()) << n;
  }
}

// Two minutes of empty loads one after another: each tone's search and
// read go on from where the last left off, so the whole file takes about
// as long as one pass over it (copying the rest of the file for every
// tone took seconds here, minutes under the sanitizers).
TEST(CheckRobustness, thousands_of_loads_decode_in_one_pass) {
  Bytes one(10, kToneByte);
  one.push_back(kSyncByte);
  auto h = headerBlockBytes({0x00, 0xF0, 0xCA, 0, 0, speedBytes(1)});
  one.insert(one.end(), h.begin(), h.end());
  one.insert(one.end(), 5, kToneByte);
  Bytes stream;
  for (int k = 0; k < 3500; ++k) stream.insert(stream.end(), one.begin(), one.end());
  Bytes wave = squareWave(stream);
  std::vector<float> samples(wave.begin(), wave.end());
  for (float& v : samples) v -= 128;
  std::vector<Load> loads = decodeAudio(samples, 22050);
  ASSERT_EQ(loads.size(), 3500u);
  EXPECT_TRUE(std::all_of(loads.begin(), loads.end(), [](const Load& l) { return l.clean(); }));
  EXPECT_EQ(decodeRaw(stream).size(), 3500u);
}

// A raw stream of tiny loads must not grow into an extract hundreds of
// times its size: no more loads than a multi-load byte tells apart.
TEST(CheckRobustness, extract_holds_at_most_256_loads) {
  Bytes one(8, kToneByte);
  one.push_back(kSyncByte);
  auto h = headerBlockBytes({0x00, 0xF0, 0xCA, 0, 0, speedBytes(1)});
  one.insert(one.end(), h.begin(), h.end());
  one.insert(one.end(), 4, kToneByte);
  Bytes stream;
  for (int k = 0; k < 300; ++k) stream.insert(stream.end(), one.begin(), one.end());
  TempDir dir;
  dir.write("many.raw", stream);
  CheckRun r = runCheck({"--raw", "--extract", dir / "x.img", dir / "many.raw"});
  EXPECT_NE(r.out.find("load 300 at "), std::string::npos);
  const std::string tail = "load 257 and those after it not extracted: an extract holds at most 256 loads\n"
                           "extracted 256 loads to " + dir / "x.img" + "\nOK: 300 loads decoded cleanly\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("x.img").size(), 256 * kLoadImageBytes);
}

TEST(CheckRobustness, files_too_large_or_no_files_are_refused_before_they_are_read) {
  TempDir dir;
  const std::string big = dir / "big.raw", dirName = dir / "sub";
  dir.write("big.raw", {});
  std::filesystem::resize_file(big, (uintmax_t{256} << 20) + 1);  // sparse: no disk taken
  std::filesystem::create_directory(dirName);
  // A WAV of 8-bit mono holding one sample more than can be checked.
  Bytes header = riff({fmtPcm(1, 8), chunk("data", {})});
  const size_t frames = kMaxWavFrames + 1;
  for (int i = 0; i < 4; ++i) header[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(frames >> (8 * i));
  for (int i = 0; i < 4; ++i) header[4 + static_cast<size_t>(i)] = static_cast<uint8_t>((frames + 37) >> (8 * i));
  dir.write("long.wav", header);
  std::filesystem::resize_file(dir / "long.wav", header.size() + frames + 1);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--raw", big}, big + ": it is larger than the 256 MiB that can be checked at once\n"},
      {{dirName}, "cannot read " + dirName + ": it is a directory\n"},
      {{"--raw", big, dirName}, big + ": it is larger than the 256 MiB that can be checked at once\n"},
      {{dir / "long.wav"}, dir / "long.wav" +
                               ": it holds 67108865 samples a channel, more than the 67108864 (about 25 minutes "
                               "at 44100 Hz) that can be checked at once: cut the recording into shorter pieces\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    CheckRun r = runCheck(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tonecheck: " + c.err);
    EXPECT_EQ(r.status, 2);
  }
  dir.write("a.raw", onePageLoad());
  CheckRun r = runCheck({"--raw", dir / "a.raw", dirName});
  EXPECT_EQ(r.err, "tonecheck: cannot read image " + dirName + ": it is a directory\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
