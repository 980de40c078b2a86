// The command line seen from outside: which values are taken and which are
// refused, where options may stand, what the outputs are called, which
// stream carries what, the meter, the clearing tone, the usage text and
// the warnings about an image's code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fault.h"

namespace {


// Expected opening of the console text for a run with default settings; the format, header length
// and bit lengths are fixed here, so it does not fit a run that changes them. The number is of
// entries whose images were found, and only a count above 1 takes the plural.
std::string banner(int files) {
  return "Converting " + std::to_string(files) + (files > 1 ? " files" : " file") +
         " for use with the Cuttle Cart:\n"
         "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
         "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
}

// Takes the usage text from the program itself, by running it with no arguments in an empty
// directory, so the tests need no copy of it. Only standard output is returned; status and errors
// are dropped.
std::string usage() {
  TempDir dir;
  return runTonebin({}, dir.path()).out;
}

// Labels a failing case. The brackets keep blanks within an argument visible: {"-d1 ", "g.bin"}
// becomes "[-d1 ] [g.bin]".
std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + ("[" + a + "]");
  return s;
}

// ---------------------------------------------------------------------------
// Values.

struct Refusal {
  // The arguments as the program gets them, one string each, so a blank inside a string belongs to
  // the option's value.
  std::vector<std::string> options;
  // The whole of standard error, not a part of it, so a second message would fail the case.
  std::string err;
};

// Each bad command line must fail with status 1, one exact error and an empty standard output, and
// leave the directory as it was.
TEST(OptionValues, malformed_and_out_of_range_values_are_refused_before_anything_is_done) {
  // Header, clearing tone and bit lengths have two errors each. The first is for text that does
  // not read as a number, the "Bad" one for a number out of range: -h1e is illegal, while -h0 and
  // -h1e99 are bad.
  const std::string kDetail = "Illegal detail level!\n", kSpeed = "Illegal .wav speed!\n",
                    kFormat = "Illegal .wav format!\n", kWave = "Illegal wave form type\n",
                    kVolume = "Illegal volume value, must be 1-10\n",
                    kControl = "Illegal control byte value!\n",
                    kMulti = "Illegal multi-byte value!\n", kStart = "Illegal start address!\n",
                    kType = "Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n",
                    kHeader = "Illegal header length!\n", kBadHeader = "Bad header length!\n",
                    kClear = "Illegal clearing tone length!\n",
                    kBadClear = "Bad clearing tone length!\n",
                    kZero = "Zero-bit length must be provided for 0 flag!\n",
                    kBadZero = "Bad zero-bit length!\n",
                    kOne = "One-bit length must be provided for 1 flag!\n",
                    kBadOne = "Bad one-bit length!\n",
                    kOrder = "Zero-bit length must be shorter than one-bit length!\n";
  // Some values would look fine if they wrapped: 18446744073709551621 is 2^64 + 5, and 4294967297
  // is 2^32 + 1. The bit options are read as a digit and its value, so -10 is a one-bit length of
  // 0 and -181 one of 81. The order error covers equal lengths too and counts defaults: -16 alone
  // fails against the default zero-bit length of 6, and -010 with -k2 compares 10 with a one-bit
  // length that was not given.
  const std::vector<Refusal> cases = {
      {{"-d4"}, kDetail},
      {{"-d-1"}, kDetail},
      {{"-d"}, kDetail},
      {{"-dx"}, kDetail},
      {{"-d1x"}, kDetail},
      {{"-d1 "}, kDetail},
      {{"-d 1 "}, kDetail},
      {{"-d1.0"}, kDetail},
      {{"-d99999999999999999999"}, kDetail},
      {{"-f5"}, kSpeed},
      {{"-f"}, kSpeed},
      {{"-f-1"}, kSpeed},
      {{"-f1.5"}, kSpeed},
      {{"-fx"}, kSpeed},
      {{"-f++1"}, kSpeed},
      {{"-k3"}, kFormat},
      {{"-k"}, kFormat},
      {{"-k1k"}, kFormat},
      {{"-k-1"}, kFormat},
      {{"-w2"}, kWave},
      {{"-w"}, kWave},
      {{"-wsine"}, kWave},
      {{"-w1 "}, kWave},
      {{"-v0"}, kVolume},
      {{"-v11"}, kVolume},
      {{"-v"}, kVolume},
      {{"-v5.5"}, kVolume},
      {{"-v0x5"}, kVolume},
      {{"-v-5"}, kVolume},
      {{"-v18446744073709551621"}, kVolume},
      {{"-c"}, kControl},
      {{"-c1"}, kControl},
      {{"-c123"}, kControl},
      {{"-c 1"}, kControl},
      {{"-c 01"}, kControl},
      {{"-c+F"}, kControl},
      {{"-c0x"}, kControl},
      {{"-c1g"}, kControl},
      {{"-c01 "}, kControl},
      {{"-m"}, kMulti},
      {{"-m1"}, kMulti},
      {{"-m100"}, kMulti},
      {{"-mzz"}, kMulti},
      {{"-m 1"}, kMulti},
      {{"-m-1"}, kMulti},
      {{"-s"}, kStart},
      {{"-sF00"}, kStart},
      {{"-sF0000"}, kStart},
      {{"-s F000"}, kStart},
      {{"-sG000"}, kStart},
      {{"-s+F00"}, kStart},
      {{"-s0xF0"}, kStart},
      {{"-t"}, kType},
      {{"-tsx"}, kType},
      {{"-t s"}, kType},
      {{"-tx"}, kType},
      {{"-tcc"}, kType},
      {{"-tS"}, kType},
      {{"-ts "}, kType},
      {{"-h1e"}, kHeader},
      {{"-hinf"}, kHeader},
      {{"-hl.5"}, kHeader},
      {{"-hnan"}, kHeader},
      {{"-h0x1"}, kHeader},
      {{"-h1.5 "}, kHeader},
      {{"-h."}, kHeader},
      {{"-h1e+"}, kHeader},
      {{"-h1,5"}, kHeader},
      {{"-h0"}, kBadHeader},
      {{"-h10.5"}, kBadHeader},
      {{"-h1e-50"}, kBadHeader},
      {{"-h1e99"}, kBadHeader},
      {{"-h-1"}, kBadHeader},
      {{"-h-0"}, kBadHeader},
      {{"-h10.001"}, kBadHeader},
      {{"-i"}, kClear},
      {{"-ix"}, kClear},
      {{"-i1e"}, kClear},
      {{"-iinf"}, kClear},
      {{"-i0.5s"}, kClear},
      {{"-i0.05"}, kBadClear},
      {{"-i0"}, kBadClear},
      {{"-i10.5"}, kBadClear},
      {{"-i1e99"}, kBadClear},
      {{"-i-1"}, kBadClear},
      {{"-i0.09"}, kBadClear},
      {{"-i1e-50"}, kBadClear},
      {{"-0"}, kZero},
      {{"-0x"}, kZero},
      {{"-0 "}, kZero},
      {{"-05x"}, kZero},
      {{"-05 "}, kZero},
      {{"-00"}, kBadZero},
      {{"-081"}, kBadZero},
      {{"-099999999999"}, kBadZero},
      {{"-0-5"}, kBadZero},
      {{"-1"}, kOne},
      {{"-17junk"}, kOne},
      {{"-1 "}, kOne},
      {{"-10"}, kBadOne},
      {{"-181"}, kBadOne},
      {{"-199999999999"}, kBadOne},
      {{"-080"}, kOrder},
      {{"-06", "-16"}, kOrder},
      {{"-f0", "-19"}, kOrder},
      {{"-16"}, kOrder},
      {{"-07", "-k0"}, kOrder},
      {{"-k0", "-07"}, kOrder},
      {{"-010", "-k2"}, kOrder},
      {{"-k0", "-f0", "-k1", "-021"}, kOrder},
      {{"-"}, "Unknown flag -\n"},
      {{"-o "}, "Output filename required for o flag\n"},
      {{"-bF9"}, "Illegal bankswitch type!\n"},
      {{"-f12"}, kSpeed},
      {{"-f1 "}, kSpeed},
      {{"-kx"}, kFormat},
      {{"-d "}, kDetail},
      {{"-d-"}, kDetail},
      {{"-c  "}, kControl},
      {{"-c 7"}, kControl},
      {{"-czz"}, kControl},
      {{"-c-1"}, kControl},
      {{"-s123"}, kStart},
      {{"-s12345"}, kStart},
      {{"-s12G4"}, kStart},
      {{"-s 123"}, kStart},
      {{"-tss"}, kType},
      {{"-v100"}, kVolume},
      {{"-vx"}, kVolume},
      {{"-h1e9"}, kBadHeader},
      {{"-hx"}, kHeader},
      {{"-h1s"}, kHeader},
      {{"-0-4294967295"}, kBadZero},
      {{"-04294967297"}, kBadZero},
      {{"-010"}, kOrder},
      {{"-080", "-11"}, kOrder},
      {{"-k0", "-13"}, kOrder},
      {{"-bxyz"}, "Illegal bankswitch type!\n"},
      {{"-b"}, "Illegal bankswitch type!\n"},
      {{"-o \t"}, "Output filename required for o flag\n"},
      // A refused command line prints no confirmation, at any place.
      {{"-c01", "-m02", "-d9"}, kDetail},
      {{"-m02", "-c01", "-fx"}, kSpeed},
  };
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 1));
  for (const Refusal& c : cases) {
    // The same error is due with and without an image name; without one, the refusal must win over
    // the usage text that an empty command line gets.
    for (bool withName : {true, false}) {
      std::vector<std::string> args = c.options;
      if (withName) args.push_back("g.bin");
      RunResult r = runTonebin(args, dir.path());
      EXPECT_EQ(r.status, 1) << join(args);
      EXPECT_EQ(r.err, c.err) << join(args);
      EXPECT_EQ(r.out, "") << join(args);
    }
  }
  // Checked once after all the runs, since they share the directory and none may add a file to it.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"});
}

