// What survives the chains users put load files through: tonebin's files
// of a 4K image at a few settings, each passed through a codec, a
// recorder's format or added sound, and checked.  One table, a row per
// chain and a column per setting; each cell is the verdict measured.
// The tools come from Debian (sox, ffmpeg, lame, opus-tools,
// vorbis-tools); tools/install-deps --tests installs them, and a row whose
// tool is missing is skipped with its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
    // it loses names the settings to convert with.
    EXPECT_EQ(r.out.find("the level changes"), std::string::npos) << s.name << "\n" << r.out;
    if (r.status == 1) {
      EXPECT_TRUE(r.out.find("likely cause: edges lost or periods smeared") != std::string::npos &&
                  r.out.find("convert with tonebin ") != std::string::npos)
          << s.name << "\n" << r.out;
    }
    verdicts.push_back(v);
    SCOPED_TRACE(s.name);
    EXPECT_EQ(v, c.verdicts[verdicts.size() - 1]) << r.out << r.err;
  }
}

// The chains that lose loads, and those that nearly do: a cell is a
// setting through a chain, with the verdict, the cause its report must
// name and, where it fails, whether the remedy is a tonebin command or a
// change of the chain.  A command printed is followed: the file it makes,
// through the same chain, must load.
struct Cell {
  const char* name;
  std::vector<std::string> flags;
  std::string commands;  // from in.wav to the file named by out
  std::string out;
  const char* verdict;  // "OK" or "FAIL"
  const char* cause;    // in the "likely cause:" line
  // The remedy is a tonebin command, followed here; or a change of the
  // chain, which the cause names.
  bool command;
};

// A hum or noise mixed in.  (sox -R everywhere: the same noise and
// dither every run.)
std::string mixedWith(const std::string& synth) {
  return "sox -R in.wav -b 16 w.wav && sox -R -n -r $(soxi -r in.wav) -c $(soxi -c in.wav) -b 16 "
         "n.wav synth $(soxi -D in.wav) " +
         synth + " && sox -R -m w.wav n.wav out.wav";
}

// Noise near Gaussian, a sum of four stretches of sox's even noise, each
// of amplitude a, over the signal at half scale: sigma is a 1.15 at 0.49
// RMS of the signal.
std::string gaussianNoise(double a) {
  return sformat(
      "sox -R in.wav -b 16 w.wav && D=$(soxi -D in.wav) && sox -R -n -r $(soxi -r in.wav) -c 1 -b 16 "
      "n.wav synth $(echo \"4 * $D\" | bc -l) whitenoise vol %.3f && for k in 0 1 2 3; do sox -R "
      "n.wav n$k.wav trim $(echo \"$k * $D\" | bc -l) $D; done && sox -R -m -v 0.5 w.wav -v 1 n0.wav "
      "-v 1 n1.wav -v 1 n2.wav -v 1 n3.wav out.wav",
      a);
}

// The samples from a to b seconds replaced by silence (a dropout), or
// silence of that length put in at a (a gap).
std::string silenced(const char* at, const char* resume, const char* length) {
  return sformat(
      "sox -R in.wav a.wav trim 0 %s && sox -R in.wav b.wav trim %s && sox -R -n -r $(soxi -r in.wav) -c "
      "$(soxi -c in.wav) -b 8 s.wav trim 0 %s && sox -R a.wav s.wav b.wav out.wav",
      at, resume, length);
}

