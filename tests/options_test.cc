// The command line end to end: the real binary in a scratch directory, its
// standard output, standard error, exit status and every file compared
// byte for byte.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using Args = std::vector<std::string>;

// A 2K image with blank pages (so -p changes the load) and a start address
// in its reset vector, an image whose own name ends in ".wav", and one
// whose name begins with "-".
void layFixture(const TempDir& dir) {
  Bytes image = patternImage(2048, 7);
  std::fill(image.begin() + 256, image.begin() + 768, 0xEA);
  image[0x7FC] = 0x00;
  image[0x7FD] = 0xF8;
  dir.write("game.bin", image);
  dir.write("x.wav", image);
  dir.write("-n.bin", image);
}

const std::string usage = usageText();
const std::string longOptions = longOptionsText();

struct Case {
  Args args;
  std::string out;
  std::string err;
  int status;
  std::vector<std::string> created;  // files the run leaves besides the fixture
};

std::string skippedCount(int skipped, int of) {
  return std::to_string(skipped) + " of " + std::to_string(of) + " images skipped\n";
}

TEST(CommandLine, options_print_and_end_exactly) {
  const std::vector<Case> cases = {
      // nothing to convert
      {{}, usage, "", 0, {}},
      {{"-d3", "-f2"}, usage, "", 0, {}},
      {{"-d0"}, usage, "", 0, {}},
      {{"-c1F"}, "Control byte set to 1f\n" + usage, "", 0, {}},
      {{"-d0", "-c1F"}, usage, "", 0, {}},
      {{"-c05", "-m1f"}, "Control byte set to 05\nMulti-load byte is $1f\n" + usage, "", 0, {}},
      {{"missing.bin"},
       "",
       "No files matching missing.bin in current directory!\n" + skippedCount(1, 1),
       1,
       {}},
      // the zero bit must be the shorter, given or from the speed table (the
      // values refused are in command_line_test.cc)
      {{"-k0", "-14", "-d0", "game.bin"}, "", "", 0, {"game.wav"}},
      // letters that are no options
      {{"-", "game.bin"}, "", "Unknown flag -\n", 1, {}},
      {{"-B", "game.bin"}, "", "Unknown flag B\n", 1, {}},
      {{"-2", "game.bin"}, "", "Unknown flag 2\n", 1, {}},
      {{"-a", "game.bin"}, "", "Unknown flag a\n", 1, {}},
      {{"--", "game.bin"}, "", "Unknown option --\n", 1, {}},
      // the two long options, read in order like any other
      {{"--help"}, usage + longOptions, "", 0, {}},
      {{"--help", "game.bin"}, usage + longOptions, "", 0, {}},
      {{"--version", "game.bin"}, "Tonebin 4.1 - August 18, 2001\n", "", 0, {}},
      {{"-c1F", "--version"}, "Tonebin 4.1 - August 18, 2001\n", "", 0, {}},
      {{"-x", "--help"}, "", "Unknown flag x\n", 1, {}},
      {{"--x", "game.bin"}, "", "Unknown option --x\n", 1, {}},
      {{"--helpme", "game.bin"}, "", "Unknown option --helpme\n", 1, {}},
      // confirmations come once the whole command line is accepted, above -d0
      {{"-c1F", "-m2a", "-q", "game.bin"}, "", "Unknown flag q\n", 1, {}},
      {{"-d0", "-c1F", "game.bin"}, "", "", 0, {"game.wav"}},
      {{"-d0", "-c00", "-m00", "game.bin"}, "", "", 0, {"game.wav"}},
      // accepted edges
      {{"-d0", "-v1", "-v10", "-v08", "-h10", "-h.001", "-i0.1", "-i10", "-079", "-180", "-ts",
        "-tc", "game.bin"},
       "",
       "",
       0,
       {"game.wav"}},
      {{"-d0", "-s12AB", "-s12ab", "-bcv", "-f+2", "-d 0", "-k 2", "-w 1", "game.bin"},
       "",
       "",
       0,
       {"game.wav"}},
      // an option after the first name that names a file, and a group's
      // leading "+" (the refusals are in command_line_test.cc)
      {{"-d0", "game.bin", "-n.bin"}, "", "", 0, {"game.wav", "-n.wav"}},
      {{"-d0", "+game.bin"}, "", "", 0, {"game.wav"}},
      // output names from -o
      {{"-d0", "-r", "-oout.raw", "game.bin"}, "", "", 0, {"out.raw"}},
      {{"-d0", "-o  my game.wav", "game.bin"}, "", "", 0, {"my game.wav"}},
      {{"-d0", "-oload", "game.bin"}, "", "", 0, {"load"}},
      // no output replaces an image of the run, and no two entries write one file
      {{"-d0", "-ogame.bin", "game.bin"},
       "",
       "ERROR: output file game.bin would overwrite an input image\n",
       1,
       {}},
      {{"-d0", "x.wav"}, "", "ERROR: output file x.wav would overwrite an input image\n", 1, {}},
      {{"-d0", "-ox.wav", "game.bin+x.wav"},
       "",
       "ERROR: output file x.wav would overwrite an input image\n",
       1,
       {}},
      {{"-d0", "game.bin", "./game.bin"},
       "",
       "ERROR: game.bin and ./game.bin would both write game.wav\n",
       1,
       {}},
      {{"-c1F", "game.bin", "./game.bin"},
       "",
       "ERROR: game.bin and ./game.bin would both write game.wav\n",
       1,
       {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    layFixture(dir);
    Files before = snapshot(dir);
    RunResult r = runTonebin(c.args, dir.path());
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
    expectKeptAndCreated(before, snapshot(dir), c.created, what);
  }
}

// Options against the run without them: the defaults give the same run,
// byte for byte, and every other value (same = false) different output
// files.  Other spellings of one value are in command_line_test.cc.
struct Pair {
  Args args;
  Args other;
  bool same;
};

TEST(CommandLine, defaults_give_the_same_bytes_and_other_values_other_bytes) {
  const std::vector<Pair> pairs = {
      {{"-f1"}, {}, true},
      {{"-f4"}, {}, false},
      {{"-k1"}, {}, true},
      {{"-k2", "-k1"}, {"-k1"}, true},
      {{"-k2", "-k0"}, {"-k0"}, true},
      {{"-k0"}, {}, false},
      {{"-k2"}, {}, false},
      {{"-p"}, {}, false},
      {{"-r"}, {}, false},
      {{"-d0", "-c00"}, {"-d0"}, true},
      {{"-c1F"}, {}, false},
      {{"-d0", "-m00"}, {"-d0"}, true},  // the multi-load byte is 0 anyway
      {{"-m01"}, {}, false},
      {{"-s12AB"}, {}, false},
      {{"-h1"}, {}, true},
      {{"-h2"}, {}, false},
      {{"-i1"}, {}, false},
      {{"-w0"}, {}, true},
      {{"-w1"}, {}, false},
      {{"-v10"}, {}, false},
      {{"-06", "-110"}, {}, true},
      {{"-03"}, {}, false},
      {{"-bf8"}, {"-bF8"}, true},  // both refused for a 2K image
      {{"-ts"}, {}, false},
  };
  for (const Pair& p : pairs) {
    TempDir a, b;
    layFixture(a);
    layFixture(b);
    Args argsA = p.args, argsB = p.other;
    argsA.push_back("game.bin");
    argsB.push_back("game.bin");
    RunResult ra = runTonebin(argsA, a.path());
    RunResult rb = runTonebin(argsB, b.path());
    std::string what = testing::PrintToString(argsA) + " vs " + testing::PrintToString(argsB);
    Files fa = snapshot(a), fb = snapshot(b);
    EXPECT_EQ(names(fa), names(fb)) << what;
    if (p.same) {
      EXPECT_EQ(ra.out, rb.out) << what;
      EXPECT_EQ(ra.err, rb.err) << what;
      EXPECT_EQ(ra.status, rb.status) << what;
      for (const auto& [name, bytes] : fa)
        EXPECT_TRUE(sameBytes(fb[name], bytes))
            << what << ": " << name << " differs: " << hex(bytes) << " vs " << hex(fb[name]);
    } else {
      EXPECT_EQ(ra.status, 0) << what << ": " << ra.out << ra.err;
      EXPECT_NE(fa, fb) << what;
    }
  }
}

}  // namespace

namespace {

// Written out here, independent of the program's own constant, so that a
// slip in either shows.
const char kUsageLiteral[] = R"(
Tonebin 4.1 - August 18, 2001
 Usage: tonebin [flags] singleLd.bin [multiLd1[+multiLd2...+multiLdn]] 
 Flags:
     -b<MODE> Set bankswitch mode:
              2K,CV,4K,F8SC,F8,FE,3F,E0,FANR,FA,F6SC,F6,E7,E7NR,F4SC,F4,MB
     -cxx     Set control byte (2 digit hex, overrides control byte
              determined by -b)
     -d#      Diagnostics detail level (0 - 3)
     -f#      Speed of load (0 - 4, Default=1)
     -h#      Set header tone length in seconds (default = 1.0)
     -i#      Set clearing tone length in seconds (default = 0.1)
     -k#      Frequency: 0=22khz, 1(Default)=44khz, 2=16-bit stereo 44khz
     -mxx     Set multiload byte (2 digit hex)
     -o       Output File (Default = <singleLd.wav> or <multiLd1.wav>)
     -p       Force "blank pages" to be transferred
     -r       Create raw data file instead of a .wav file
     -sxxxx   Set start address (4 digit hex)
     -t<TYPE> c=Cuttle Cart (Default) or s=Supercharger
     -v#      Set volume level of .wav file (1-10 tenths of full scale, Default=0.98)
     -w#      Wave form type: 0 (Default) for square or 1 for sine
     -0#      Length of zero bit in samples (overrides -f)
     -1#      Length of one bit in samples (overrides -f)
)";

const char kLongOptionsLiteral[] = R"( Long options (before the names; values after "="):
     --channels=both|left  16-bit stereo with the signal on both channels, or on
                           the left only (for a mono plug in a stereo socket)
     --invert              Mirror every sample about the midline
     --format=wav|flac|mp3 Audio file format (Default=wav)
     --stdout              Write the output to standard output (as -o-)
     --play                Play the load through the sound server, no file
     --split               A file per load of a multi-load game, NAME-1.wav ...,
                           and NAME.m3u, a playlist of them in order
     --cue=NAME.cue        A cue sheet of the files written, a track per load,
                           for an audio CD (with -k2)
     --help                This text
     --version             The version
)";

TEST(CommandLine, usage_text_is_exactly_the_documented_one) {
  TempDir dir;
  for (const Args& args : {Args{}, Args{"-d0"}, Args{"--help"}, Args{"-d3", "--help"}}) {
    RunResult r = runTonebin(args, dir.path());
    bool help = !args.empty() && args.back() == "--help";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kUsageLiteral) + (help ? kLongOptionsLiteral : ""))
        << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
