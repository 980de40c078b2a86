// Entries, name parts and output names.
#include "cli/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"

namespace {

// On Windows "\\" separates folders and a drive belongs to the folder; on
// POSIX both are characters of a name.
const bool kWindows = sys::isFolderSeparator('\\');

using Names = std::vector<std::string>;

// The same entry is split both ways: "a.bin++b.bin+" gives two names, or four when the empty ones
// are kept. Leading "+" characters never produce an empty name unless nothing follows them.
TEST(Names, entries_split_at_plus_after_the_leading_ones) {
  EXPECT_EQ(splitEntry("a.bin"), (Names{"a.bin"}));
  EXPECT_EQ(splitEntry("a.bin+b.bin"), (Names{"a.bin", "b.bin"}));
  EXPECT_EQ(splitEntry("a.bin++b.bin+"), (Names{"a.bin", "b.bin"}));
  EXPECT_EQ(splitEntry("++a.bin"), (Names{"a.bin"}));
  EXPECT_EQ(splitEntry("+++"), (Names{}));
  // Kept empty, the members show where a name is missing.
  EXPECT_EQ(splitEntry("a.bin++b.bin+", true), (Names{"a.bin", "", "b.bin", ""}));
  EXPECT_EQ(splitEntry("+a.bin", true), (Names{"a.bin"}));
  EXPECT_EQ(splitEntry("+", true), (Names{""}));
}

struct NameCase {
  std::string entry;
  std::string part;
  // Defaults to part, set just before it, so a row names a third value only where Windows differs.
  std::string onWindows = part;
};

TEST(Names, name_part_is_the_first_file_name_without_its_extension) {
  // The rows with backslashes or a drive carry two answers: on POSIX "roms\\game.bin" is one file
  // name, on Windows a folder and a file. "..bin" gives "." because its last dot is at 1, not 0.
  const std::vector<NameCase> cases = {
      {"pitfall.bin", "pitfall"},
      {"pitfall", "pitfall"},
      {"game.", "game"},
      {"game.bin.bin", "game.bin"},
      {"H.E.R.O. (1984) (Activision).bin", "H.E.R.O. (1984) (Activision)"},
      {"Mr. Do! (1983) (CBS).bin", "Mr. Do! (1983) (CBS)"},
      {"Pac-Man v1.1.bin", "Pac-Man v1.1"},
      {"roms.old/game.bin", "game"},
      {"my.dir/game", "game"},
      {".hidden.bin", ".hidden"},
      {".hidden", ".hidden"},
      {".bin", ".bin"},
      {"..bin", "."},
      {"sub/.hidden", ".hidden"},
      {"C:\\GAMES.V2\\PITFALL.BIN", "C:\\GAMES.V2\\PITFALL", "PITFALL"},
      {"C:pit.bin", "C:pit", "pit"},
      {"roms\\game.bin", "roms\\game", "game"},
      {"a+b.bin", "a"},
      {"+a.b.bin+c.bin", "a.b"},
      {"++x.y+z", "x"},
      {"dir/", ""},
  };
  // The entry is printed on failure, since the rows share one check.
  for (const NameCase& c : cases)
    EXPECT_EQ(outputNamePart(c.entry), kWindows ? c.onWindows : c.part) << c.entry;
}

struct OutputCase {
  std::string entry;
  int outputs;
  std::string outputOption;
  std::string expected;
  // Follows expected unless a row gives its own value, as in NameCase.
  std::string onWindows = expected;
};

TEST(Names, output_name_by_output_count_and_o_option) {
  // With one output the image's folders stay and the -o name is used untouched, even "out/". With
  // several the folders go, and -o is a directory. On POSIX "x\\" does not end in a separator, so
  // "/" is added after it; on Windows it does.
  const std::vector<OutputCase> cases = {
      // one output: beside the image as typed, or the -o name as it is
      {"game.bin", 1, "", "game.wav"},
      {"my.dir/game.bin", 1, "", "my.dir/game.wav"},
      {"../roms/game.bin", 1, "", "../roms/game.wav"},
      {"sub/../a.bin", 1, "", "sub/../a.wav"},
      {"C:\\GAMES.V2\\PITFALL.BIN", 1, "", "C:\\GAMES.V2\\PITFALL.wav"},
      {"roms\\game.bin", 1, "", "roms\\game.wav"},
      {"C:game.bin", 1, "", "C:game.wav"},
      {".bin", 1, "", ".bin.wav"},
      {"+sub/a.bin+b.bin", 1, "", "sub/a.wav"},
      {"game.bin", 1, "load", "load"},
      {"game.bin", 1, "out/", "out/"},
      // several: the name part in the current directory or the -o one
      {"roms/game.bin", 2, "", "game.wav"},
      {"roms/game.bin", 2, "load", "load/game.wav"},
      {"roms/game.bin", 2, "load/", "load/game.wav"},
      {"C:\\GAMES\\PIT.BIN", 2, "x\\", "x\\/C:\\GAMES\\PIT.wav", "x\\PIT.wav"},
      {"a\\b\\pit.bin", 7, "/tmp/x", "/tmp/x/a\\b\\pit.wav", "/tmp/x/pit.wav"},
      {"pit.bin", 2, "D:", "D:/pit.wav", "D:pit.wav"},
  };
  for (const OutputCase& c : cases)
    EXPECT_EQ(outputName(c.entry, c.outputs, c.outputOption), kWindows ? c.onWindows : c.expected)
        << c.entry << " of " << c.outputs << " -o" << c.outputOption;
}

// Both functions cut at the same place, so each row checks them on one output name.
TEST(Names, parts_and_playlist_take_the_outputs_name) {
  struct PartCase {
    std::string output, extension, second, playlist;
  };
  // "my.dir/H.E.R.O..mp3" has 19 characters and is cut at 15, which leaves the name's own last dot
  // in place. "load.wav.bak" does not end in ".wav", so the number and ".m3u" go at its end, as
  // they do for "load". "out/.wav" is only an extension and counts as having none.
  const std::vector<PartCase> cases = {
      {"game1.wav", ".wav", "game1-2.wav", "game1.m3u"},
      {"my.dir/H.E.R.O..mp3", ".mp3", "my.dir/H.E.R.O.-2.mp3", "my.dir/H.E.R.O..m3u"},
      {"LOAD.FLAC", ".flac", "LOAD-2.FLAC", "LOAD.m3u"},
      {"load", ".wav", "load-2", "load.m3u"},
      {"load.wav.bak", ".wav", "load.wav.bak-2", "load.wav.bak.m3u"},
      {"out/.wav", ".wav", "out/.wav-2", "out/.wav.m3u"},
  };
  for (const PartCase& c : cases) {
    // Part 2 is used for every row, matching the second field.
    EXPECT_EQ(partName(c.output, 2, c.extension), c.second) << c.output;
    EXPECT_EQ(playlistName(c.output, c.extension), c.playlist) << c.output;
  }
}

}  // namespace
