// Names, wildcards, standard output, replacing, the null device and what a
// build leaves out, as each system has them: one table, run against the
// programs under test (this build's, or a Windows build's under wine, see
// programSystem()), each case saying what it gives on POSIX and what on
// Windows.
//
// On both, the name part of an output is the file name without its
// extension.  On POSIX a backslash is a character of a name and a wildcard
// is the shell's (brackets too, case counting).  On Windows "\" and "/"
// both separate folders, a drive belongs to the folder, the program
// expands "*" and "?" itself without regard to case, and NUL is the null
// device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/load_model.h"

namespace {

using Args = std::vector<std::string>;

// A file's bytes, or nothing where any bytes do (an encoded file, whose
// bytes formats_test.cc checks).
using Content = std::optional<Bytes>;
// Files by name as the program's system spells it: on Windows a backslash
// in a name is a folder on the disk.  A name ending in "/" is a folder.
using Layout = std::map<std::string, Content>;

// What a run gives on one system: its streams, its status and the files it
// adds or changes.
struct Outcome {
  std::string out;
  std::string err;
  int status = 0;
  Layout written;
};

enum class Program { Tonebin, Tonecheck };

// A run in a scratch folder holding files, and what it gives on each
// system; windows is left out where it gives what it gives on POSIX.
struct Case {
  std::string what;
  Layout files;
  Program program;
  Args args;
  std::optional<Outcome> posix;
  std::optional<Outcome> windows;
  Args madeFirst = {};  // a tonebin run that makes the case's input first
  std::string input = "";
};

const std::optional<Outcome> kAsOnPosix = std::nullopt;
// --play on POSIX needs a sound server; play_test.cc checks it.
const std::optional<Outcome> kNotComparedHere = std::nullopt;

// Images whose bytes a text-mode stream would change: CR LF, a lone LF and
// the Ctrl-Z that ends a text-mode read.
Bytes image(uint8_t seed) {
  return planted(quietImage(2048, seed), 0x100, {0x0D, 0x0A, 0x1A, 0x0A});
}
model::Load loadOf(uint8_t seed) { return model::cartridgeLoad(image(seed), 0xCA); }
Bytes wav(uint8_t seed) { return model::wavFile({loadOf(seed)}); }
Bytes raw(uint8_t seed) { return model::rawFile({loadOf(seed)}); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string banner(int files) {
  return "Converting " + std::to_string(files) + (files > 1 ? " files" : " file") +
         " for use with the Cuttle Cart:\n"
         "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
         "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
}
std::string noMatch(const std::string& name) {
  return "No files matching " + name + " in current directory!\n1 of 1 images skipped\n";
}
std::string overwrites(const std::string& name) {
  return "ERROR: output file " + name + " would overwrite an input image\n";
}
std::string leftOut(const std::string& option) {
  return "ERROR: " + option +
         " is not in the Windows build of tonebin; write a WAV file and play or convert it with "
         "any audio program\n";
}

// tonecheck's report of tonebin's default file of image(1) checked against
// the image named.
std::string checked(const std::string& wavName, const std::string& against, bool matches) {
  return wavName +
         ": 8-bit mono WAV at 44100 Hz\n"
         "load 1 at 0:00.1, 0:04.0 long\n"
         "  zero bit 6.04 samples (5.98 to 6.05), one bit 9.96 samples (9.95 to 10.01), "
         "threshold 8.00, bits start on a rising edge\n"
         "  start address F800, control byte CA, 8 pages, multi-load byte 00, speed bytes 61 01\n"
         "  page&bank: 00 04 08 0C 10 14 18 1C\n"
         "  clean, margin 99 %\n"
         "signal: highest sample +0.977 (−0.2 dBFS), lowest −0.984 (−0.1 dBFS), midline offset "
         "−0.019\n"
         "length 0:04.6\n" +
         (matches ? against +
                        ": all 8 pages intact, in the Cuttle Cart's placement\n"
                        "OK: 1 load decoded cleanly, images matched\n"
                  : against +
                        ": 8 of 8 pages not intact in the Cuttle Cart's placement\n"
                        "  page 0 (page&bank 00) arrived with other data\n"
                        "  page 1 (page&bank 04) arrived with other data\n"
                        "  page 2 (page&bank 08) arrived with other data\n"
                        "  page 3 (page&bank 0C) arrived with other data\n"
                        "  page 4 (page&bank 10) arrived with other data\n"
                        "  and 3 more pages differ: is this the right image?\n"
                        "FAILED: 8 faults\n");
}

std::vector<Case> cases() {
  const Content a = image(1), b = image(2), c = image(3), folder = Bytes{};
  const Content old = bytes("an older file");
  return {
      // Folders and the name part
      {"one output is written beside its image",
       {{"roms\\game.bin", a}},
       Program::Tonebin,
       {"-d0", "roms\\game.bin"},
       Outcome{"", "", 0, {{"roms\\game.wav", wav(1)}}},
       kAsOnPosix},
      {"several outputs go to the current folder, named after the file alone",
       {{"roms\\game.bin", a}, {"other.bin", b}},
       Program::Tonebin,
       {"-d0", "roms\\game.bin", "other.bin"},
       Outcome{"", "", 0, {{"roms\\game.wav", wav(1)}, {"other.wav", wav(2)}}},
       Outcome{"", "", 0, {{"game.wav", wav(1)}, {"other.wav", wav(2)}}}},
      {"images in two folders that would write one file",
       {{"game.bin", a}, {"roms\\game.bin", b}},
       Program::Tonebin,
       {"-d0", "game.bin", "roms\\game.bin"},
       Outcome{"", "", 0, {{"game.wav", wav(1)}, {"roms\\game.wav", wav(2)}}},
       Outcome{"", "ERROR: game.bin and roms\\game.bin would both write game.wav\n", 1, {}}},
      {"a dot in a folder's name",
       {{"GAMES.V2\\PITFALL.BIN", a}},
       Program::Tonebin,
       {"-d0", "GAMES.V2\\PITFALL.BIN"},
       Outcome{"", "", 0, {{"GAMES.V2\\PITFALL.wav", wav(1)}}},
       Outcome{"", "", 0, {{"GAMES.V2\\PITFALL.wav", wav(1)}}}},
      {"a drive and a folder",
       {{"GAMES.V2\\PITFALL.BIN", a}},
       Program::Tonebin,
       {"%Z\\GAMES.V2\\PITFALL.BIN"},
       Outcome{"", noMatch("%Z\\GAMES.V2\\PITFALL.BIN"), 1, {}},
       Outcome{banner(1) + "%Z\\GAMES.V2\\PITFALL.BIN -> %Z\\GAMES.V2\\PITFALL.wav\n",
               "",
               0,
               {{"GAMES.V2\\PITFALL.wav", wav(1)}}}},
      {"two dots in the file's name",
       {{"Pitfall.v2.bin", a}},
       Program::Tonebin,
       {"-d0", "Pitfall.v2.bin"},
       Outcome{"", "", 0, {{"Pitfall.v2.wav", wav(1)}}},
       Outcome{"", "", 0, {{"Pitfall.v2.wav", wav(1)}}}},
      {"a UTF-8 name",
       {{"Pitfall – Ärger.bin", a}},
       Program::Tonebin,
       {"Pitfall – Ärger.bin"},
       Outcome{banner(1) + "Pitfall – Ärger.bin -> Pitfall – Ärger.wav\n",
               "",
               0,
               {{"Pitfall – Ärger.wav", wav(1)}}},
       kAsOnPosix},
      {"a name typed in another case",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "GAME.BIN"},
       Outcome{"", noMatch("GAME.BIN"), 1, {}},
       Outcome{"", "", 0, {{"GAME.wav", wav(1)}}}},

      // Wildcards
      {"a star matches ordinary files not beginning with a dot, brackets and all",
       {{"game.bin", a}, {"Frogger [!].bin", b}, {".hidden.bin", c}, {"dir.bin/", folder}},
       Program::Tonebin,
       {"*.bin"},
       Outcome{banner(2) + "Frogger [!].bin -> Frogger [!].wav\ngame.bin -> game.wav\n",
               "",
               0,
               {{"Frogger [!].wav", wav(2)}, {"game.wav", wav(1)}}},
       kAsOnPosix},
      {"a name with brackets is found as typed",
       {{"Frogger [!].bin", b}},
       Program::Tonebin,
       {"-d0", "Frogger [!].bin"},
       Outcome{"", "", 0, {{"Frogger [!].wav", wav(2)}}},
       kAsOnPosix},
      {"brackets choose characters on POSIX only",
       {{"a.bin", a}, {"b.bin", b}},
       Program::Tonebin,
       {"-d0", "[ab].bin"},
       Outcome{"", "", 0, {{"a.wav", wav(1)}, {"b.wav", wav(2)}}},
       Outcome{"", noMatch("[ab].bin"), 1, {}}},
      {"a star matches without regard to case on Windows",
       {{"game.bin", a}},
       Program::Tonebin,
       {"*.BIN"},
       Outcome{"", noMatch("*.BIN"), 1, {}},
       Outcome{banner(1) + "game.bin -> game.wav\n", "", 0, {{"game.wav", wav(1)}}}},
      {"a question mark matches one character without regard to case on Windows",
       {{"game.bin", a}, {"games.bin", b}},
       Program::Tonebin,
       {"-d0", "G?ME.bin"},
       Outcome{"", noMatch("G?ME.bin"), 1, {}},
       Outcome{"", "", 0, {{"game.wav", wav(1)}}}},
      {"a pattern beginning with a dot matches names beginning with one",
       {{".hidden.bin", a}, {"game.bin", b}},
       Program::Tonebin,
       {"-d0", ".h*"},
       Outcome{"", "", 0, {{".hidden.wav", wav(1)}}},
       kAsOnPosix},
      {"matches come in the byte-wise order of their UTF-8 names",
       {{"order/apple.bin", a}, {"order/Zork.bin", b}, {"order/Ärger.bin", c}},
       Program::Tonebin,
       {"order/*"},
       Outcome{banner(3) + "order/Zork.bin -> Zork.wav\norder/apple.bin -> apple.wav\n"
                           "order/Ärger.bin -> Ärger.wav\n",
               "",
               0,
               {{"Zork.wav", wav(2)}, {"apple.wav", wav(1)}, {"Ärger.wav", wav(3)}}},
       kAsOnPosix},
      {"a pattern in a folder named with a backslash",
       {{"order\\apple.bin", a}, {"order\\Zork.bin", b}},
       Program::Tonebin,
       {"-d0", "order\\*.bin"},
       Outcome{"", "", 0, {{"order\\Zork.wav", wav(2)}, {"order\\apple.wav", wav(1)}}},
       Outcome{"", "", 0, {{"Zork.wav", wav(2)}, {"apple.wav", wav(1)}}}},

      // Standard output and the null device
      {"the raw stream on standard output is its bytes alone",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-r", "--stdout", "game.bin"},
       Outcome{text(raw(1)), banner(1) + "game.bin -> standard output\n", 0, {}},
       kAsOnPosix},
      {"a WAV file on standard output is the file",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "-o-", "game.bin"},
       Outcome{text(wav(1)), "", 0, {}},
       kAsOnPosix},
      {"NUL is the null device on Windows",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "-oNUL", "game.bin"},
       Outcome{"", "", 0, {{"NUL", wav(1)}}},
       Outcome{"", "", 0, {}}},

