// The option reader in process: which settings each option stores, the
// confirmations it keeps, and the faults that end a run.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cart/schemes.h"
#include "support/e2e.h"

namespace {

// Holds one of two outcomes: cl filled with status still -1, or status and message taken from the
// RunEnd while cl keeps its defaults.
struct Parsed {
  CommandLine cl;
  int status = -1;  // -1: readCommandLine returned
  std::string message;
};

// Turns a RunEnd into plain data, so a test can compare the status and message of a fault and then
// go on to its next case.
Parsed parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"tonebin"};
  // The loop variable must stay a reference: argv keeps pointers into the strings of args, and a
  // copy's c_str() would dangle after each turn.
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p;
  try {
    // The vector has no closing null pointer, so the count passed here is the only mark of where
    // the arguments end.
    p.cl = readCommandLine(static_cast<int>(argv.size()), argv.data());
  } catch (const RunEnd& end) {
    p.status = end.status;
    p.message = end.message;
  }
  return p;
}

// One row of the table below: confirmations is the exact list expected, so an empty one also
// asserts that the options confirm nothing, and what labels a failure.
struct FieldCase {
  std::vector<std::string> options;
  std::vector<std::string> confirmations;
  std::function<bool(const Settings&)> holds;
  const char* what;
};

TEST(Options, options_store_their_settings) {
  using S = const Settings&;
  // An option's letter may itself be a digit: "-079" is option 0 with the value 79, and "-180" is
  // option 1 with 80. The rows "-v08" and "-v010" pin decimal reading, since octal would give 0
  // and 8. Zero differs by option: "-c00" leaves controlByte empty, while "-m00" stores a 0. "-tc"
  // follows "-ts" because Cuttle Cart is the default, so alone it would pass even if ignored.
  const std::vector<FieldCase> cases = {
      {{},
       {},
       [](S s) {
         return s.detail == 1 && s.speed == 1 && s.format == SampleFormat::Mono44100 &&
                s.target == Target::CuttleCart && !s.scheme && !s.controlByte &&
                s.output == OutputKind::Wav && !s.sendBlankPages;
       },
       "defaults"},
      {{"-f4"}, {}, [](S s) { return s.speed == 4; }, "-f4"},
      {{"-f+2"}, {}, [](S s) { return s.speed == 2; }, "-f+2"},
      {{"-f 0"}, {}, [](S s) { return s.speed == 0; }, "-f with a space"},
      {{"-d3"}, {}, [](S s) { return s.detail == 3; }, "-d3"},
      {{"-d0"}, {}, [](S s) { return s.detail == 0; }, "-d0"},
      {{"-k0"}, {}, [](S s) { return s.format == SampleFormat::Mono22050; }, "-k0"},
      {{"-k1"}, {}, [](S s) { return s.format == SampleFormat::Mono44100; }, "-k1"},
      {{"-k2"}, {}, [](S s) { return s.format == SampleFormat::Stereo16; }, "-k2"},
      {{"-k2", "-k0"}, {}, [](S s) { return s.format == SampleFormat::Mono22050; }, "last -k wins"},
      {{"-p"}, {}, [](S s) { return s.sendBlankPages && s.output == OutputKind::Wav; }, "-p"},
      {{"-r"}, {}, [](S s) { return s.output == OutputKind::Raw && !s.sendBlankPages; }, "-r"},
      {{"-c1F"}, {"Control byte set to 1f\n"}, [](S s) { return s.controlByte == 0x1F; }, "-c1F"},
      {{"-c00"},
       {"Control byte set to 00\n"},
       [](S s) { return !s.controlByte; },
       "-c00 is no byte"},
      {{"-c1F", "-c00"},
       {"Control byte set to 1f\n", "Control byte set to 00\n"},
       [](S s) { return !s.controlByte; },
       "-c00 takes a byte back"},
      {{"-m1f"}, {"Multi-load byte is $1f\n"}, [](S s) { return s.multiLoadByte == 0x1F; }, "-m1f"},
      {{"-m00"},
       {"Multi-load byte is $00\n"},
       [](S s) { return s.multiLoadByte == 0; },
       "-m00 is a byte"},
      {{"-s12AB"}, {}, [](S s) { return s.startAddress == 0x12AB; }, "-s12AB"},
      {{"-s0000"}, {}, [](S s) { return s.startAddress == 0; }, "-s0000"},
      {{"-ts"}, {}, [](S s) { return s.target == Target::Supercharger; }, "-ts"},
      {{"-ts", "-tc"}, {}, [](S s) { return s.target == Target::CuttleCart; }, "-tc"},
      {{"-v1"}, {}, [](S s) { return s.volumeTenths == 1; }, "-v1"},
      {{"-v10"}, {}, [](S s) { return s.volumeTenths == 10; }, "-v10"},
      {{"-v08"}, {}, [](S s) { return s.volumeTenths == 8; }, "-v08"},
      {{"-v010"}, {}, [](S s) { return s.volumeTenths == 10; }, "-v010"},
      {{"-v 7"}, {}, [](S s) { return s.volumeTenths == 7; }, "-v with a space"},
      {{"-h10"}, {}, [](S s) { return s.headerSeconds == 10.0f; }, "-h10"},
      {{"-h.5"}, {}, [](S s) { return s.headerSeconds == 0.5f; }, "-h.5"},
      {{"-h 2"}, {}, [](S s) { return s.headerSeconds == 2.0f; }, "-h with a space"},
      {{"-h0.001"}, {}, [](S s) { return s.headerSeconds == 0.001f; }, "-h just above 0"},
      {{"-i0.1"}, {}, [](S s) { return s.clearingSeconds == 0.1f; }, "-i0.1"},
      {{"-i10"}, {}, [](S s) { return s.clearingSeconds == 10.0f; }, "-i10"},
      {{"-w1"}, {}, [](S s) { return s.waveform == Waveform::Sine; }, "-w1"},
      {{"-w1", "-w0"}, {}, [](S s) { return s.waveform == Waveform::Square; }, "-w0"},
      {{"-079", "-180"},
       {},
       [](S s) { return s.zeroBitSamples == 79 && s.oneBitSamples == 80; },
       "longest bit lengths"},
      {{"-01", "-12"},
       {},
       [](S s) { return s.zeroBitSamples == 1 && s.oneBitSamples == 2; },
       "shortest bit lengths"},
      {{"-0+07"}, {}, [](S s) { return s.zeroBitSamples == 7; }, "signed bit length"},
      {{"-0 5"}, {}, [](S s) { return s.zeroBitSamples == 5; }, "bit length with a space"},
      {{"-bf8"}, {}, [](S s) { return s.scheme == SchemeId::F8; }, "scheme in any case"},
      {{"-bMB", "-c1F"},
       {"Control byte set to 1f\n"},
       [](S s) { return s.scheme == SchemeId::MB && s.controlByte == 0x1F; },
       "-b and -c together"},
      {{"-ogame.wav"}, {}, [](S s) { return s.outputName == "game.wav"; }, "-o"},
      {{"-o  my game.wav"},
       {},
       [](S s) { return s.outputName == "my game.wav"; },
       "-o keeps spaces inside"},
      {{"-c1F", "-m02", "-c2e"},
       {"Control byte set to 1f\n", "Multi-load byte is $02\n", "Control byte set to 2e\n"},
       [](S s) { return s.controlByte == 0x2E; },
       "confirmations in order"},
  };
  for (const FieldCase& c : cases) {
    std::vector<std::string> args = c.options;
    // The name goes last because names come after the options; finding it alone in names below
    // shows that no option was taken for a name.
    args.push_back("game.bin");
    Parsed p = parse(args);
    // EXPECT, unlike ASSERT, lets the loop go on after a failure, so one run reports every broken
    // row by its label.
    EXPECT_EQ(p.status, -1) << c.what << ": " << p.message;
    EXPECT_EQ(p.cl.answer, CommandLine::Answer::Convert) << c.what;
    EXPECT_EQ(p.cl.confirmations, c.confirmations) << c.what;
    EXPECT_TRUE(c.holds(p.cl.settings)) << c.what;
    EXPECT_EQ(p.cl.names, std::vector<std::string>{"game.bin"}) << c.what;
  }
}