// A value written as the next argument gets the option's own error, then
// the way to write it; -h with no value (or -help) is told where the usage
// is.  Nothing else is printed and nothing is written.
TEST(OptionValues, a_value_written_apart_gets_a_hint_after_the_error) {
  // Both texts begin with two blanks and end the line, as they follow the option's own error on a
  // line of their own.
  const std::string kAttach = "  write the value right after the option: ",
                    kHelp =
                        "  --help shows the usage; -h takes the header tone's length in seconds, "
                        "as in -h2\n",
                    kHeader = "Illegal header length!\n",
                    kOutput = "Output filename required for o flag\n";
  // The hint depends on whether the next argument would be a good value for that option. For -o
  // this holds even for the image's name, so -o g.bin suggests -og.bin, and a lone - suggests -o-.
  // The text -help reads as -h with the value elp, yet gets the pointer to --help, which -hx does
  // not.
  const std::vector<Refusal> cases = {
      {{"-v", "8", "g.bin"}, "Illegal volume value, must be 1-10\n" + kAttach + "-v8\n"},
      {{"-o", "load.wav", "g.bin"}, kOutput + kAttach + "-oload.wav\n"},
      {{"-o", "g.bin"}, kOutput + kAttach + "-og.bin\n"},
      {{"-o", "-", "g.bin"}, kOutput + kAttach + "-o-\n"},
      {{"-f", "0", "g.bin"}, "Illegal .wav speed!\n" + kAttach + "-f0\n"},
      {{"-f", "2"}, "Illegal .wav speed!\n" + kAttach + "-f2\n"},
      {{"-t", "s", "g.bin"},
       "Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n" + kAttach + "-ts\n"},
      {{"-b", "E0", "g.bin"}, "Illegal bankswitch type!\n" + kAttach + "-bE0\n"},
      {{"-s", "F000", "g.bin"}, "Illegal start address!\n" + kAttach + "-sF000\n"},
      {{"-0", "6", "g.bin"}, "Zero-bit length must be provided for 0 flag!\n" + kAttach + "-06\n"},
      {{"-h", "2", "g.bin"}, kHeader + kAttach + "-h2\n"},
      {{"-h", "g.bin"}, kHeader + kHelp},
      {{"-h"}, kHeader + kHelp},
      {{"-help"}, kHeader + kHelp},
      {{"-help", "g.bin"}, kHeader + kHelp},
      // No hint: the next argument is no good value, there is none, or
      // the option had a value of its own.
      {{"-v", "11", "g.bin"}, "Illegal volume value, must be 1-10\n"},
      {{"-v"}, "Illegal volume value, must be 1-10\n"},
      {{"-o"}, kOutput},
      {{"-o", "-d0", "g.bin"}, kOutput},
      {{"-d", "-1", "g.bin"}, "Illegal detail level!\n"},
      {{"-c", "1g", "g.bin"}, "Illegal control byte value!\n"},
      {{"-hx", "2", "g.bin"}, kHeader},
      {{"-v0", "8", "g.bin"}, "Illegal volume value, must be 1-10\n"},
      {{"-x", "5", "g.bin"}, "Unknown flag x\n"},
  };
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 1));
  // Runs each case exactly as written, with no name added, because what stands after the option
  // decides on the hint.
  for (const Refusal& c : cases) {
    RunResult r = runTonebin(c.options, dir.path());
    EXPECT_EQ(r.status, 1) << join(c.options);
    EXPECT_EQ(r.err, c.err) << join(c.options);
    EXPECT_EQ(r.out, "") << join(c.options);
  }
  EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"});
}

