// The command line end to end: the real binary in a scratch directory, its
// standard output, standard error, exit status and every file compared
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/e2e.h"

namespace {

using Args = std::vector<std::string>;

// A 2K image with blank pages (so -p changes the load) and a start address
// in its reset vector, and an image whose own name ends in ".wav".
void layFixture(const TempDir& dir) {
  Bytes image = patternImage(2048, 7);
  std::fill(image.begin() + 256, image.begin() + 768, 0xEA);
  image[0x7FC] = 0x00;
  image[0x7FD] = 0xF8;
  dir.write("game.bin", image);
  dir.write("x.wav", image);
}

const std::string usage = usageText;
const std::string kBadControl = "Illegal control byte value!\n";
const std::string kBadMulti = "Illegal multi-byte value!\n";
const std::string kBadStart = "Illegal start address!\n";
const std::string kBadType = "Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n";
const std::string kBadVolume = "Illegal volume value, must be 1-10\n";
const std::string kBadHeader = "Bad header length!\n";
const std::string kBadClearing = "Bad clearing tone length!\n";
const std::string kBadZero = "Bad zero-bit length!\n";
const std::string kBadOne = "Bad one-bit length!\n";
const std::string kBadWave = "Illegal wave form type\n";
const std::string kBadScheme = "Illegal bankswitch type!\n";
const std::string kNoOutput = "Output filename required for o flag\n";

struct Case {
  Args args;
  std::string out;
  int status;
  std::vector<std::string> created;  // files the run leaves besides the fixture
};

TEST(CommandLine, options_print_and_end_exactly) {
  const std::vector<Case> cases = {
      // nothing to convert
      {{}, usage, 0, {}},
      {{"-d3", "-f2"}, usage, 0, {}},
      {{"-c1F"}, "Control byte set to 1f\n" + usage, 0, {}},
      {{"missing.bin"}, "No files matching missing.bin in current directory!\n" + usage, 0, {}},
      // values that must be attached, present and in range
      {{"-f", "2", "game.bin"}, "Illegal .wav speed!\n", 1, {}},
      {{"-k", "game.bin"}, "Illegal .wav format!\n", 1, {}},
      {{"-d", "game.bin"}, "Illegal detail level!\n", 1, {}},
      {{"-d ", "game.bin"}, "Illegal detail level!\n", 1, {}},
      {{"-c1", "game.bin"}, kBadControl, 1, {}},
      {{"-c123", "game.bin"}, kBadControl, 1, {}},
      {{"-c", "game.bin"}, kBadControl, 1, {}},
      {{"-c  ", "game.bin"}, kBadControl, 1, {}},
      {{"-m1", "game.bin"}, kBadMulti, 1, {}},
      {{"-m", "game.bin"}, kBadMulti, 1, {}},
      {{"-s123", "game.bin"}, kBadStart, 1, {}},
      {{"-s12345", "game.bin"}, kBadStart, 1, {}},
      {{"-s12G4", "game.bin"}, kBadStart, 1, {}},
      {{"-s 123", "game.bin"}, kBadStart, 1, {}},
      {{"-s", "game.bin"}, kBadStart, 1, {}},
      {{"-tS", "game.bin"}, kBadType, 1, {}},
      {{"-tx", "game.bin"}, kBadType, 1, {}},
      {{"-t", "game.bin"}, kBadType, 1, {}},
      {{"-t s", "game.bin"}, kBadType, 1, {}},
      {{"-v0", "game.bin"}, kBadVolume, 1, {}},
      {{"-v11", "game.bin"}, kBadVolume, 1, {}},
      {{"-v08", "game.bin"}, kBadVolume, 1, {}},
      {{"-v100", "game.bin"}, kBadVolume, 1, {}},
      {{"-vx", "game.bin"}, kBadVolume, 1, {}},
      {{"-v-5", "game.bin"}, kBadVolume, 1, {}},
      {{"-v", "game.bin"}, kBadVolume, 1, {}},
      {{"-h0", "game.bin"}, kBadHeader, 1, {}},
      {{"-h10.5", "game.bin"}, kBadHeader, 1, {}},
      {{"-h-1", "game.bin"}, kBadHeader, 1, {}},
      {{"-h1e9", "game.bin"}, kBadHeader, 1, {}},
      {{"-h", "game.bin"}, "Illegal header length!\n", 1, {}},
      {{"-i0.05", "game.bin"}, kBadClearing, 1, {}},
      {{"-i10.5", "game.bin"}, kBadClearing, 1, {}},
      {{"-i", "game.bin"}, "Illegal clearing tone length!\n", 1, {}},
      {{"-081", "game.bin"}, kBadZero, 1, {}},
      {{"-00", "game.bin"}, kBadZero, 1, {}},
      {{"-0x", "game.bin"}, kBadZero, 1, {}},  // keeps 0, which is no length
      {{"-0-4294967295", "game.bin"}, kBadZero, 1, {}},
      {{"-04294967297", "game.bin"}, kBadZero, 1, {}},
      {{"-0", "game.bin"}, "Zero-bit length must be provided for 0 flag!\n", 1, {}},
      {{"-181", "game.bin"}, kBadOne, 1, {}},
      {{"-10", "game.bin"}, kBadOne, 1, {}},
      {{"-1", "game.bin"}, "One-bit length must be provided for 1 flag!\n", 1, {}},
      {{"-w2", "game.bin"}, kBadWave, 1, {}},
      {{"-w", "game.bin"}, kBadWave, 1, {}},
      {{"-bxyz", "game.bin"}, kBadScheme, 1, {}},
      {{"-b", "game.bin"}, kBadScheme, 1, {}},
      {{"-o", "game.bin"}, kNoOutput, 1, {}},
      {{"-o \t", "game.bin"}, kNoOutput, 1, {}},
      // letters that are no options
      {{"-", "game.bin"}, std::string("Unknown flag \0\n", 15), 1, {}},
      {{"-B", "game.bin"}, "Unknown flag B\n", 1, {}},
      {{"-2", "game.bin"}, "Unknown flag 2\n", 1, {}},
      {{"-a", "game.bin"}, "Unknown flag a\n", 1, {}},
      {{"--", "game.bin"}, "Unknown flag -\n", 1, {}},
      // the two long options, read in order like any other
      {{"--help"}, usage, 0, {}},
      {{"--help", "game.bin"}, usage, 0, {}},
      {{"--version", "game.bin"}, "Tonebin 4.1 - August 18, 2001\n", 0, {}},
      {{"-c1F", "--version"}, "Control byte set to 1f\nTonebin 4.1 - August 18, 2001\n", 0, {}},
      {{"-x", "--help"}, "Unknown flag x\n", 1, {}},
      {{"--x", "game.bin"}, "Unknown flag -\n", 1, {}},
      {{"--helpme", "game.bin"}, "Unknown flag -\n", 1, {}},
      // confirmation lines come as each option is read
      {{"-c1F", "-m2a", "-q", "game.bin"}, "Control byte set to 1f\nMulti-load byte is $2a\nUnknown flag q\n", 1, {}},
      {{"-d0", "-c1F", "game.bin"}, "Control byte set to 1f\n", 0, {"game.wav"}},
      {{"-d0", "-czz", "game.bin"}, "Control byte set to 00\n", 0, {"game.wav"}},
      {{"-d0", "-c-1", "game.bin"}, "Control byte set to ffffffff\n", 0, {"game.wav"}},
      {{"-d0", "-mzz", "game.bin"}, "Multi-load byte is $00\n", 0, {"game.wav"}},
      {{"-d0", "-m-1", "game.bin"}, "Multi-load byte is $ffffffff\n", 0, {"game.wav"}},
      // accepted edges
      {{"-d0", "-v5", "-v10", "-h10", "-i0.1", "-i10", "-080", "-11", "-ts", "-tc", "game.bin"}, "", 0, {"game.wav"}},
      {{"-d0", "-s12AB", "-s12ab", "-bcv", "game.bin"}, "", 0, {"game.wav"}},
      // an option after the first name is a name
      {{"-d0", "game.bin", "-d3"}, "No files matching -d3 in current directory!\n", 0, {"game.wav"}},
      // output names from -o
      {{"-d0", "-r", "-oout.raw", "game.bin"}, "", 0, {"out.raw"}},
      {{"-d0", "-o  my game.wav", "game.bin"}, "", 0, {"my game.wav"}},
      {{"-d0", "-oload", "game.bin"}, "", 0, {"load"}},
      // no output replaces an image of the run
      {{"-d0", "-ogame.bin", "game.bin"}, "ERROR: output file game.bin would overwrite an input image\n", 1, {}},
      {{"-d0", "x.wav"}, "ERROR: output file x.wav would overwrite an input image\n", 1, {}},
      {{"-d0", "-ox.wav", "game.bin+x.wav"}, "ERROR: output file x.wav would overwrite an input image\n", 1, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    layFixture(dir);
    Files before = snapshot(dir);
    RunResult r = runTonebin(c.args, dir.path());
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.status, c.status) << what;
    expectKeptAndCreated(before, snapshot(dir), c.created, what);
  }
}

// Pairs of command lines that must give the same run, byte for byte, or
// (same = false) different output files.
struct Pair {
  Args args;
  Args other;
  bool same;
};

TEST(CommandLine, options_that_mean_the_same_run_give_the_same_bytes) {
  const std::vector<Pair> pairs = {
      {{"-f7"}, {"-f4"}, true},
      {{"-f12"}, {}, true},
      {{"-fx"}, {}, true},
      {{"-f4"}, {}, false},
      {{"-kx"}, {"-k0"}, true},
      {{"-k9"}, {"-k2"}, true},
      {{"-k2", "-k1"}, {"-k1"}, true},
      {{"-k2", "-k0"}, {"-k0"}, true},
      {{"-k0"}, {}, false},
      {{"-k2"}, {}, false},
      {{"-d7"}, {"-d3"}, true},
      {{"-pr"}, {"-p"}, true},
      {{"-p"}, {}, false},
      {{"-r"}, {}, false},
      {{"-czz"}, {"-c00"}, true},
      {{"-c1F", "-czz"}, {"-c1F", "-c1f"}, true},
      {{"-c1F"}, {}, false},
      {{"-m1F", "-mzz"}, {"-m1F", "-m1F"}, true},
      {{"-s12AB"}, {}, false},
      {{"-hx"}, {}, true},
      {{"-h1"}, {}, true},
      {{"-h.5"}, {"-h0.5"}, true},
      {{"-h2"}, {}, false},
      {{"-i0.1"}, {}, true},
      {{"-i1"}, {}, false},
      {{"-wx"}, {}, true},
      {{"-w1"}, {}, false},
      {{"-0+07", "-1 12"}, {"-07", "-112"}, true},
      {{"-040"}, {}, false},
      {{"-bcv"}, {"-bCV"}, true},
      {{"-bf8"}, {"-bF8"}, true},  // both refused for a 2K image
      {{"-tc"}, {}, true},
      {{"-ts"}, {}, false},
      {{"-oload"}, {"-o load"}, true},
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
        EXPECT_TRUE(fb[name] == bytes) << what << ": " << name << " differs: " << hex(bytes) << " vs " << hex(fb[name]);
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
     -k       Frequency: 0=22khz, 1(Default)=44khz, 2=16-bit stereo 44khz
     -mxx     Set multiload byte (2 digit hex)
     -o       Output File (Default = <singleLd.wav> or <multiLd1.wav>)
     -p       Force "blank pages" to be transferred
     -r       Create raw data file instead of a .wav file
     -sxxxx   Set start address (4 digit hex)
     -t<TYPE> c=Cuttle Cart (Default) or s=Supercharger
     -v#      Set volume level of .wav file (0.10-10 Default=0.98)
     -w#      Wave form type: 0 (Default) for square or 1 for sine
     -0#      Length of zero bit sine wave in bytes (overrides -f)
     -1#      Length of one bit sine wave in bytes (overrides -f)
)";

TEST(CommandLine, usage_text_is_exactly_the_documented_one) {
  TempDir dir;
  for (const Args& args : {Args{}, Args{"--help"}, Args{"-d0"}}) {
    RunResult r = runTonebin(args, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsageLiteral) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