const std::vector<Cell> kCells = {
    {"noise at 18 dB", {}, gaussianNoise(0.05), "out.wav", "OK", "", false},
    {"noise at 12 dB", {}, gaussianNoise(0.1), "out.wav", "OK", "", false},
    {"noise at 9 dB", {}, gaussianNoise(0.15), "out.wav", "FAIL",
     "through noise no setting helps", false},
    {"noise at 6 dB", {}, gaussianNoise(0.2), "out.wav", "FAIL", "through noise no setting helps",
     false},
    {"hum", {}, mixedWith("sine 50 vol -6dB"), "out.wav", "OK", "", false},
    {"automatic gain", {}, "sox -R in.wav out.wav compand 0.005,0.1 -80,-80,-60,-20,0,-10 -5",
     "out.wav", "OK", "", false},
    {"DC offset", {}, "sox -R in.wav out.wav vol 0.6 dcshift 0.3", "out.wav", "OK", "", false},
    {"wow and flutter", {}, "ffmpeg -v quiet -y -i in.wav -af vibrato=f=6:d=0.05 out.wav",
     "out.wav", "OK", "", false},
    {"low-pass 3 kHz", {}, "sox -R in.wav out.wav lowpass 3000", "out.wav", "FAIL", "smeared", true},
    {"high-pass 300 Hz", {}, "sox -R in.wav out.wav highpass 300", "out.wav", "OK", "", false},
    {"3 % fast", {}, "sox -R in.wav out.wav speed 1.03", "out.wav", "OK", "", false},
    {"3 % slow", {}, "sox -R in.wav out.wav speed 0.97", "out.wav", "OK", "", false},
    {"48 kHz played at 44.1 kHz",
     {},
     "sox -R in.wav -r 48000 -b 16 -e signed -t raw r.raw vol 0.8 && sox -R -t raw -r 44100 -e signed "
     "-b 16 -c 1 r.raw out.wav",
     "out.wav", "OK", "", false},
    {"MP3 64 kbps", {}, "lame --quiet -b 64 in.wav out.mp3", "out.mp3", "FAIL", "", true},
    {"MP3 32 kbps", {}, "lame --quiet -b 32 in.wav out.mp3", "out.mp3", "FAIL", "", true},
    {"Opus 24 kbps", {}, "opusenc --quiet --bitrate 24 in.wav out.opus", "out.opus", "FAIL", "",
     true},
    {"Vorbis q0", {}, "oggenc -Q -q 0 -o out.ogg in.wav", "out.ogg", "FAIL", "", true},
    {"AAC 64 kbps",
     {},
     "ffmpeg -v quiet -y -i in.wav -c:a aac -b:a 64k o.m4a && ffmpeg -v quiet -y -i o.m4a out.wav",
     "out.wav", "FAIL", "", true},
    {"Bluetooth-like SBC",
     {},
     "ffmpeg -v quiet -y -i in.wav -ar 48000 -ac 2 -c:a sbc -b:a 128k o.sbc && ffmpeg -v quiet -y "
     "-i o.sbc out.wav",
     "out.wav", "FAIL", "", true},
    {"a 5 ms dropout", {}, silenced("2", "2.005", "0.005"), "out.wav", "FAIL", "a dropout", false},
    {"a gap of 0.3 s", {}, silenced("2", "2", "0.3"), "out.wav", "FAIL", "the signal stops",
     false},
    {"echo", {}, "sox -R in.wav out.wav echo 0.8 0.7 3 0.4", "out.wav", "OK", "", false},
    {"inverted", {}, "sox -R in.wav out.wav vol -1", "out.wav", "FAIL", "inverted", true},
    {"cancelled stereo",
     {"-k2"},
     "sox -R in.wav out.wav remix 1 2v-1",
     "out.wav", "FAIL", "cancel in a mono mix", true},
    {"the end cut off", {}, "sox -R in.wav out.wav trim 0 -2", "out.wav", "FAIL", "cut off", false},
    {"speech before the load",
     {},
     "sox -R -n -r $(soxi -r in.wav) -c 1 -b 8 p.wav synth 2 pinknoise vol -6dB && sox -R p.wav in.wav "
     "out.wav",
     "out.wav", "OK", "", false},
    {"8 bits at -40 dB", {}, "sox -R in.wav -b 8 out.wav vol 0.01", "out.wav", "FAIL", "weak signal",
     false},
    {"MP3 64 kbps, then noise",
     {},
     "lame --quiet -b 64 in.wav o.mp3 && sox -R o.mp3 -b 16 o.wav && sox -R -n -r $(soxi -r o.wav) -c 1 "
     "-b 16 n.wav synth $(soxi -D o.wav) whitenoise vol -24dB && sox -R -m o.wav n.wav out.wav",
     "out.wav", "FAIL", "", true},
    {"low-pass 4 kHz, then 2 % fast", {}, "sox -R in.wav out.wav lowpass 4000 speed 1.02", "out.wav",
     "OK", "", false},
};