// Spellings that must mean exactly what their plain form means: the same
// bytes out, the same console text.
TEST(OptionValues, accepted_spellings_convert_like_their_plain_form) {
  struct Same {
    // Both lists are put after -d0 -k0 and before the image. An empty plain list means that the
    // spelling must equal leaving the option out.
    std::vector<std::string> spelled, plain;
  };
  // Numbers are decimal with leading zeros: -v010 is 10, not the octal 8. Cases with an empty
  // plain side pin the defaults, such as 0.1 for -i and c for -t. Of a repeated option the last
  // counts, as in -c1F -c00. A bit length given between two formats outlives the change of format:
  // -k2 -07 -k1 equals -k1 -07.
  const std::vector<Same> cases = {
      {{"-v08"}, {"-v8"}},
      {{"-v010"}, {"-v10"}},
      {{"-v 7"}, {"-v7"}},
      {{"-v+3"}, {"-v3"}},
      {{"-f+2"}, {"-f2"}},
      {{"-f 3"}, {"-f3"}},
      {{"-f\t4"}, {"-f4"}},
      {{"-k 0"}, {"-k0"}},
      {{"-k 2"}, {"-k2"}},
      {{"-w 1"}, {"-w1"}},
      {{"-d 0"}, {"-d0"}},
      {{"-d3", "-d0"}, {"-d0"}},
      {{"-h 2.5"}, {"-h2.5"}},
      {{"-h.5"}, {"-h0.5"}},
      {{"-h5e-1"}, {"-h0.5"}},
      {{"-h+0.5"}, {"-h0.5"}},
      {{"-h10.0"}, {"-h10"}},
      {{"-i 0.25"}, {"-i0.25"}},
      {{"-i0.1"}, {}},
      {{"-i.1"}, {}},
      {{"-i1e1"}, {"-i10"}},
      {{"-c00"}, {}},
      {{"-cff"}, {"-cFF"}},
      {{"-m0a"}, {"-m0A"}},
      {{"-sf0aB"}, {"-sF0AB"}},
      {{"-0 4", "-1 9"}, {"-04", "-19"}},
      {{"-004"}, {"-04"}},
      {{"-1+9"}, {"-19"}},
      {{"-k2", "-07", "-k1"}, {"-k1", "-07"}},
      {{"-tc"}, {}},
      {{"-ts", "-tc"}, {}},
      {{"-d3"}, {"-d03"}},
      {{"-c1F", "-c00"}, {}},
      {{"-c1F", "-c1f"}, {"-c1F"}},
      {{"-h 1"}, {"-h1"}},
      {{"-0+07", "-1 12"}, {"-07", "-112"}},
      {{"-bcv"}, {"-bCV"}},
      {{"-oload"}, {"-o load"}},
      {{"-o out.bin"}, {"-oout.bin"}},
      {{"-o\tout.bin"}, {"-oout.bin"}},
  };
  const Bytes image = quietImage(2048, 3);
  for (const Same& c : cases) {
    RunResult r[2];
    Files made[2];
    // Index 0 is the spelling under test and 1 its plain form. Each runs in a fresh directory, so
    // the output names can be compared as well as the bytes.
    for (int i = 0; i < 2; ++i) {
      TempDir dir;
      dir.write("g.bin", image);
      std::vector<std::string> args = {"-d0", "-k0"};
      const std::vector<std::string>& given = i == 0 ? c.spelled : c.plain;
      args.insert(args.end(), given.begin(), given.end());
      args.push_back("g.bin");
      r[i] = runTonebin(args, dir.path());
      made[i] = snapshot(dir);
    }
    std::string what = join(c.spelled) + " vs " + join(c.plain);
    EXPECT_EQ(r[0].status, r[1].status) << what << ": " << r[0].err;
    EXPECT_EQ(r[0].out, r[1].out) << what;
    EXPECT_EQ(r[0].err, r[1].err) << what;
    EXPECT_EQ(names(made[0]), names(made[1])) << what;
    for (const auto& [name, bytes] : made[0])
      EXPECT_TRUE(sameBytes(bytes, made[1][name])) << what << ": " << name;
    // The image and one output. The checks above only compare the two runs with each other, so two
    // runs refused alike would pass them; this count shows that a conversion took place.
    EXPECT_EQ(made[0].size(), 2u) << what << ": " << names(made[0]);
  }
}

// Counterpart of the refusals: the last values inside each range must convert without a word on
// standard error.
TEST(OptionValues, range_ends_are_accepted) {
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 3));
  // The bit lengths come in pairs because the zero bit must stay the shorter one: 1 with 80 is the
  // widest pair, and 79 with 80 the closest at the top of the range.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"-d3"},     {"-f0"},    {"-f4"},   {"-k0"},         {"-k2"},
           {"-w0"},     {"-w1"},    {"-v1"},   {"-v10"},        {"-h10"},
           {"-h0.001"}, {"-i10"},   {"-i0.1"}, {"-01", "-180"}, {"-079", "-180"},
           {"-s0000"},  {"-sFFFF"}, {"-cFF"},  {"-m00"},        {"-mff"}}) {
    std::vector<std::string> args = {"-d0", "-r", "-oout.raw"};
    args.insert(args.end(), options.begin(), options.end());
    // Replaces the leading -d0 too, so that this case runs at level 3 from the first argument on.
    if (options[0] == "-d3") args[0] = "-d3";
    args.push_back("g.bin");
    RunResult r = runTonebin(args, dir.path());
    EXPECT_EQ(r.status, 0) << join(args);
    EXPECT_EQ(r.err, "") << join(args);
    EXPECT_TRUE(dir.exists("out.raw")) << join(args);
    // Without this, the next case would find the file of this one and its check for an output
    // would prove nothing.
    std::filesystem::remove(dir / "out.raw");
  }
}

// ---------------------------------------------------------------------------
// Order of arguments, empty members, the early answers.

