// Base names, name parts, output names and the question before many files.
#include "cli/names.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct NameCase {
  std::string text;
  std::string expected;
};

TEST(OutputNames, base_name_ends_at_the_first_dot_or_plus) {
  const std::vector<NameCase> cases = {
      {"pitfall.bin", "pitfall"},
      {"pitfall", "pitfall"},
      {"a+b.bin", "a"},
      {"pitfall.bin+other.bin", "pitfall"},
      {"C:\\GAMES.V2\\PITFALL.BIN", "C:\\GAMES"},
      {"roms.old/game.bin", "roms"},
      {"roms/game.v2.bin", "roms/game"},
      // a leading relative prefix stays, leading "+" characters go
      {"../roms/game.bin", "../roms/game"},
      {"..\\..\\roms\\game.bin", "..\\..\\roms\\game"},
      {"./game.bin", "./game"},
      {".hidden.bin", ".hidden"},
      {"+a.bin+b.bin", "a"},
      {"++./x.bin", "./x"},
      {"..+a.bin", ".."},
      {"+++", ""},
      {"", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(baseFileName(c.text), c.expected) << c.text;
}

TEST(OutputNames, name_part_drops_drive_and_directories) {
  const std::vector<NameCase> cases = {
      {"game", "game"},         {"roms/game", "game"},  {"a\\b/c", "c"},
      {"C:\\GAMES", "GAMES"},   {"C:game", "game"},     {"1:game", "1:game"},
      {"../roms/game", "game"}, {"dir/", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(namePart(c.text), c.expected) << c.text;
}

TEST(OutputNames, entries_split_at_plus_runs) {
  EXPECT_EQ(splitEntry("a.bin++b.bin+"), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(splitEntry("+a.bin"), (std::vector<std::string>{"a.bin"}));
  EXPECT_EQ(splitEntry("+++"), (std::vector<std::string>{}));
}

struct OutputCase {
  int count;
  std::string wavFileName;  // as the driver holds it for the entry
  std::string fullPath;
  std::string base;
  std::string expected;
};

TEST(OutputNames, output_name_by_entry_count_and_o_option) {
  const std::vector<OutputCase> cases = {
      {1, "roms/game.wav", "", "roms/game", "roms/game.wav"},  // beside the image
      {1, "load", "", "roms/game", "load"},                    // -o exactly
      {2, "roms/game.wav", "", "roms/game", "game.wav"},       // current directory
      {2, "load", "load/", "C:\\GAMES", "load/GAMES.wav"},
      {7, "x\\", "x\\", "a\\b\\pit", "x\\pit.wav"},
  };
  for (const OutputCase& c : cases) {
    parmFlags p;
    p.binFileCount = c.count;
    p.wavFileName = c.wavFileName;
    p.fullPath = c.fullPath;
    EXPECT_EQ(outputFileName(p, c.base), c.expected) << c.count << " " << c.base;
  }
}

struct AnswerCase {
  int count;
  std::string input;
  bool goesOn;
  bool asked;
};

TEST(OutputNames, more_than_four_files_need_a_yes) {
  const std::vector<AnswerCase> cases = {
      {4, "", true, false}, {5, "y", true, true},   {5, "Y\n", true, true},
      {5, "yes", true, true}, {5, "n", false, true}, {5, "\ny", false, true},
      {5, "", false, true},   {9, " y", false, true},
  };
  for (const AnswerCase& c : cases) {
    parmFlags p;
    p.binFileCount = c.count;
    std::ostringstream out, err;
    std::istringstream in(c.input);
    Console con{out, err, in};
    int status = -1;
    try {
      confirmOutputCount(p, con);
    } catch (const RunEnd& end) {
      status = end.status;
      EXPECT_EQ(end.message, "");
    }
    EXPECT_EQ(status, c.goesOn ? -1 : 1) << c.count << " \"" << c.input << "\"";
    std::string question = "Warning! " + std::to_string(c.count) + " .wav files will be created, Continue? (Y/N)";
    EXPECT_EQ(err.str(), c.asked ? question : "") << c.count << " \"" << c.input << "\"";
    EXPECT_EQ(out.str(), "");
    // Only the one character is taken.
    if (c.asked && !c.input.empty()) {
      EXPECT_EQ(in.tellg(), 1);
    }
  }
}

}  // namespace
