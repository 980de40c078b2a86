// The option parser in process: which fields each option stores, what it
// prints as it goes, and how the inputs and the -o prefix come out.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cart/schemes.h"
#include "support/e2e.h"

namespace {

struct Parsed {
  parmFlags parms;
  std::string out;
  int status = -1;  // -1: processParms returned
};

Parsed parse(const std::vector<std::string>& args, parmFlags start = {}) {
  std::vector<const char*> argv{"tonebin"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  Parsed p;
  p.parms = std::move(start);
  try {
    processParms(static_cast<int>(argv.size()), argv.data(), p.parms, con);
  } catch (const RunEnd& end) {
    p.status = end.status;
    out << end.message;
  }
  p.out = out.str();
  EXPECT_EQ(err.str(), "");
  return p;
}

class OptionParser : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("game.bin", Bytes(2048, 0)); }
  std::string game() const { return dir / "game.bin"; }
  TempDir dir;
};

struct FieldCase {
  std::vector<std::string> options;
  std::string out;
  std::function<bool(const parmFlags&)> holds;
  const char* what;
};

TEST_F(OptionParser, options_store_their_fields) {
  const std::vector<FieldCase> cases = {
      {{}, "", [](auto& p) { return p.dflag == 1 && p.fflag == 1 && p.kflag == 1 && p.tflag == 'c' && p.bankSwitchMode == -1 && p.control == 0; }, "defaults"},
      {{"-f7"}, "", [](auto& p) { return p.fflag == 4; }, "speed above 4 is 4"},
      {{"-f12"}, "", [](auto& p) { return p.fflag == 1; }, "speed is one digit"},
      {{"-f0", "-fx"}, "", [](auto& p) { return p.fflag == 0; }, "-fx keeps the speed"},
      {{"-d7"}, "", [](auto& p) { return p.dflag == 7; }, "any detail digit"},
      {{"-d-"}, "", [](auto& p) { return p.dflag == 1; }, "a sign alone is no detail level"},
      {{"-k0"}, "", [](auto& p) { return p.kflag == 0 && p.stereoFlag == 0; }, "-k0"},
      {{"-k1"}, "", [](auto& p) { return p.kflag == 1 && p.stereoFlag == 0; }, "-k1"},
      {{"-k2"}, "", [](auto& p) { return p.kflag == 1 && p.stereoFlag == 1; }, "-k2"},
      {{"-k9"}, "", [](auto& p) { return p.kflag == 1 && p.stereoFlag == 1; }, "-k9"},
      {{"-kx"}, "", [](auto& p) { return p.kflag == 0 && p.stereoFlag == 0; }, "-kx is 22050 Hz"},
      {{"-k2", "-k1"}, "", [](auto& p) { return p.kflag == 1 && p.stereoFlag == 0; }, "last -k wins"},
      {{"-k2", "-kx"}, "", [](auto& p) { return p.kflag == 0 && p.stereoFlag == 0; }, "last -kx wins"},
      {{"-pr"}, "", [](auto& p) { return p.pflag == 1 && p.createMode == 0; }, "-pr is -p"},
      {{"-r"}, "", [](auto& p) { return p.createMode == 1 && p.pflag == 0; }, "-r"},
      {{"-c1F"}, "Control byte set to 1f\n", [](auto& p) { return p.control == 0x1F; }, "-c1F"},
      {{"-c 7"}, "Control byte set to 07\n", [](auto& p) { return p.control == 7; }, "-c with a space"},
      {{"-c1F", "-czz"}, "Control byte set to 1f\nControl byte set to 1f\n", [](auto& p) { return p.control == 0x1F; }, "-czz keeps the byte"},
      {{"-c-1"}, "Control byte set to ffffffff\n", [](auto& p) { return p.control == -1; }, "-c-1"},
      {{"-c00"}, "Control byte set to 00\n", [](auto& p) { return p.control == 0; }, "-c00 is no byte"},
      {{"-m1f"}, "Multi-load byte is $1f\n", [](auto& p) { return p.multi == 0x1F && p.mflag == 1; }, "-m1f"},
      {{"-mzz"}, "Multi-load byte is $00\n", [](auto& p) { return p.multi == 0 && p.mflag == 1; }, "-mzz still raises mflag"},
      {{"-m-1"}, "Multi-load byte is $ffffffff\n", [](auto& p) { return p.multi == 0xFFFFFFFFu; }, "-m-1"},
      {{"-s12AB"}, "", [](auto& p) { return p.startHi == 0x12 && p.startLo == 0xAB && p.sflag == 1; }, "-s12AB"},
      {{"-ts"}, "", [](auto& p) { return p.tflag == 's'; }, "-ts"},
      {{"-ts", "-tc"}, "", [](auto& p) { return p.tflag == 'c'; }, "-tc"},
      {{"-v5"}, "", [](auto& p) { return p.volume == 5 && p.vflag == 1; }, "-v5"},
      {{"-v10"}, "", [](auto& p) { return p.volume == 10; }, "-v10"},
      {{"-v 7"}, "", [](auto& p) { return p.volume == 7; }, "-v with a space"},
      {{"-h10"}, "", [](auto& p) { return p.headerSeconds == 10.0f; }, "-h10"},
      {{"-h.5"}, "", [](auto& p) { return p.headerSeconds == 0.5f; }, "-h.5"},
      {{"-hx"}, "", [](auto& p) { return p.headerSeconds == 1.0f; }, "-hx keeps the length"},
      {{"-i0.1"}, "", [](auto& p) { return p.clearingSeconds == 0.1f; }, "-i0.1"},
      {{"-i10"}, "", [](auto& p) { return p.clearingSeconds == 10.0f; }, "-i10"},
      {{"-w1"}, "", [](auto& p) { return p.wflag == 1; }, "-w1"},
      {{"-w1", "-wx"}, "", [](auto& p) { return p.wflag == 1; }, "-wx keeps the form"},
      {{"-080", "-11"}, "", [](auto& p) { return p.zeroBitLength == 80 && p.oneBitLength == 1; }, "bit lengths"},
      {{"-0+07"}, "", [](auto& p) { return p.zeroBitLength == 7; }, "signed bit length"},
      {{"-bf8"}, "", [](auto& p) { return p.bankSwitchMode == scheme::kF8; }, "scheme in any case"},
      {{"-bMB", "-c1F"}, "Control byte set to 1f\n", [](auto& p) { return p.bankSwitchMode == scheme::kMB && p.control == 0x1F; }, "-b and -c together"},
      {{"-ogame.wav"}, "", [](auto& p) { return p.wavFileName == "game.wav" && p.fullPath.empty(); }, "-o with one entry"},
      {{"-o  my game.wav"}, "", [](auto& p) { return p.wavFileName == "my game.wav"; }, "-o keeps spaces inside"},
  };
  for (const FieldCase& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(game());
    Parsed p = parse(args);
    EXPECT_EQ(p.status, -1) << c.what << ": " << p.out;
    EXPECT_EQ(p.out, c.out) << c.what;
    EXPECT_TRUE(c.holds(p.parms)) << c.what;
    EXPECT_EQ(p.parms.binFileCount, 1) << c.what;
  }
}