void PrintTo(const Cell& c, std::ostream* os) { *os << c.name; }

// The tonebin command of a report's likely cause, without "tonebin" and
// with the image's name last, or nothing.
std::vector<std::string> remedyCommand(const std::string& report) {
  const size_t cause = report.find("likely cause: ");
  if (cause == std::string::npos) return {};
  const size_t line = report.find('\n', cause);
  const size_t at = report.find("tonebin ", cause);
  if (at == std::string::npos || at > line) return {};
  const size_t end = report.find(" b.bin", at);
  if (end == std::string::npos || end > line) return {};
  std::vector<std::string> args;
  std::string words = report.substr(at + 8, end - at - 8);
  for (size_t from = 0; from < words.size();) {
    const size_t space = words.find(' ', from);
    args.push_back(words.substr(from, space - from));
    from = space == std::string::npos ? words.size() : space + 1;
  }
  args.push_back("b.bin");
  return args;
}

bool haveTools(const std::string& commands) {
  for (const char* tool : {"sox", "lame", "opusenc", "oggenc", "ffmpeg"})
    if (commands.find(std::string(tool) + " ") != std::string::npos && !have(tool)) return false;
  return commands.find("-c:a sbc") == std::string::npos || ffmpegEncodes("sbc");
}

class LosingChains : public ::testing::TestWithParam<Cell> {};

TEST_P(LosingChains, name_one_cause_and_a_remedy_that_loads) {
  const Cell& c = GetParam();
  if (!haveTools(c.commands))
    GTEST_SKIP() << "a tool of this chain is missing (tools/install-deps --tests installs it)";
  TempDir dir;
  dir.write("b.bin", patternImage(4096, 2));
  auto through = [&](std::vector<std::string> flags) {
    flags.push_back("b.bin");
    EXPECT_FALSE(tonebin(dir, flags, "in.wav").empty());
    RunResult made = runProgram("/bin/sh", {"-c", c.commands}, dir.path());
    EXPECT_EQ(made.status, 0) << made.err;
    return tonecheck({c.out, "b.bin"}, dir.path());
  };
  RunResult r = through(c.flags);
  EXPECT_EQ(r.status, std::string(c.verdict) == "OK" ? 0 : 1) << r.out;
  EXPECT_EQ(r.out.find("load 2 "), std::string::npos) << r.out;
  EXPECT_FALSE(r.out.find("volume up") != std::string::npos &&
               r.out.find("volume down") != std::string::npos)
      << r.out;
  if (r.status != 1) return;
  // Short enough to read: --verbose lists the rest.
  EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 12) << r.out;
  const size_t cause = r.out.find("likely cause: ");
  ASSERT_NE(cause, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("likely cause: ", cause + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.cause, cause), std::string::npos) << c.cause << " in\n" << r.out;
  if (!c.command) return;
  std::vector<std::string> remedy = remedyCommand(r.out);
  ASSERT_FALSE(remedy.empty()) << r.out;
  RunResult followed = through(remedy);
  EXPECT_EQ(followed.status, 0) << "after tonebin " << sformat("%zu", remedy.size())
                                << " words:\n" << r.out << "\n" << followed.out;
}

INSTANTIATE_TEST_SUITE_P(Cells, LosingChains, ::testing::ValuesIn(kCells), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

INSTANTIATE_TEST_SUITE_P(Chains, CheckChains, ::testing::ValuesIn(kChains), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

}  // namespace