TEST(OptionOrder, options_after_names_and_empty_members_are_refused_before_any_search) {
  struct OrderCase {
    // The complete command line here; unlike other tables in these tests, nothing is put in front
    // of it.
    std::vector<std::string> args;
    std::string err;
  };
  // Cases with missing.bin show that the whole command line is checked before images are looked
  // for, as the missing one is not mentioned. A leading dash marks an option even where the text
  // is a pattern or a joined entry, although -x.bin exists. Empty members are refused at the end
  // and in the middle of an entry, and the message quotes the entire argument, as in +g.bin+.
  const std::vector<OrderCase> cases = {
      {{"g.bin", "-x"}, "ERROR: option -x must come before the image names\n"},
      {{"g.bin", "-d1"}, "ERROR: option -d1 must come before the image names\n"},
      {{"g.bin", "--help"}, "ERROR: option --help must come before the image names\n"},
      {{"g.bin", "--version"}, "ERROR: option --version must come before the image names\n"},
      {{"g.bin", "-"}, "ERROR: option - must come before the image names\n"},
      {{"g.bin", "-*.bin"}, "ERROR: option -*.bin must come before the image names\n"},
      {{"g.bin", "-x.bin+g.bin"}, "ERROR: option -x.bin+g.bin must come before the image names\n"},
      {{"missing.bin", "-d1"}, "ERROR: option -d1 must come before the image names\n"},
      {{"missing.bin", "g.bin", "-x"}, "ERROR: option -x must come before the image names\n"},
      {{"-c01", "-m02", "g.bin", "-q"}, "ERROR: option -q must come before the image names\n"},
      {{"+"}, "ERROR: empty image name in +\n"},
      {{"++"}, "ERROR: empty image name in ++\n"},
      {{"g.bin+"}, "ERROR: empty image name in g.bin+\n"},
      {{"g.bin++h.bin"}, "ERROR: empty image name in g.bin++h.bin\n"},
      {{"+g.bin+"}, "ERROR: empty image name in +g.bin+\n"},
      {{"g.bin", "+g.bin+"}, "ERROR: empty image name in +g.bin+\n"},
      {{"missing.bin", "g.bin+"}, "ERROR: empty image name in g.bin+\n"},
      {{"-c01", "missing.bin", "g.bin+", "g.bin"}, "ERROR: empty image name in g.bin+\n"},
  };
  for (const OrderCase& c : cases) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 1));
    dir.write("h.bin", quietImage(2048, 2));
    // Makes -*.bin and -x.bin+g.bin tempting: both could be read as naming this file, and both
    // must be refused all the same.
    dir.write("-x.bin", quietImage(2048, 3));
    RunResult r = runTonebin(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << join(c.args);
    EXPECT_EQ(r.err, c.err) << join(c.args);
    EXPECT_EQ(r.out, "") << join(c.args);
    // The dash sorts before the letters, so -x.bin comes first in the listing.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"-x.bin", "g.bin", "h.bin"})) << join(c.args);
  }
}

// Arguments are handled from left to right, and the first --help or --version ends the run with
// status 0; what follows it is not judged.
TEST(OptionOrder, help_and_version_are_answered_as_soon_as_read) {
  // --help gives the usage text, which may go on with more.
  const std::string kUsage = usage();
  TempDir empty;
  // Taken from a run of its own and used below as the exact text that each way of asking for help
  // must give.
  const std::string kHelp = runTonebin({"--help"}, empty.path()).out;
  // Compares only as many characters as the usage text has, so more may follow it; a help text
  // shorter than that fails.
  EXPECT_EQ(kHelp.substr(0, kUsage.size()), kUsage);
  const std::string kVersion = "Tonebin 4.1 - August 18, 2001\n";
  struct Answer {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Order decides: --help -fx answers, since -fx is not reached, while -fx --help fails on the
  // value. An option taken before the answer leaves no trace, so -c01 --version prints the version
  // without confirming the control byte, and the absent missing.bin is not complained about.
  const std::vector<Answer> cases = {
      {{"--help"}, 0, kHelp, ""},
      {{"--version"}, 0, kVersion, ""},
      {{"--help", "-fx"}, 0, kHelp, ""},
      {{"--help", "--version"}, 0, kHelp, ""},
      {{"--version", "--help"}, 0, kVersion, ""},
      {{"-d0", "--help"}, 0, kHelp, ""},
      {{"-c01", "--version", "g.bin"}, 0, kVersion, ""},
      {{"-d1", "--help", "missing.bin"}, 0, kHelp, ""},
      {{"-fx", "--help"}, 1, "", "Illegal .wav speed!\n"},
  };
  for (const Answer& c : cases) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 1));
    RunResult r = runTonebin(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << join(c.args);
    EXPECT_EQ(r.out, c.out) << join(c.args);
    EXPECT_EQ(r.err, c.err) << join(c.args);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"}) << join(c.args);
  }
}

// ---------------------------------------------------------------------------
// Output names.