TEST_F(OptionParser, reset_restores_defaults_but_keeps_the_start_address) {
  parmFlags start;
  start.dflag = 3;
  start.sflag = 1;
  start.control = 0x44;
  start.wavFileName = "old.wav";
  start.fullPath = "old/";
  start.startHi = 0xF8;
  start.startLo = 0x12;
  int count = 0;
  addq(start.binFileQ, "stale.bin", count);
  start.binFileCount = count;

  Parsed p = parse({game()}, std::move(start));
  EXPECT_EQ(p.parms.dflag, 1);
  EXPECT_EQ(p.parms.sflag, 0);
  EXPECT_EQ(p.parms.control, 0);
  EXPECT_EQ(p.parms.wavFileName, "");
  EXPECT_EQ(p.parms.fullPath, "");
  EXPECT_EQ(p.parms.startHi, 0xF8);
  EXPECT_EQ(p.parms.startLo, 0x12);
  ASSERT_TRUE(p.parms.binFileQ);
  EXPECT_EQ(p.parms.binFileQ->fileName, game());
  EXPECT_FALSE(p.parms.binFileQ->next);
  EXPECT_EQ(p.parms.binFileCount, 1);
}

TEST_F(OptionParser, first_argument_without_dash_ends_the_options) {
  Parsed p = parse({"-f3", game(), "-f4", "-c12"});
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.out,
            "No files matching -f4 in current directory!\n"
            "No files matching -c12 in current directory!\n");
  EXPECT_EQ(p.parms.fflag, 3);
  EXPECT_EQ(p.parms.control, 0);
}

TEST_F(OptionParser, confirmation_lines_print_before_a_later_failure) {
  Parsed p = parse({"-c1F", "-m02", "-q", game()});
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.out, "Control byte set to 1f\nMulti-load byte is $02\nUnknown flag q\n");
}

struct PrefixCase {
  std::string option;
  std::string fullPath;
};

TEST_F(OptionParser, output_name_becomes_a_directory_prefix_with_several_entries) {
  dir.write("other.bin", Bytes(2048, 1));
  const std::vector<PrefixCase> cases = {
      {"-oout", "out/"},
      {"-oout/", "out/"},
      {"-oout\\", "out\\"},
      {"-oa\\b", "a\\b\\"},
      {"-oa\\b/c", "a\\b/c\\"},
      {"-o/tmp/x", "/tmp/x/"},
  };
  for (const PrefixCase& c : cases) {
    Parsed p = parse({c.option, game(), dir / "other.bin"});
    EXPECT_EQ(p.parms.binFileCount, 2);
    EXPECT_EQ(p.parms.fullPath, c.fullPath) << c.option;
    EXPECT_EQ(p.parms.wavFileName, c.option.substr(2)) << c.option;
  }
  Parsed none = parse({game(), dir / "other.bin"});
  EXPECT_EQ(none.parms.fullPath, "");
  Parsed twice = parse({"-oout", game(), game()});
  EXPECT_EQ(twice.parms.binFileCount, 1);
  EXPECT_EQ(twice.parms.fullPath, "") << "one entry after the duplicate is dropped";
}

TEST_F(OptionParser, nothing_queued_prints_the_usage_with_status_zero) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-f2", "-d3"}, {"-c1F"}}) {
    Parsed p = parse(args);
    EXPECT_EQ(p.status, 0);
    std::string confirm = args.size() == 1 ? "Control byte set to 1f\n" : "";
    EXPECT_EQ(p.out, confirm + usageText);
  }
  EXPECT_EQ(std::string(usageText).substr(0, 31), "\nTonebin 4.1 - August 18, 2001\n");
}

}  // namespace
