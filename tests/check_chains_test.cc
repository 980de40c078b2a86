// What survives the chains users put load files through: tonebin's files
// of a 4K image at a few settings, each passed through a codec, a
// recorder's format or added sound, and checked.  One table, a row per
// chain and a column per setting; each cell is the verdict measured.
// The tools come from Debian (sox, ffmpeg, lame, opus-tools,
// vorbis-tools); tools/install-deps --tests installs them, and a row whose
// tool is missing is skipped with its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "check/test_helpers.h"

namespace {

using namespace checktest;

bool have(const std::string& tool) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (::access((std::string(dir) + tool).c_str(), X_OK) == 0) return true;
  return false;
}

bool ffmpegEncodes(const std::string& codec) {
  RunResult r = runProgram("/bin/sh", {"-c", "ffmpeg -hide_banner -encoders 2>/dev/null"}, "/");
  return r.out.find(" " + codec + " ") != std::string::npos;
}

struct Setting {
  const char* name;
  std::vector<std::string> flags;
};
const std::vector<Setting> kSettings = {
    {"default", {}},  {"-f0", {"-f0"}}, {"-f4", {"-f4"}}, {"-k0 -f1", {"-k0", "-f1"}},
    {"-w1", {"-w1"}}, {"-k2", {"-k2"}},
    // Lower volumes, which give up margin over what a codec adds.
    {"-v8", {"-v8"}}, {"-v4", {"-v4"}}, {"-k0 -f1 -v8", {"-k0", "-f1", "-v8"}},
    {"-k0 -f1 -v4", {"-k0", "-f1", "-v4"}},
};

// "OK" a clean decode, "OK+t" with trailing audio told apart, "FAIL" a
// fault found.
struct Chain {
  const char* name;
  std::vector<std::string> tools;
  // Shell commands from in.wav to the file tonecheck reads, named last.
  std::string commands;
  std::string out;
  std::vector<std::string> verdicts;  // one per setting
};

// -80 dBFS of noise, after the file or after 0.3 s of silence, at the
// file's rate and channels.
const std::string kNoise =
    "sox in.wav -b 16 w.wav && sox -n -r $(soxi -r in.wav) -c $(soxi -c in.wav) -b 16 n.wav synth "
    "1 whitenoise "
    "vol -80dB";

const std::vector<Chain> kChains = {
    {"MP3 192",
     {"lame"},
     "lame --quiet -b 192 in.wav out.mp3",
     "out.mp3",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"MP3 128",
     {"lame"},
     "lame --quiet -b 128 in.wav out.mp3",
     "out.mp3",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"AAC 128, its padding kept",
     {"ffmpeg"},
     "ffmpeg -v quiet -y -i in.wav -c:a aac -b:a 128k out.m4a && ffmpeg -v quiet -y -i out.m4a "
     "out.wav",
     "out.wav",
     {"OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t"}},
    {"Vorbis q6",
     {"oggenc"},
     "oggenc -Q -q 6 -o out.ogg in.wav",
     "out.ogg",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "FAIL"}},
    {"Opus 128",
     {"opusenc"},
     "opusenc --quiet --bitrate 128 in.wav out.opus",
     "out.opus",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"SBC at 48 kHz",
     {"ffmpeg", "ffmpeg:sbc"},
     "ffmpeg -v quiet -y -i in.wav -ar 48000 -ac 2 -c:a sbc -b:a 328k out.sbc && ffmpeg -v quiet "
     "-y -i out.sbc "
     "out.wav",
     "out.wav",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"noise after the load",
     {"sox"},
     kNoise + " && sox w.wav n.wav out.wav",
     "out.wav",
     {"OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t"}},
    {"silence, then noise, after the load",
     {"sox"},
     kNoise + " pad 0.3 0 && sox w.wav n.wav out.wav",
     "out.wav",
     {"OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t", "OK+t"}},
    {"24-bit recording",
     {"sox"},
     "sox in.wav -b 24 out.wav",
     "out.wav",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"float recording",
     {"sox"},
     "sox in.wav -e float -b 32 out.wav",
     "out.wav",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"stereo, right channel silent",
     {"sox"},
     "sox in.wav -c 1 m.wav && sox m.wav s.wav vol 0 && sox -M m.wav s.wav out.wav",
     "out.wav",
     {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"FLAC", {"sox"}, "sox in.wav out.flac", "out.flac", {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
    {"AIFF", {"sox"}, "sox in.wav out.aiff", "out.aiff", {"OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK"}},
};

void PrintTo(const Chain& c, std::ostream* os) { *os << c.name; }

class CheckChains : public ::testing::TestWithParam<Chain> {};

TEST_P(CheckChains, verdict_for_every_setting) {
  const Chain& c = GetParam();
  for (const std::string& tool : c.tools) {
    if (tool == "ffmpeg:sbc") {
      if (!ffmpegEncodes("sbc")) GTEST_SKIP() << "ffmpeg here cannot encode sbc";
    } else if (!have(tool)) {
      GTEST_SKIP() << tool << " is not installed (tools/install-deps --tests installs it)";
    }
  }
  ASSERT_EQ(c.verdicts.size(), kSettings.size()) << "one verdict per setting";
  TempDir dir;
  dir.write("b.bin", patternImage(4096, 2));
  std::vector<std::string> verdicts;
  for (const Setting& s : kSettings) {
    std::vector<std::string> flags = s.flags;
    flags.push_back("b.bin");
    ASSERT_FALSE(tonebin(dir, flags, "in.wav").empty()) << s.name;
    RunResult made = runProgram("/bin/sh", {"-c", c.commands}, dir.path());
    ASSERT_EQ(made.status, 0) << s.name << ": " << made.err;
    RunResult r = tonecheck({c.out, "b.bin"}, dir.path());
    std::string v = r.status == 0 ? "OK" : r.status == 1 ? "FAIL" : sformat("status %d", r.status);
    if (r.out.find("\ntrailing audio ignored: ") != std::string::npos) v += "+t";
    // A load is never reported that is not there.
    EXPECT_EQ(r.out.find("load 2 "), std::string::npos) << s.name << "\n" << r.out;
    // A codec smears the bits, and no codec here changes the level; what
    // it loses names a slower speed among the remedies.
    EXPECT_EQ(r.out.find("the level changes"), std::string::npos) << s.name << "\n" << r.out;
    if (r.status == 1) {
      EXPECT_TRUE(r.out.find("likely cause: edges lost or periods smeared") != std::string::npos &&
                  r.out.find("try -f") != std::string::npos)
          << s.name << "\n" << r.out;
    }
    verdicts.push_back(v);
    SCOPED_TRACE(s.name);
    EXPECT_EQ(v, c.verdicts[verdicts.size() - 1]) << r.out << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, CheckChains, ::testing::ValuesIn(kChains), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

}  // namespace