TEST(OutputNaming, outputs_are_named_after_the_first_image_or_the_o_value) {
  struct NameCase {
    std::vector<std::string> files;  // images to create (directories made as needed)
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // files the run must create, nothing else
  };
  // Only what follows the last dot of the file name is replaced: a.b.c.bin gives a.b.c.wav, and
  // game. gives game.wav. A dot that begins the name starts no extension, so .bin becomes
  // .bin.wav, and dots in directory names are left alone. A backslash is part of the name here. A
  // single output lies beside its first image; leading plus signs are dropped. A name given with
  // -o is used as it stands, with no .wav added. An existing file such as -x.bin is accepted after
  // another image in spite of its dash.
  const std::vector<NameCase> cases = {
      {{"game.bin"}, {"game.bin"}, {"game.wav"}},
      {{"game"}, {"game"}, {"game.wav"}},
      {{".hidden.bin"}, {".hidden.bin"}, {".hidden.wav"}},
      {{".bin"}, {".bin"}, {".bin.wav"}},
      {{"a.b.c.bin"}, {"a.b.c.bin"}, {"a.b.c.wav"}},
      {{"game."}, {"game."}, {"game.wav"}},
      {{"my.dir/game.bin"}, {"my.dir/game.bin"}, {"my.dir/game.wav"}},
      {{"my.dir/.x.y"}, {"my.dir/.x.y"}, {"my.dir/.x.wav"}},
      {{"game.bin"}, {"./game.bin"}, {"game.wav"}},
      {{"C:\\GAMES.V2\\PITFALL.BIN"}, {"C:\\GAMES.V2\\PITFALL.BIN"}, {"C:\\GAMES.V2\\PITFALL.wav"}},
      {{"game.bin"}, {"+game.bin"}, {"game.wav"}},
      {{"a.bin", "b.bin"}, {"++a.bin+b.bin"}, {"a.wav"}},
      {{"a", "b.bin"}, {"a+b.bin"}, {"a.wav"}},
      {{"s.d/a.bin", "b.bin"}, {"s.d/a.bin+b.bin"}, {"s.d/a.wav"}},
      {{"game.bin"}, {"-oout.raw", "game.bin"}, {"out.raw"}},
      {{"game.bin"}, {"-o sub/named", "game.bin"}, {"sub/named"}},
      {{"g.bin", "-x.bin"}, {"g.bin", "-x.bin"}, {"g.wav", "-x.wav"}},
      // Several outputs go to the current directory, or into the -o one.
      {{"my.dir/game.bin", "b.bin"}, {"my.dir/game.bin", "b.bin"}, {"game.wav", "b.wav"}},
      {{"my.dir/game.bin", "b.bin"},
       {"-osub", "my.dir/game.bin", "b.bin"},
       {"sub/game.wav", "sub/b.wav"}},
      {{"game.bin", "b.bin"}, {"-osub/", "game.bin", "b.bin"}, {"sub/game.wav", "sub/b.wav"}},
      {{"game.bin", "b.bin"}, {"-o sub", "game.bin", "b.bin"}, {"sub/game.wav", "sub/b.wav"}},
      {{"game.bin", "b.bin"}, {"-ox\\y", "game.bin", "b.bin"}, {"x\\y/game.wav", "x\\y/b.wav"}},
      {{"p.d/a.bin", "p.d/b.bin"}, {"p.d/*.bin"}, {"a.wav", "b.wav"}},
      {{"a.bin", "b.bin"}, {"*.bin"}, {"a.wav", "b.wav"}},
      {{"Pac-Man v1.1.bin", "Pac-Man v1.2.bin"},
       {"*.bin"},
       {"Pac-Man v1.1.wav", "Pac-Man v1.2.wav"}},
      {{"a.bin", "b.bin"}, {"a.bin+b.bin", "b.bin"}, {"a.wav", "b.wav"}},
      {{"F [b].bin"}, {"F [b].bin"}, {"F [b].wav"}},
      {{"F [b].bin", "F b.bin"}, {"F [b].bin", "F b.bin"}, {"F [b].wav", "F b.wav"}},
  };
  for (const NameCase& c : cases) {
    TempDir dir;
    // Both are made for each case, as the -o cases with several outputs use them as directories.
    // On this file system x\y is one name, not two levels.
    for (const char* d : {"sub", "x\\y"}) std::filesystem::create_directory(dir / d);
    for (const std::string& f : c.files) {
      // The path's parent is created first, since some images lie in subdirectories; for the
      // others it is the directory itself, which already exists.
      std::filesystem::create_directories(std::filesystem::path(dir / f).parent_path());
      dir.write(f, quietImage(2048, 1));
    }
    // Has to come after the images and directories are laid, so that only what the run adds counts
    // as created.
    Files before = snapshot(dir);
    std::vector<std::string> args = {"-d0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runTonebin(args, dir.path());
    EXPECT_EQ(r.status, 0) << join(args) << ": " << r.err;
    EXPECT_EQ(r.err, "") << join(args);
    expectKeptAndCreated(before, snapshot(dir), c.outputs, join(args));
  }
}

// ---------------------------------------------------------------------------
// Which stream carries what.

TEST(ConsoleRouting, detail_zero_prints_nothing_on_stdout_and_everything_else_on_stderr) {
  TempDir dir;
  // These planted bytes bring up the warning for scheme E0, while the image still converts. With a
  // wrong size, a missing name and a plain image beside it, one run covers each kind of message.
  dir.write("e0.bin", planted(quietImage(8192, 3), 0x123, {0x8D, 0xE0, 0x1F}));
  dir.write("short.bin", Bytes(10, 1));
  dir.write("g.bin", quietImage(2048, 4));
  const std::string kWarning =
      "Warning: e0.bin looks like scheme E0 (bytes 8D E0 1F at offset 0x0123); sent as F8: use "
      "-bE0 if it does not run\n";
  const std::string kSkip =
      "Skipping short.bin: 10 bytes is not a cartridge size (2048, 4096, 8192, 12288, 16384, "
      "32768 or 65536 bytes, or a Supercharger image of 6144, 8448 or 32767 bytes)\n";
  for (const char* level : {"-d0", "-d1", "-d2", "-d3"}) {
    // Naming e0.bin first and g.bin last shows that neither the bad size nor the missing file
    // between them stops the work on later images.
    RunResult r =
        runTonebin({level, "-c00", "-m01", "e0.bin", "short.bin", "x.bin", "g.bin"}, dir.path());
    // One skipped image is enough for status 1, even though two others are converted.
    EXPECT_EQ(r.status, 1) << level;
    // The order is part of the check: the search for names reports before any image is converted,
    // then each image in turn, then the total. That total counts x.bin among the 4 and among the 2
    // skipped, whereas the banner counts only the 3 found. The text is the same at each level.
    EXPECT_EQ(r.err, "No files matching x.bin in current directory!\n" + kWarning + kSkip +
                         "2 of 4 images skipped\n")
        << level;
    if (std::string(level) == "-d0") {
      EXPECT_EQ(r.out, "");
    } else {
      // Only the beginning is compared in full, because higher levels may print more after it. The
      // confirmations stand in the order of the options.
      std::string head =
          "Control byte set to 00\nMulti-load byte is $01\n" + banner(3) + "e0.bin -> e0.wav\n";
      EXPECT_EQ(r.out.substr(0, head.size()), head) << level;
      // Searched for instead of compared in place, since details about e0.bin can come before it
      // at higher levels.
      EXPECT_NE(r.out.find("short.bin -> skipped\ng.bin -> g.wav\n"), std::string::npos) << level;
      EXPECT_EQ(r.out.find('\b'), std::string::npos) << level << ": meter drawn into a pipe";
    }
  }
}

// With both streams on one file the order between them shows: confirmations
// first, then the prompt, then the banner.
TEST(ConsoleRouting, confirmations_come_before_the_prompt_and_the_banner) {
  // Five images are used because that many outputs bring up the question whether to continue.
  TempDir dir;
  for (const char* n : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"})
    dir.write(n, quietImage(2048, 2));
  // Stands in for the keyboard: it is opened as standard input below and answers the question.
  dir.write("yes", Bytes{'y', '\n'});
  std::string yes = dir / "yes";
  RunResult r = fault::runWithSetup(
      {"-m7f", "-c1A", "a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}, dir.path(), [yes] {
        // Puts the answer file on descriptor 0, then makes descriptor 2 a copy of 1. Both streams
        // then reach r.out through one channel, in the order they were written, which two separate
        // captures could not show.
        int in = ::open(yes.c_str(), O_RDONLY);
        ::dup2(in, 0);
        ::close(in);
        ::dup2(1, 2);
      });
  EXPECT_EQ(r.status, 0);
  // The confirmations follow the order of the options, -m before -c, and print the digits in lower
  // case. The prompt ends without a newline and the answer is not echoed, so the banner follows on
  // the same line.
  std::string expected =
      "Multi-load byte is $7f\nControl byte set to 1a\n"
      "Warning! 5 .wav files will be created, Continue? (Y/N)" +
      banner(5);
  for (const char* n : {"a", "b", "c", "d", "e"})
    expected += std::string(n) + ".bin -> " + n + ".wav\n";
  EXPECT_EQ(r.out, expected);
}

// ---------------------------------------------------------------------------
// The meter.

// Takes the meter out of captured text: each drawing is "[" then 32 of
// '*' or '-', "]" and 34 backspaces; the clearing is 34 spaces and 34
// backspaces.  Counts what it took.
std::string withoutMeter(const std::string& text, int& drawings, int& clearings) {
  // Both forms are 34 characters wide, 32 cells and two brackets, and both end with as many
  // backspaces, which bring the cursor back to where the meter began.
  const std::string kBack(34, '\b'), kClear = std::string(34, ' ') + kBack;
  std::string rest;
  // Resets the caller's counters, so each call counts its own text only and earlier values do not
  // add up.
  drawings = clearings = 0;
  for (size_t i = 0; i < text.size();) {
    // Needs no check of the length left: compare cuts the range at the end of the text, and a
    // shorter piece is unequal.
    if (text.compare(i, kClear.size(), kClear) == 0) {
      ++clearings;
      i += kClear.size();
      continue;
    }
    // The length test must come first, as it keeps the index i + 33 inside the text. The last
    // condition finds the first character that is neither * nor - exactly at the closing bracket,
    // so all 32 cells are valid; any other bracket in the text is kept.
    if (text[i] == '[' && i + 34 + 34 <= text.size() && text[i + 33] == ']' &&
        text.compare(i + 34, 34, kBack) == 0 && text.find_first_not_of("*-", i + 1) == i + 33) {
      ++drawings;
      // One drawing takes 34 characters and 34 backspaces, 68 in all.
      i += 68;
      continue;
    }
    // Whatever is not a complete drawing or clearing stays in the result, so a malformed meter
    // makes the comparison with the piped text fail.
    rest += text[i++];
  }
  return rest;
}

// The piped run serves as the reference: what a terminal gets must be the same text once the meter
// is taken out.
TEST(ProgressMeter, drawn_on_a_terminal_and_never_into_a_pipe) {
  TempDir dir;
  dir.write("g.bin", quietImage(4096, 5));
  dir.write("h.bin", quietImage(2048, 6));
  for (const char* level : {"-d1", "-d2"}) {
    std::vector<std::string> args = {level, "g.bin", "h.bin"};
    RunResult piped = runTonebin(args, dir.path());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.find('\b'), std::string::npos) << level;
    // Set by runOnTerminal when no terminal can be had; the result is then of no use and the test
    // is skipped.
    bool skipped = false;
    RunResult tty = fault::runOnTerminal(args, dir.path(), skipped);
    if (skipped) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(tty.status, 0) << tty.err;
    EXPECT_EQ(tty.err, "");
    int drawings = 0, clearings = 0;
    EXPECT_EQ(withoutMeter(tty.out, drawings, clearings), piped.out) << level;
    // A page is 256 bytes, so 4096 bytes give 16 drawings and 2048 bytes give 8.
    EXPECT_EQ(drawings, 16 + 8) << level << ": one drawing a page sent";
    EXPECT_EQ(clearings, 2) << level << ": one clearing an entry";
    // Counting the drawings does not show that they progress; a meter with all 32 cells filled
    // must appear somewhere too.
    const std::string kFull = "[" + std::string(32, '*') + "]";
    EXPECT_NE(tty.out.find(kFull), std::string::npos) << level << ": the meter never fills";
  }
  // At -d0 nothing at all, terminal or not.
  bool skipped = false;
  // Looks at the raw output without removing a meter first, so even a lone clearing would fail it.
  RunResult quiet = fault::runOnTerminal({"-d0", "g.bin"}, dir.path(), skipped);
  if (!skipped) {
    EXPECT_EQ(quiet.out, "");
  }
}

// ---------------------------------------------------------------------------
// The clearing tone.

// In -r output the load begins with the clearing tone, whole periods of one
// sample pattern, then the header tone's 0x55 bytes.  Returns the number of
// periods of the given length, or -1 when the bytes do not have that form.
int clearingPeriods(const Bytes& raw, size_t period) {
  // Input shorter than one period has no pattern to compare with; past this test the first period
  // always lies inside the buffer.
  if (raw.size() < period) return -1;
  size_t n = 0;
  // Compares each whole period with the first one. The bound lets only complete periods through,
  // so the comparison cannot read past the end. The first matches itself, so n is at least 1
  // afterwards.
  while ((n + 1) * period <= raw.size() &&
         std::equal(raw.begin(), raw.begin() + static_cast<long>(period),
                    raw.begin() + static_cast<long>(n * period)))
    ++n;
  // The tone must end on a period's edge with a header byte right behind it. For example 86
  // periods of 51 bytes need 0x55 at offset 4386. A tone that runs to the end of the data, or
  // breaks off inside a period, gives -1.
  if (n * period >= raw.size() || raw[n * period] != 0x55) return -1;
  return static_cast<int>(n);
}

// Measures the clearing tone in mono and stereo for the same -i and expects the same number of
// periods from both.
TEST(ClearingTone, stereo_lasts_what_i_asks_like_44100_hz_mono) {
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 7));
  for (const char* value : {"", "0.1", "0.3", "0.55", "1", "2.5", "7.77", "10"}) {
    // The empty string stands for a run without -i, for which the default of 0.1 s is expected.
    float c = *value ? std::strtof(value, nullptr) : 0.1f;
    // A second counts as 864 whole periods, and a fraction of a period is dropped: 0.1 gives 86.4
    // and so 86, 0.55 gives 475.2 and so 475, and 2.5 gives 2160. The value is read as a float and
    // only then widened.
    int expected = static_cast<int>(std::floor(864 * static_cast<double>(c)));
    int got[2];
    for (int k = 1; k <= 2; ++k) {
      std::vector<std::string> args = {"-d0", "-r", "-k" + std::to_string(k), "-oout.raw"};
      if (*value) args.push_back(std::string("-i") + value);
      args.push_back("g.bin");
      RunResult r = runTonebin(args, dir.path());
      ASSERT_EQ(r.status, 0) << join(args) << r.err;
      // A period is 51 frames in both formats: 51 bytes at one byte a frame, and 204 at four bytes
      // a frame with -k2. Equal counts therefore mean equal times. The file is read before the
      // next round writes over it.
      got[k - 1] = clearingPeriods(dir.read("out.raw"), k == 2 ? 204 : 51);
    }
    EXPECT_EQ(got[0], expected) << "-k1 -i" << value;
    EXPECT_EQ(got[1], expected) << "-k2 -i" << value;
  }
}

