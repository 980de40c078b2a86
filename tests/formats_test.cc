// FLAC and MP3 end to end: tonebin writes a load as WAV, FLAC and MP3 from
// one image at a setting; ffmpeg decodes them again.  The FLAC file must
// give back exactly the WAV's frames, the MP3 a load that tonecheck reads
// whole; ffprobe must see the bitrate, the lengths and the tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sinks/encoder.h"
#include "support/audio_tools.h"
#include "support/e2e.h"

namespace {

struct Tools {
  std::string ffmpeg, ffprobe;
};

// ffmpeg and ffprobe, or the reason to skip.
std::optional<Tools> tools(std::string& missing) {
  if (!canEncode(AudioFormat::Flac) || !canEncode(AudioFormat::Mp3)) {
    missing = "this build writes no FLAC or MP3 (libsndfile or libmp3lame was missing)";
    return std::nullopt;
  }
  std::optional<std::string> ffmpeg = findTool("ffmpeg"), ffprobe = findTool("ffprobe");
  if (!ffmpeg || !ffprobe) {
    missing = "ffmpeg and ffprobe are not installed (tools/install-deps installs them)";
    return std::nullopt;
  }
  return Tools{*ffmpeg, *ffprobe};
}

// "key=value" lines of ffprobe's flat output for the entries asked for.
std::string probe(const Tools& t, const TempDir& dir, const std::string& file,
                  const std::string& entries) {
  RunResult r = runProgram(
      t.ffprobe,
      {"-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1", file},
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The value of key in probe's output ("" when absent).
std::string field(const std::string& probed, const std::string& key) {
  std::istringstream lines(probed);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// The file's audio as raw frames in the WAV's own sample format.
Bytes decodeRaw(const Tools& t, const TempDir& dir, const std::string& file, bool eightBit) {
  std::string raw = file + ".raw";
  RunResult r =
      runProgram(t.ffmpeg, {"-v", "error", "-y", "-i", file, "-f", eightBit ? "u8" : "s16le", raw},
                 dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.exists(raw) ? dir.read(raw) : Bytes{};
}

// The peak of one channel of 16-bit stereo frames, in dB of full scale.
double peakDb(const Bytes& frames, int channel) {
  int peak = 0;
  for (size_t at = 2 * static_cast<size_t>(channel); at + 1 < frames.size(); at += 4) {
    int v = static_cast<int16_t>(frames[at] | frames[at + 1] << 8);
    peak = std::max(peak, std::abs(v));
  }
  return peak == 0 ? -200.0 : 20.0 * std::log10(peak / 32768.0);
}

struct Setting {
  const char* name;
  std::vector<std::string> options;
};

// Every speed, both waveforms, every rate at least twice, the left channel
// alone and the inversion; with a 4K image the load has 16 pages.
// f3_square_k2 is the setting that failed when two equal channels went
// into MP3 as plain stereo (96 kbps each).
const Setting kSettings[] = {
    {"f0_square_k0", {"-f0", "-w0", "-k0"}},
    {"f1_sine_k1", {"-f1", "-w1", "-k1"}},
    {"f2_square_k2", {"-f2", "-w0", "-k2"}},
    {"f3_sine_k0", {"-f3", "-w1", "-k0"}},
    {"f3_square_k2", {"-f3", "-w0", "-k2"}},
    {"f4_square_k1", {"-f4", "-w0", "-k1"}},
    {"f4_sine_k2", {"-f4", "-w1", "-k2"}},
    {"f1_sine_left", {"-f1", "-w1", "--channels=left"}},
    {"f4_square_left_invert", {"-f4", "-w0", "--channels=left", "--invert"}},
    {"f2_square_invert_k0", {"-f2", "-w0", "-k0", "--invert"}},
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class Formats : public testing::TestWithParam<Setting> {};

TEST_P(Formats, flac_is_exact_and_mp3_loads_at_a_constant_bitrate) {
  std::string missing;
  std::optional<Tools> t = tools(missing);
  if (!t) GTEST_SKIP() << missing;
  const Setting& s = GetParam();
  auto has = [&](const std::string& o) {
    return std::find(s.options.begin(), s.options.end(), o) != s.options.end();
  };
  bool k0 = has("-k0"), eightBit = !has("-k2") && !has("--channels=left");
  bool leftOnly = has("--channels=left");
  std::string rate = k0 ? "22050" : "44100", channels = eightBit ? "1" : "2";

  TempDir dir;
  dir.write("pitfall.bin", patternImage(4096, 7));
  for (const char* format : {"wav", "flac", "mp3"}) {
    std::vector<std::string> args = s.options;
    args.insert(args.end(), {"-d0", std::string("--format=") + format, "pitfall.bin"});
    RunResult r = runTonebin(args, dir.path());
    ASSERT_EQ(r.status, 0) << format << ": " << r.err;
  }
  Bytes frames = wavData(dir.read("pitfall.wav"));
  ASSERT_FALSE(frames.empty());
  size_t frameCount = frames.size() / (eightBit ? 1 : 4);

  // FLAC: lossless, with its length in the stream info written at the end.
  std::string flac = probe(*t, dir, "pitfall.flac",
                           "stream=codec_name,sample_rate,channels,duration_ts:format_tags");
  EXPECT_EQ(field(flac, "codec_name"), "flac");
  EXPECT_EQ(field(flac, "sample_rate"), rate);
  EXPECT_EQ(field(flac, "channels"), channels);
  EXPECT_EQ(field(flac, "duration_ts"), std::to_string(frameCount));
  EXPECT_EQ(field(flac, "TAG:title"), "pitfall");
  // libsndfile adds its own name in parentheses.
  EXPECT_EQ(field(flac, "TAG:software").rfind("Tonebin", 0), 0u) << flac;
  Bytes flacFrames = decodeRaw(*t, dir, "pitfall.flac", eightBit);
  EXPECT_TRUE(sameBytes(flacFrames, frames))
      << "FLAC decodes to " << flacFrames.size() << " bytes, the WAV has " << frames.size();

  // MP3: one bitrate for every frame (they differ by the padding byte only).
  std::string mp3 =
      probe(*t, dir, "pitfall.mp3", "stream=codec_name,sample_rate,channels,bit_rate:format_tags");
  EXPECT_EQ(field(mp3, "codec_name"), "mp3");
  EXPECT_EQ(field(mp3, "sample_rate"), rate);
  EXPECT_EQ(field(mp3, "channels"), channels);
  EXPECT_EQ(field(mp3, "bit_rate"), k0 ? "160000" : "192000");
  EXPECT_EQ(field(mp3, "TAG:title"), "pitfall");
  std::istringstream packets(probe(*t, dir, "pitfall.mp3", "packet=size"));
  int smallest = 1 << 30, largest = 0, count = 0;
  for (std::string line; std::getline(packets, line);) {
    if (line.rfind("size=", 0) != 0) continue;
    int size = std::stoi(line.substr(5));
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
    ++count;
  }
  EXPECT_GT(count, 50);
  EXPECT_LE(largest - smallest, 1) << "frames of " << smallest << " to " << largest << " bytes";

  // The decoded MP3 has the WAV's length (LAME's info frame tells the
  // decoder its delay and padding) and carries the load.
  Bytes mp3Frames = decodeRaw(*t, dir, "pitfall.mp3", false);
  EXPECT_EQ(mp3Frames.size() / (eightBit ? 2 : 4), frameCount);
  RunResult decoded = runProgram(
      t->ffmpeg, {"-v", "error", "-i", "pitfall.mp3", "-c:a", "pcm_s16le", "decoded.wav"},
      dir.path());
  ASSERT_EQ(decoded.status, 0) << decoded.err;
#ifdef TONECHECK_BINARY
  // A file made for a player that inverts is checked as that player sends it.
  std::vector<std::string> checkArgs = {"decoded.wav", "pitfall.bin"};
  if (has("--invert")) checkArgs.insert(checkArgs.begin(), "--invert");
  RunResult check = runProgram(TONECHECK_BINARY, checkArgs, dir.path());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
#endif
  if (leftOnly) {
    EXPECT_LT(peakDb(mp3Frames, 1), -60.0) << "the right channel of the MP3";
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Formats, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& i) { return i.param.name; });

// The length of an ID3v2 tag at the start of bytes: its header and its
// size, seven bits a byte.
size_t id3Length(const Bytes& b) {
  if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
  return 10 + (size_t{b[6]} << 21 | size_t{b[7]} << 14 | size_t{b[8]} << 7 | b[9]);
}

// A pipe cannot be sought back: FLAC's stream info keeps the values it was
// first written with (the other 42-byte header fields and every frame are
// the file's), and MP3 goes without its info frame (the rest is the
// file's).  Both decode to the file's frames; the title is the first
// image's name part.
TEST(FormatsOnAPipe, differ_only_where_the_file_is_written_over) {
  std::string missing;
  std::optional<Tools> t = tools(missing);
  if (!t) GTEST_SKIP() << missing;
  TempDir dir;
  dir.write("first.bin", patternImage(2048, 1));
  dir.write("second.bin", patternImage(2048, 2));
  for (const char* format : {"flac", "mp3"}) {
    SCOPED_TRACE(format);
    std::string f = std::string("--format=") + format, name = std::string("first.") + format;
    RunResult file = runTonebin({"-d0", "-h0.2", f, "first.bin+second.bin"}, dir.path());
    ASSERT_EQ(file.status, 0) << file.err;
    RunResult pipe =
        runTonebin({"-d0", "-h0.2", f, "--stdout", "first.bin+second.bin"}, dir.path());
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.err, "");
    Bytes written = dir.read(name), piped(pipe.out.begin(), pipe.out.end());
    dir.write(std::string("piped.") + format, piped);
    if (std::string(format) == "flac") {
      ASSERT_EQ(piped.size(), written.size());
      EXPECT_TRUE(std::equal(written.begin() + 42, written.end(), piped.begin() + 42))
          << "the FLAC frames on the pipe differ";
      EXPECT_EQ(field(probe(*t, dir, "piped.flac", "stream=duration_ts"), "duration_ts"), "N/A");
    } else {
      size_t tag = id3Length(written);
      ASSERT_GT(tag, 0u);
      ASSERT_GT(written.size(), piped.size());
      size_t frame = written.size() - piped.size();
      EXPECT_TRUE(std::equal(written.begin(), written.begin() + static_cast<long>(tag),
                             piped.begin()));
      EXPECT_TRUE(std::equal(written.begin() + static_cast<long>(tag + frame), written.end(),
                             piped.begin() + static_cast<long>(tag)))
          << "the MP3 frames on the pipe differ";
      std::string info(written.begin() + static_cast<long>(tag),
                       written.begin() + static_cast<long>(tag + frame));
      EXPECT_NE(info.find("Info"), std::string::npos) << "the frame missing is not the info frame";
    }
    EXPECT_EQ(field(probe(*t, dir, std::string("piped.") + format, "format_tags=title"),
                    "TAG:title"),
              "first");
    if (std::string(format) == "flac") {
      EXPECT_TRUE(
          sameBytes(decodeRaw(*t, dir, "piped.flac", true), decodeRaw(*t, dir, name, true)));
    }
  }
}

// Without --format, an -o name ending in .flac or .mp3 (any case) writes
// that format, exactly as --format would; -r stays raw.  With --format, a
// name ending in another format's extension is refused before anything.
TEST(FormatsByName, the_output_name_chooses_the_format_unless_format_says_otherwise) {
  if (!canEncode(AudioFormat::Flac) || !canEncode(AudioFormat::Mp3))
    GTEST_SKIP() << "this build writes no FLAC or MP3";
  struct Same {
    std::vector<std::string> named, plain;
    std::string output, plainOutput;
  };
  const std::vector<Same> same = {
      {{"-oload.mp3"}, {"--format=mp3", "-oload.mp3"}, "load.mp3", "load.mp3"},
      {{"-oLoad.FLAC"}, {"--format=flac", "-oLoad.FLAC"}, "Load.FLAC", "Load.FLAC"},
      {{"-oload.Mp3", "-k2"}, {"-k2", "--format=mp3", "-oload.Mp3"}, "load.Mp3", "load.Mp3"},
      {{"-r", "-oload.mp3"}, {"-r"}, "load.mp3", "g.wav"},
      {{"-oload.mp3.wav"}, {"--format=wav", "-oload.mp3.wav"}, "load.mp3.wav", "load.mp3.wav"},
  };
  for (const Same& c : same) {
    std::vector<std::string> named = c.named, plain = c.plain;
    named.push_back("g.bin");
    plain.push_back("g.bin");
    TempDir a, b;
    a.write("g.bin", quietImage(2048, 1));
    b.write("g.bin", quietImage(2048, 1));
    RunResult byName = runTonebin(named, a.path()), byFormat = runTonebin(plain, b.path());
    EXPECT_EQ(byName.status, 0) << named[0] << ": " << byName.err;
    std::string out = byFormat.out;
    if (c.output != c.plainOutput) out.replace(out.find(c.plainOutput), c.plainOutput.size(), c.output);
    EXPECT_EQ(byName.out, out) << named[0];
    EXPECT_EQ(byName.err, byFormat.err) << named[0];
    std::vector<std::string> files = {"g.bin", c.output};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(a.list(), files) << named[0];
    EXPECT_TRUE(sameBytes(a.read(c.output), b.read(c.plainOutput))) << named[0];
  }
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Refused> refused = {
      {{"--format=flac", "-oload.wav"},
       "ERROR: --format=flac writes FLAC files, but the output name load.wav ends in .wav\n"},
      {{"-oload.MP3", "--format=wav"},
       "ERROR: --format=wav writes WAV files, but the output name load.MP3 ends in .MP3\n"},
      {{"--format=mp3", "-osub/load.flac"},
       "ERROR: --format=mp3 writes MP3 files, but the output name sub/load.flac ends in .flac\n"},
  };
  for (const Refused& c : refused) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 1));
    std::vector<std::string> args = c.args;
    args.push_back("g.bin");
    RunResult r = runTonebin(args, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"}) << c.args[0];
  }
}

// The peak of float samples, in dB of full scale.
double floatPeakDb(const Bytes& samples) {
  float peak = 0;
  for (size_t at = 0; at + 4 <= samples.size(); at += 4) {
    uint32_t bits = le32(samples, at);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    peak = std::max(peak, std::fabs(v));
  }
  return peak == 0 ? -200.0 : 20.0 * std::log10(peak);
}

// The peak of 16-bit samples of any channel count, in dB of full scale.
double shortPeakDb(const Bytes& samples) {
  int peak = 0;
  for (size_t at = 0; at + 2 <= samples.size(); at += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(samples[at] | samples[at + 1] << 8)));
  return peak == 0 ? -200.0 : 20.0 * std::log10(peak / 32768.0);
}

// Decoded, a square wave's edges overshoot; at every volume and waveform
// the MP3's decoded peak stays at or below -1 dBFS, so no decoder clips
// it: ffmpeg's in floating point, LAME's own decoder in 16 bits.
TEST(Mp3Level, every_volume_decodes_below_minus_one_dbfs_with_two_decoders) {
  std::string missing;
  std::optional<Tools> t = tools(missing);
  if (!t) GTEST_SKIP() << missing;
  std::optional<std::string> lame = findTool("lame");
  if (!lame) GTEST_SKIP() << "lame is not installed (tools/install-deps installs it)";
  std::vector<std::vector<std::string>> settings;
  for (const char* wave : {"-w0", "-w1"}) {
    settings.push_back({wave});
    for (int v = 1; v <= 10; ++v) settings.push_back({wave, "-v" + std::to_string(v)});
    for (const char* rate : {"-k0", "-k2"}) settings.push_back({wave, "-v10", rate});
  }
  TempDir dir;
  dir.write("g.bin", patternImage(4096, 7));
  for (const std::vector<std::string>& options : settings) {
    std::string what = testing::PrintToString(options);
    std::vector<std::string> args = {"-d0", "-h0.2", "--format=mp3"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("g.bin");
    RunResult r = runTonebin(args, dir.path());
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    RunResult f = runProgram(t->ffmpeg, {"-v", "error", "-y", "-i", "g.mp3", "-f", "f32le", "f.raw"},
                             dir.path());
    ASSERT_EQ(f.status, 0) << f.err;
    RunResult l = runProgram(*lame, {"--quiet", "--decode", "-t", "g.mp3", "l.raw"}, dir.path());
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_LE(floatPeakDb(dir.read("f.raw")), -1.0) << "ffmpeg, " << what;
    EXPECT_LE(shortPeakDb(dir.read("l.raw")), -1.0) << "lame --decode, " << what;
  }
}

}  // namespace
