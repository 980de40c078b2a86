// The long options that shape the samples (--channels, --invert) and where
// they go (--stdout, -o-), end to end on the real binary.  The expected
// files are worked out here from the plain file of the same settings, with
// the rules a player relies on: an inverted 8-bit sample s is
// min(255, 256 - s), an inverted 16-bit value v is -v (-32768 gives 32767),
// and "left" leaves the right channel at digital silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

constexpr size_t kHeader = 44;

// The plain file, as tonebin writes it with these options.
Bytes convert(const TempDir& dir, std::vector<std::string> args, const std::string& out) {
  args.insert(args.begin(), {"-d0", "-o" + out});
  args.push_back("game.bin");
  RunResult r = runTonebin(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return dir.read(out);
}

int16_t sample16(const Bytes& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | b[at + 1] << 8));
}

void put16(Bytes& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The model: the plain file's samples mirrored and/or the right channel
// silenced; the header is the same.
Bytes expected(const Bytes& plain, bool stereo, bool invert, bool leftOnly) {
  Bytes out = plain;
  if (!stereo) {
    for (size_t i = kHeader; i < out.size(); ++i)
      if (invert) out[i] = static_cast<uint8_t>(std::min(255, 256 - plain[i]));
    return out;
  }
  for (size_t i = kHeader; i + 4 <= out.size(); i += 4) {
    int v = sample16(plain, i);
    if (invert) v = v == -32768 ? 32767 : -v;
    put16(out, i, v);
    put16(out, i + 2, leftOnly ? 0 : v);
  }
  return out;
}

TEST(LongOptions, channels_and_invert_reshape_the_samples_of_every_setting) {
  TempDir dir;
  dir.write("game.bin", patternImage(4096, 7));
  struct Case {
    std::vector<std::string> settings;  // also the plain file's
    std::vector<std::string> options;
    bool stereo, invert, leftOnly;
  };
  const std::vector<Case> cases = {
      {{"-k1"}, {"--invert"}, false, true, false},
      {{"-k0", "-w1"}, {"--invert"}, false, true, false},
      {{"-k0", "-f0", "-v3"}, {"--invert"}, false, true, false},
      {{"-k2"}, {"--invert"}, true, true, false},
      {{"-k2", "-w1", "-v10"}, {"--invert"}, true, true, false},
      {{"-k2"}, {"--channels=left"}, true, false, true},
      {{"-k2", "-f4", "-w1"}, {"--channels=left", "--invert"}, true, true, true},
      {{"-k2"}, {"--channels=both"}, true, false, false},
      // --channels implies 16-bit stereo.
      {{"-k2", "-f2"}, {"-f2", "--channels=left"}, true, false, true},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& o : c.options) what += o + " ";
    for (const std::string& o : c.settings) what += o + " ";
    SCOPED_TRACE(what);
    Bytes plain = convert(dir, c.settings, "plain.wav");
    std::vector<std::string> args = c.options;
    if (c.options.front() != "-f2") args.insert(args.end(), c.settings.begin(), c.settings.end());
    Bytes got = convert(dir, args, "shaped.wav");
    EXPECT_TRUE(sameBytes(got, expected(plain, c.stereo, c.invert, c.leftOnly)));
  }
}

// At full volume the square wave's low level in 16-bit stereo is -32000
// and sine crests reach -32768 and 32767: mirrored, they stay in range.
TEST(LongOptions, inverted_extremes_stay_in_range) {
  TempDir dir;
  dir.write("game.bin", patternImage(2048, 3));
  Bytes plain = convert(dir, {"-k2", "-w1", "-v10", "-08", "-112"}, "plain.wav");
  Bytes inverted = convert(dir, {"-k2", "-w1", "-v10", "-08", "-112", "--invert"}, "inv.wav");
  bool sawMost = false;
  for (size_t i = kHeader; i + 2 <= plain.size(); i += 2) {
    if (sample16(plain, i) != -32768) continue;
    sawMost = true;
    ASSERT_EQ(sample16(inverted, i), 32767) << "at " << i;
  }
  EXPECT_TRUE(sawMost) << "no sample at -32768 to mirror";
}

TEST(LongOptions, standard_output_carries_exactly_the_file) {
  TempDir dir;
  dir.write("game.bin", patternImage(4096, 5));
  for (const std::vector<std::string>& settings :
       std::vector<std::vector<std::string>>{{}, {"-k2", "--invert"}, {"-r"}, {"-k0", "-w1"}}) {
    Bytes file = convert(dir, settings, "file.wav");
    for (const char* way : {"-o-", "--stdout"}) {
      std::vector<std::string> args = {"-d1", way};
      args.insert(args.end(), settings.begin(), settings.end());
      args.push_back("game.bin");
      RunResult r = runTonebin(args, dir.path());
      EXPECT_EQ(r.status, 0) << way;
      EXPECT_TRUE(sameBytes(Bytes(r.out.begin(), r.out.end()), file)) << way;
      // Every text goes to standard error then.
      EXPECT_NE(r.err.find("game.bin -> standard output"), std::string::npos) << r.err;
    }
  }
}

TEST(LongOptions, refused_combinations_say_why) {
  TempDir dir;
  dir.write("a.bin", patternImage(2048, 1));
  dir.write("b.bin", patternImage(2048, 2));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--bogus", "a.bin"}, "Unknown option --bogus\n"},
      {{"--channels", "a.bin"}, "Option --channels needs a value\n"},
      {{"--channels=", "a.bin"}, "Option --channels needs a value\n"},
      {{"--channels=right", "a.bin"}, "Option --channels takes both or left\n"},
      {{"--format=ogg", "a.bin"}, "Option --format takes wav, flac or mp3\n"},
      {{"--invert=yes", "a.bin"}, "Option --invert takes no value\n"},
      {{"-k1", "--channels=left", "a.bin"}, "ERROR: --channels needs 16-bit stereo output (-k2)\n"},
      {{"--channels=left", "-k0", "a.bin"}, "ERROR: --channels needs 16-bit stereo output (-k2)\n"},
      {{"-r", "--invert", "a.bin"},
       "ERROR: -r writes the raw load stream, which is not audio: no --format, --channels or "
       "--invert\n"},
      {{"-r", "--format=flac", "a.bin"},
       "ERROR: -r writes the raw load stream, which is not audio: no --format, --channels or "
       "--invert\n"},
      {{"--play", "-ox.wav", "a.bin"}, "ERROR: --play writes no file: no -o or --stdout\n"},
      {{"--play", "-r", "a.bin"}, "ERROR: --play plays audio: no -r\n"},
      {{"--play", "--format=mp3", "a.bin"}, "ERROR: --play writes no file: no --format\n"},
      {{"-o-", "a.bin", "b.bin"}, "ERROR: standard output takes one output file\n"},
      {{"--play", "a.bin", "b.bin"}, "ERROR: --play takes one output file\n"},
  };
  for (const Case& c : cases) {
    Files before = snapshot(dir);
    RunResult r = runTonebin(c.args, dir.path());
    std::string what = c.args.front() + " " + c.args[1];
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, c.err) << what;
    expectKeptAndCreated(before, snapshot(dir), {}, what);
  }
}

}  // namespace