// ---------------------------------------------------------------------------
// Warnings about an image's code.

TEST(CodeWarnings, appear_for_the_plain_scheme_and_are_silenced_by_a_choice) {
  // Each image below carries a byte pattern that the table expects to be warned about, or a near
  // miss that must stay quiet; g.bin has nothing planted.
  const Bytes g = quietImage(2048, 9);
  const Bytes e0 = planted(quietImage(8192, 3), 0x123, {0x8D, 0xE0, 0x1F});
  // Holds the same bytes as e0.bin, but each of its 4K halves begins with 256 bytes of 0xFF, and
  // the table expects no warning for it. The bytes are planted at 0x800, outside both filled
  // stretches, so the fills do not wipe them out.
  Bytes f8sc = planted(quietImage(8192, 4), 0x800, {0x8D, 0xE0, 0x1F});
  std::fill(f8sc.begin(), f8sc.begin() + 256, 0xFF);
  std::fill(f8sc.begin() + 4096, f8sc.begin() + 4096 + 256, 0xFF);
  // The pattern is planted twice here and once in the next image, which is otherwise built the
  // same. Only the image with two is warned about, and the warning names the first offset, 0x0200.
  const Bytes s3f =
      planted(planted(quietImage(8192, 5), 0x200, {0x85, 0x3F}), 0x1A00, {0x85, 0x3F});
  const Bytes one3f = planted(quietImage(8192, 5), 0x200, {0x85, 0x3F});
  const Bytes e7 = planted(quietImage(16384, 6), 0x1000, {0xAD, 0xE7, 0x1F});
  // Has the pattern twice as well, but in 32K. The scheme it suggests takes 8K images only, so its
  // warning offers no -b option.
  const Bytes f4 = planted(planted(quietImage(32768, 7), 0x10, {0x85, 0x3F}), 0x7000, {0x85, 0x3F});
  const Bytes cv = planted(quietImage(2048, 8), 0x10, {0x9D, 0xFF, 0xF3});
  // This image and the next reach the control register through two spellings of the address,
  // ending in FF and in 1F, and the warning must know both.
  const Bytes fff8 = planted(quietImage(2048, 10), 0x40, {0x8D, 0xF8, 0xFF});
  const Bytes fff8k4 = planted(quietImage(4096, 11), 0xABC, {0xAD, 0xF8, 0x1F});

  // Builds the expected line for a scheme that fits the image's size. The hint is used twice, as
  // the scheme's name and as the -b value to try, so the two cannot drift apart in the tests.
  auto scheme = [](const std::string& image, const std::string& hint, const std::string& bytes,
                   const std::string& offset, const std::string& sent) {
    return "Warning: " + image + " looks like scheme " + hint + " (bytes " + bytes +
           " at offset 0x" + offset + "); sent as " + sent + ": use -b" + hint +
           " if it does not run\n";
  };
  // This warning names no option to try, unlike the one above.
  auto control = [](const std::string& image, const std::string& bytes, const std::string& offset) {
    return "Warning: " + image + " touches $FFF8 (bytes " + bytes + " at offset 0x" + offset +
           "), the Supercharger's control register: the game may crash on it\n";
  };
  const std::string kE0 = scheme("e0.bin", "E0", "8D E0 1F", "0123", "F8");
  struct WarnCase {
    std::vector<std::string> args;
    std::string err;
  };
  // Any -b silences the hint about a scheme, even one that names the plain scheme, and so does
  // -c02; -c00, which equals the default, does not. With -ts the schemes are not hinted at, as
  // cv.bin shows, and the warning about the control register takes their place, which neither -b2K
  // nor -c05 turns off. An image refused for its size gets the skip message alone. Names appear as
  // they were given, ./ included, and a joined entry is warned about by its member's name.
  const std::vector<WarnCase> cases = {
      {{"e0.bin"}, kE0},
      {{"-d1", "e0.bin"}, kE0},
      {{"-d3", "e0.bin"}, kE0},
      {{"-c00", "e0.bin"}, kE0},
      {{"-ts", "e0.bin"},
       "Skipping e0.bin: 8192 bytes does not fit the Supercharger (2048 or 4096 bytes, or a "
       "Supercharger image of 6144, 8448 or 32767 bytes)\n1 of 1 images skipped\n"},
      {{"-bF8", "e0.bin"}, ""},
      {{"-bE0", "e0.bin"}, ""},
      {{"-c02", "e0.bin"}, ""},
      {{"f8sc.bin"}, ""},
      {{"g.bin+e0.bin"}, kE0},
      {{"g.bin", "e0.bin"}, kE0},
      {{"./e0.bin"}, scheme("./e0.bin", "E0", "8D E0 1F", "0123", "F8")},
      {{"3f.bin"}, scheme("3f.bin", "3F", "85 3F", "0200", "F8")},
      {{"one3f.bin"}, ""},
      {{"e7.bin"}, scheme("e7.bin", "E7", "AD E7 1F", "1000", "F6")},
      {{"f4.bin"},
       "Warning: f4.bin looks like scheme 3F (bytes 85 3F at offset 0x0010), which takes 8K "
       "images only; sent as F4: it may not run\n"},
      {{"cv.bin"}, scheme("cv.bin", "CV", "9D FF F3", "0010", "2K")},
      {{"-b2K", "cv.bin"}, ""},
      {{"-ts", "cv.bin"}, ""},
      {{"fff8.bin"}, ""},
      {{"-ts", "fff8.bin"}, control("fff8.bin", "8D F8 FF", "0040")},
      {{"-ts", "-d1", "fff8.bin"}, control("fff8.bin", "8D F8 FF", "0040")},
      {{"-ts", "-b2K", "fff8.bin"}, control("fff8.bin", "8D F8 FF", "0040")},
      {{"-ts", "-c05", "fff8.bin"}, control("fff8.bin", "8D F8 FF", "0040")},
      {{"-ts", "g.bin+fff8k4.bin"}, control("fff8k4.bin", "AD F8 1F", "0ABC")},
      {{"-ts", "fff8.bin", "fff8k4.bin"},
       control("fff8.bin", "8D F8 FF", "0040") + control("fff8k4.bin", "AD F8 1F", "0ABC")},
  };
  // One directory serves all cases, which works because the outputs are removed after each.
  TempDir dir;
  const std::vector<std::pair<std::string, Bytes>> images = {
      {"g.bin", g},         {"e0.bin", e0},        {"f8sc.bin", f8sc}, {"3f.bin", s3f},
      {"one3f.bin", one3f}, {"e7.bin", e7},        {"f4.bin", f4},     {"cv.bin", cv},
      {"fff8.bin", fff8},   {"fff8k4.bin", fff8k4}};
  for (const auto& [name, bytes] : images) dir.write(name, bytes);
  for (const WarnCase& c : cases) {
    std::vector<std::string> args = c.args;
    // Searching backwards from position 0 can only match at the start, so this asks whether an
    // argument begins with -d. Cases that bring their own level keep it; the others get -d0, which
    // also lets their standard output be checked as empty.
    bool level = std::any_of(args.begin(), args.end(),
                             [](const std::string& a) { return a.rfind("-d", 0) == 0; });
    if (!level) args.insert(args.begin(), "-d0");
    RunResult r = runTonebin(args, dir.path());
    EXPECT_EQ(r.err, c.err) << join(args);
    // The expected status is read off the expected text: a warning alone leaves it at 0, and a
    // skipped image makes it 1.
    EXPECT_EQ(r.status, c.err.find("skipped") == std::string::npos ? 0 : 1) << join(args);
    if (!level) {
      EXPECT_EQ(r.out, "") << join(args);
    }
    // The size test guards the subtraction, which would wrap around for a name shorter than four
    // characters.
    for (const std::string& f : dir.list())
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".wav") == 0) std::filesystem::remove(dir / f);
  }
}