      // Replacing, and telling files apart
      {"an existing output is replaced whole, no temporary left",
       {{"game.bin", a}, {"game.wav", old}},
       Program::Tonebin,
       {"-d0", "game.bin"},
       Outcome{"", "", 0, {{"game.wav", wav(1)}}},
       kAsOnPosix},
      {"existing outputs in an output folder are no input images",
       {{"game.bin", a}, {"other.bin", b}, {"out/game.wav", old}, {"out/other.wav", old}},
       Program::Tonebin,
       {"-oout", "game.bin", "other.bin"},
       Outcome{banner(2) + "game.bin -> out/game.wav\nother.bin -> out/other.wav\n",
               "",
               0,
               {{"out/game.wav", wav(1)}, {"out/other.wav", wav(2)}}},
       kAsOnPosix},
      {"an input named as the output is refused",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "-ogame.bin", "game.bin"},
       Outcome{"", overwrites("game.bin"), 1, {}},
       kAsOnPosix},
      {"an input named as the output in another case",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "-oGAME.BIN", "game.bin"},
       Outcome{"", "", 0, {{"GAME.BIN", wav(1)}}},
       Outcome{"", overwrites("GAME.BIN"), 1, {}}},
      {"an input named as the output through a backslash",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "-o.\\game.bin", "game.bin"},
       Outcome{"", "", 0, {{".\\game.bin", wav(1)}}},
       Outcome{"", overwrites(".\\game.bin"), 1, {}}},

      // What the Windows build leaves out
      {"--play on Windows",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "--play", "game.bin"},
       kNotComparedHere,
       Outcome{"", leftOut("--play"), 1, {}}},
      {"--format=flac on Windows",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "--format=flac", "game.bin"},
       Outcome{"", "", 0, {{"game.flac", std::nullopt}}},
       Outcome{"", leftOut("--format=flac"), 1, {}}},
      {"--format=mp3 on Windows",
       {{"game.bin", a}},
       Program::Tonebin,
       {"-d0", "--format=mp3", "game.bin"},
       Outcome{"", "", 0, {{"game.mp3", std::nullopt}}},
       Outcome{"", leftOut("--format=mp3"), 1, {}}},

      // tonecheck
      {"tonecheck accepts what tonebin wrote",
       {{"Pitfall – Ärger.bin", a}},
       Program::Tonecheck,
       {"Pitfall – Ärger.wav", "Pitfall – Ärger.bin"},
       Outcome{checked("Pitfall – Ärger.wav", "Pitfall – Ärger.bin", true), "", 0, {}},
       kAsOnPosix,
       {"-d0", "Pitfall – Ärger.bin"}},
      {"tonecheck fails another image",
       {{"game.bin", a}, {"other.bin", b}},
       Program::Tonecheck,
       {"game.wav", "other.bin"},
       Outcome{checked("game.wav", "other.bin", false), "", 1, {}},
       kAsOnPosix,
       {"-d0", "game.bin"}},
      {"tonecheck reads a WAV file from standard input",
       {{"game.bin", a}},
       Program::Tonecheck,
       {"-", "game.bin"},
       Outcome{checked("standard input", "game.bin", true), "", 0, {}},
       kAsOnPosix,
       {},
       text(wav(1))},
      {"tonecheck on a FLAC file",
       {{"take.flac", bytes(std::string("fLaC\0\0\0\"", 8))}},
       Program::Tonecheck,
       {"take.flac"},
       Outcome{"",
               "tonecheck: take.flac: it is not audio in a format tonecheck reads (WAV, FLAC, "
               "Ogg Vorbis, Opus, MP3, AIFF and the other formats of libsndfile; for a raw load "
               "stream use --raw)\n",
               2,
               {}},
       Outcome{
           "",
           "tonecheck: take.flac: it is not a WAV file; the Windows build of tonecheck reads WAV "
           "files and raw load streams (--raw) only, not FLAC, Ogg Vorbis, Opus, MP3 or AIFF: "
           "convert it to WAV first (ffmpeg -i FILE out.wav)\n",
           2,
           {}}},
  };
}