// Arguments are read from left to right, and the first that settles the run wins: "--help" returns
// before the unknown "-q" is seen, but "-q" placed first ends the run before "--help" is reached.
TEST(Options, long_options_answer_at_once) {
  EXPECT_EQ(parse({"--help", "-q"}).cl.answer, CommandLine::Answer::Help);
  EXPECT_EQ(parse({"-d0", "--version", "game.bin"}).cl.answer, CommandLine::Answer::Version);
  Parsed bad = parse({"-q", "--help"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.message, "Unknown flag q\n");
}

TEST(Options, names_follow_the_options_as_given) {
  Parsed p = parse({"-f3", "a.bin", "+b.bin+c.bin", "*.bin"});
  EXPECT_EQ(p.status, -1) << p.message;
  // Reading keeps each name as typed: the "+" group is not split and the wildcard is not expanded
  // at this stage.
  EXPECT_EQ(p.cl.names, (std::vector<std::string>{"a.bin", "+b.bin+c.bin", "*.bin"}));
  EXPECT_TRUE(parse({}).cl.names.empty());
}

TEST(Options, usage_text_starts_with_the_version) {
  // The 31 characters are a newline, the 29 of the version line and its newline. versionText is
  // the same without the first newline, hence 30 from position 1 below. A version text of another
  // length needs both counts changed.
  EXPECT_EQ(usageText().substr(0, 31), "\nTonebin 4.1 - August 18, 2001\n");
  EXPECT_EQ(usageText().substr(1, 30), versionText);
  // The scheme names in table order.
  std::string names;
  for (const Scheme& s : kSchemes) names += (names.empty() ? "" : ",") + std::string(s.name);
  // The indentation before and the newline after make the match cover the complete list, so a name
  // added or dropped at either end fails too.
  EXPECT_NE(usageText().find("              " + names + "\n"), std::string::npos);
}

// The page's settings, read as the command line reads their options.
struct PageRead {
  Settings settings;
  std::string message;  // empty: read
};

PageRead readPage(const std::vector<std::pair<std::string, std::string>>& chosen) {
  PageRead r;
  try {
    // The assignment happens only if the call returns, so after a fault settings still equals
    // Settings().
    r.settings = readPageSettings(chosen);
  } catch (const RunEnd& end) {
    r.message = end.message;
  }
  return r;
}

// The argument the command line writes for a page setting's choice.
std::string optionArgument(const PageSetting& s, const std::string& value) {
  // A switch has no value to attach, so the value passed in is ignored.
  if (s.choices.empty()) return s.option;
  // A long option joins its value with "=", a short one directly: "--channels" and "left" give
  // "--channels=left", "-f" and "4" give "-f4".
  return s.option.substr(0, 2) == "--" ? s.option + "=" + value : s.option + value;
}

// Walks pageSettings() itself, so a row added there is covered without a change here. Each value
// goes through both readers, alone and from fresh settings, and the results must be equal.
TEST(PageSettings, each_choice_sets_what_its_option_does) {
  for (const PageSetting& s : pageSettings()) {
    std::vector<std::string> values;
    // The default choice is left out because it changes nothing, which the last check of the loop
    // would report as a failure.
    for (const PageChoice& c : s.choices)
      if (c.value != s.defaultValue) values.push_back(c.value);
    // Any text that is not empty turns a switch on; "on" is just one such value.
    if (s.choices.empty()) values.push_back("on");
    for (const std::string& value : values) {
      std::string arg = optionArgument(s, value);
      Parsed p = parse({arg});
      PageRead page = readPage({{s.name, value}});
      EXPECT_EQ(p.status, -1) << arg << ": " << p.message;
      EXPECT_EQ(page.message, "") << s.name << "=" << value;
      // Comparing the whole Settings also catches side effects: "--channels=left" changes the
      // format as well, and the page has to do the same.
      EXPECT_TRUE(page.settings == p.cl.settings) << s.name << "=" << value << " is not " << arg;
      // Without this check, two readers that both ignored the value would agree on the defaults
      // and pass.
      EXPECT_FALSE(page.settings == Settings()) << s.name << "=" << value << " changes nothing";
    }
  }
}

// The default choice is the program without the option: a value the
// option takes only where giving it changes nothing.  (Both channels is
// the default's, whatever the format; --channels=both asks for -k2 too.)
TEST(PageSettings, the_default_choice_is_the_option_not_given) {
  for (const PageSetting& s : pageSettings()) {
    // A switch has no choice to match, so its default has to be the empty value, the one that
    // leaves it off.
    bool offered = s.choices.empty() && s.defaultValue.empty();
    for (const PageChoice& c : s.choices) offered = offered || c.value == s.defaultValue;
    EXPECT_TRUE(offered) << s.name << ": default " << s.defaultValue << " is not a choice";
    EXPECT_TRUE(readPage({{s.name, s.defaultValue}}).settings == Settings()) << s.name;
    // A switch has no argument that means "off", so there is nothing to try on the command line.
    if (s.choices.empty() || s.option == "--channels") continue;
    Parsed p = parse({optionArgument(s, s.defaultValue)});
    // The option may refuse the default's value, which then serves only the page as its "not
    // given"; a value it accepts must leave the settings untouched.
    if (p.status == -1) {
      EXPECT_TRUE(p.cl.settings == Settings()) << optionArgument(s, s.defaultValue);
    }
  }
}

TEST(PageSettings, faults_are_the_command_lines) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> chosen;
    std::string message;
  };
  // The faults come from different stages: a value refused by its option's row, two valid values
  // that fail the check of the whole, and a field the page does not offer. "detail" fails by name,
  // although "-d3" is valid on the command line.
  const std::vector<Case> cases = {
      {{{"speed", "5"}}, "Illegal .wav speed!\n"},
      {{{"volume", "11"}}, "Illegal volume value, must be 1-10\n"},
      {{{"scheme", "F9"}}, "Illegal bankswitch type!\n"},
      {{{"target", "x"}}, "Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n"},
      {{{"channels", "right"}}, "Option --channels takes both or left\n"},
      // together, as -k0 --channels=left
      {{{"format", "0"}, {"channels", "left"}},
       "ERROR: --channels needs 16-bit stereo output (-k2)\n"},
      {{{"detail", "3"}}, "ERROR: the page has no setting detail\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(readPage(c.chosen).message, c.message) << c.message;
  // Left only without a format is 16-bit stereo, as --channels=left is.
  Settings left = readPage({{"format", "1"}, {"channels", "left"}}).settings;
  // Format "1" is the default choice and so counts as not given, which leaves "left" free to
  // select 16-bit stereo. Format "0" is a real choice, and the same pair is a fault in the table
  // above.
  EXPECT_EQ(left.format, SampleFormat::Stereo16);
  EXPECT_EQ(left.channels, Channels::Left);
}

}  // namespace