// Follows the program's own advice: the option is cut out of the warning and used in a second run,
// which must convert the image without warning again.
TEST(CodeWarnings, the_scheme_a_hint_names_converts_the_image) {
  TempDir dir;
  // Every image here must bring up a hint. The 32K one is the exception in that its hint carries
  // no option.
  const std::vector<std::pair<std::string, Bytes>> images = {
      {"e0.bin", planted(quietImage(8192, 3), 0x123, {0x8D, 0xE0, 0x1F})},
      {"3f.bin", planted(planted(quietImage(8192, 5), 0x200, {0x85, 0x3F}), 0x1A00, {0x85, 0x3F})},
      {"fe.bin", planted(quietImage(8192, 12), 0x400, {0x20, 0x00, 0xD0, 0xC6, 0xC5})},
      {"e7.bin", planted(quietImage(16384, 6), 0x1000, {0xAD, 0xE7, 0x1F})},
      {"cv.bin", planted(quietImage(2048, 8), 0x10, {0x9D, 0xFF, 0xF3})},
      {"f4.bin", planted(planted(quietImage(32768, 7), 0x10, {0x85, 0x3F}), 0x7000, {0x85, 0x3F})},
  };
  for (const auto& [name, bytes] : images) dir.write(name, bytes);
  int named = 0;
  for (const auto& [name, bytes] : images) {
    RunResult hinted = runTonebin({"-d0", name}, dir.path());
    ASSERT_EQ(hinted.status, 0) << name;
    // Fatal, because the lines below cut the option out of this text. Matching at position 0 makes
    // the warning the first thing on standard error.
    ASSERT_EQ(hinted.err.rfind("Warning: " + name + " looks like scheme ", 0), 0u) << hinted.err;
    size_t use = hinted.err.find(": use -b");
    if (use == std::string::npos) {
      // A scheme of another size: the hint names no -b, which would be refused.
      EXPECT_NE(hinted.err.find("images only; sent as"), std::string::npos) << hinted.err;
      continue;
    }
    ++named;
    size_t from = use + 6;  // past ": use "
    // Cuts from the dash to the next blank, so "use -bE0 if it does not run" yields -bE0.
    std::string option = hinted.err.substr(from, hinted.err.find(' ', from) - from);
    // Writes under a name of its own, so the output is not confused with the WAV that the first
    // run named after the image.
    RunResult followed = runTonebin({"-d0", "-ofollowed.wav", option, name}, dir.path());
    EXPECT_EQ(followed.status, 0) << name << " " << option << ": " << followed.err;
    EXPECT_EQ(followed.err, "") << name << " " << option;
    EXPECT_FALSE(dir.read("followed.wav").empty()) << name << " " << option;
  }
  // Five of the six images must offer an option. Without the count, the test would also pass if
  // the options vanished from the hints and each image took the early way out above.
  EXPECT_EQ(named, 5);
}