// The scratch folder as a Windows program names it: wine's drive Z: is
// the root of the Linux file system.
std::string windowsName(const std::string& path) {
  std::string name = "Z:" + path;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string expand(std::string s, const TempDir& dir) {
  const std::string drive = windowsName(dir.path());
  for (size_t at = s.find("%Z"); at != std::string::npos; at = s.find("%Z", at + drive.size()))
    s.replace(at, 2, drive);
  return s;
}

// Where a name of the table stands on the disk.
std::string onDisk(std::string name) {
  if (programSystem() == ProgramSystem::Windows) std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void lay(const TempDir& dir, const Layout& files) {
  for (const auto& [name, content] : files) {
    std::filesystem::path path = dir / onDisk(name);
    if (name.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    dir.write(onDisk(name), *content);
  }
}

RunResult run(Program program, const Args& args, const TempDir& dir, const std::string& input) {
  Args expanded;
  for (const std::string& a : args) expanded.push_back(expand(a, dir));
  if (program == Program::Tonebin) return runTonebin(expanded, dir.path(), input);
  return runProgram(TONECHECK_BINARY, expanded, dir.path(), input);
}

// Checks that the folder holds the files before held, but for those the
// run wrote, which hold what they should.
void expectWritten(const Files& got, Files want, const Layout& written) {
  std::set<std::string> anyBytes;
  for (const auto& [name, content] : written) {
    want[onDisk(name)] = content.value_or(Bytes{});
    if (!content) anyBytes.insert(onDisk(name));
  }
  EXPECT_EQ(names(got), names(want));
  for (const auto& [name, bytes] : got) {
    if (!want.count(name) || anyBytes.count(name)) continue;
    EXPECT_TRUE(sameBytes(bytes, want[name])) << name;
  }
}

TEST(PlatformNames, each_system_names_matches_and_writes_files_its_own_way) {
  const bool windows = programSystem() == ProgramSystem::Windows;
  for (const Case& c : cases()) {
    const std::optional<Outcome>& expected = windows && c.windows ? c.windows : c.posix;
    if (!expected) continue;
    SCOPED_TRACE(c.what + " " + testing::PrintToString(c.args));
    TempDir dir;
    lay(dir, c.files);
    if (!c.madeFirst.empty()) {
      RunResult made = runTonebin(c.madeFirst, dir.path());
      ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    Files before = snapshot(dir);
    RunResult r = run(c.program, c.args, dir, c.input);
    EXPECT_EQ(r.out, expand(expected->out, dir));
    EXPECT_EQ(r.err, expand(expected->err, dir));
    EXPECT_EQ(r.status, expected->status);
    expectWritten(snapshot(dir), before, expected->written);
  }
}

}  // namespace