// A warning may only talk; it must not change what is sent.
TEST(CodeWarnings, leave_the_output_bytes_as_they_are) {
  // The same image sent as its plain scheme, once warned about and once
  // with the scheme named, which silences the warning.
  TempDir dir;
  dir.write("e0.bin", planted(quietImage(8192, 3), 0x123, {0x8D, 0xE0, 0x1F}));
  dir.write("e7.bin", planted(quietImage(16384, 6), 0x1000, {0xAD, 0xE7, 0x1F}));
  // Pairs each image with the scheme its warning says it is sent as: F8 for the 8K image and F6
  // for the 16K one. Naming it explicitly must change nothing but the message.
  for (const auto& [image, plain] :
       std::vector<std::pair<std::string, std::string>>{{"e0.bin", "-bF8"}, {"e7.bin", "-bF6"}}) {
    // Checks both the raw load and the audio made from it.
    for (const char* format : {"-r", "-k1"}) {
      RunResult warned = runTonebin({"-d0", format, "-owarned", image}, dir.path());
      RunResult silent = runTonebin({"-d0", format, "-osilent", plain, image}, dir.path());
      ASSERT_EQ(warned.status, 0);
      ASSERT_EQ(silent.status, 0);
      // Fatal, as without a warning both runs would be of the same quiet kind and equal bytes
      // would say nothing about its effect.
      ASSERT_NE(warned.err, "") << image << ": no warning, the comparison shows nothing";
      EXPECT_EQ(silent.err, "") << image;
      EXPECT_TRUE(sameBytes(dir.read("warned"), dir.read("silent"))) << image << " " << format;
    }
  }
}

}  // namespace
