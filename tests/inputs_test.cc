// Input names end to end: wildcards, "+" groups, repeats, the question
// before many files and the output names, with the real binary in a
// scratch directory and every byte of its output compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/e2e.h"

namespace {

using Args = std::vector<std::string>;

// Four images at the top, two in sub/ (one named like a top one) with a
// link to a top image, a hidden image, two ROM names with brackets and
// spaces, a directory whose name looks like an image, and an empty
// directory for -o.
void layFixture(const TempDir& dir) {
  uint8_t seed = 1;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", ".h.bin"})
    dir.write(name, patternImage(2048, seed++));
  for (const char* sub : {"sub", "rom", "dir.bin", "out"}) ::mkdir((dir / sub).c_str(), 0755);
  dir.write("sub/s.bin", patternImage(2048, seed++));
  dir.write("sub/a.bin", patternImage(2048, seed++));
  dir.write("rom/Frogger [b].bin", patternImage(2048, seed++));
  dir.write("rom/Frogger b.bin", patternImage(2048, seed++));
  if (::symlink("../a.bin", (dir / "sub/link.bin").c_str()) != 0) ADD_FAILURE() << "symlink";
}

std::string question(int n) {
  return "Warning! " + std::to_string(n) + " .wav files will be created, Continue? (Y/N)";
}
std::string noMatch(const std::string& name) {
  return "No files matching " + name + " in current directory!\n";
}

struct Case {
  Args args;
  std::string in;
  std::string out;
  std::string err;
  int status;
  std::vector<std::string> created;
  std::string cwd = "";  // inside the scratch directory
};

TEST(InputList, names_patterns_and_groups_end_exactly) {
  const std::vector<std::string> all = {"a.wav", "b.wav", "c.wav", "d.wav"};
  const std::vector<std::string> five = {"a.wav", "b.wav", "c.wav", "d.wav", "s.wav"};
  const std::string open = "ERROR: unable to open .bin file ", none = "\n  No such file or directory";
  const std::vector<Case> cases = {
      {{"-d0", "a.bin", "a.bin"}, "", "", "", 0, {"a.wav"}},
      {{"-d0", "a.bin+b.bin"}, "", "", "", 0, {"a.wav"}},
      {{"-d0", "a+b.bin"}, "", "", open + "a" + none + "\n2 of 2 images skipped\n", 1, {}},
      {{"-d0", "*.bin"}, "", "", "", 0, all},
      {{"-d0", "[ab].bin"}, "", "", "", 0, {"a.wav", "b.wav"}},
      {{"-d0", "?.bin", "a.bin"}, "", "", "", 0, all},
      {{"A.BIN"}, "", "", noMatch("A.BIN") + "1 of 1 images skipped\n", 1, {}},
      {{"*h.bin"}, "", "", noMatch("*h.bin") + "1 of 1 images skipped\n", 1, {}},
      {{"-d0", ".h.bin"}, "", "", "", 0, {".h.wav"}},
      {{"-d0", ".*.bin"}, "", "", "", 0, {".h.wav"}},
      {{"-d0", "dir.bin"},
       "",
       "",
       open + "dir.bin\n  Is a directory\n1 of 1 images skipped\n",
       1,
       {}},
      {{"nothing*", "x.bin"},
       "",
       "",
       noMatch("nothing*") + noMatch("x.bin") + "2 of 2 images skipped\n",
       1,
       {}},
      {{"-d0", "nothing.bin", "a.bin"},
       "",
       "",
       noMatch("nothing.bin") + "1 of 2 images skipped\n",
       1,
       {"a.wav"}},
      {{"-d0", "x/*.bin", "a.bin+b.bin"},
       "",
       "",
       noMatch("x/*.bin") + "1 of 3 images skipped\n",
       1,
       {"a.wav"}},
      {{"-d0", "a.bin+nothing.bin"}, "", "", open + "nothing.bin" + none + "\n2 of 2 images skipped\n", 1, {}},
      {{"-d0", "+x*.bin"}, "", "", open + "x*.bin" + none + "\n1 of 1 images skipped\n", 1, {}},
      {{"-d0", "rom/Frogger [b].bin"}, "", "", "", 0, {"rom/Frogger [b].wav"}},
      {{"-d0", "rom/Frogger [b]*"}, "", "", "", 0, {"rom/Frogger b.wav"}},
      // one output: beside its image as typed; the name part ends at the
      // last dot of the file name that is not its first character
      {{"-d0", "sub/s.bin"}, "", "", "", 0, {"sub/s.wav"}},
      {{"-d0", "./a.bin"}, "", "", "", 0, {"a.wav"}},
      {{"-d0", "sub/../a.bin"}, "", "", "", 0, {"a.wav"}},
      {{"-d0", "dir.bin/../b.bin"}, "", "", "", 0, {"b.wav"}},
      {{"-d0", "../a.bin"}, "", "", "", 0, {"a.wav"}, "sub"},
      {{"-d0", "../sub/s.bin"}, "", "", "", 0, {"sub/s.wav"}, "rom"},
      {{"-d0", "-oload", "a.bin"}, "", "", "", 0, {"load"}},
      // several outputs: the current directory, or the -o directory
      {{"-d0", "sub/s.bin", "a.bin"}, "", "", "", 0, {"a.wav", "s.wav"}},
      {{"-d0", "sub/*.bin"}, "", "", "", 0, {"a.wav", "link.wav", "s.wav"}},
      {{"-d0", "-oout", "sub/s.bin", "a.bin"}, "", "", "", 0, {"out/a.wav", "out/s.wav"}},
      {{"-d0", "-oout/", "sub/s.bin", "a.bin"}, "", "", "", 0, {"out/a.wav", "out/s.wav"}},
      {{"-d0", "-oload", "a.bin", "b.bin"},
       "",
       "",
       "ERROR: unable to create wavFile load/a.wav\n  No such file or directory\n",
       1,
       {}},
      // two entries that would write one file stop the run before it starts
      {{"-d0", "a.bin", "sub/a.bin"},
       "",
       "",
       "ERROR: a.bin and sub/a.bin would both write a.wav\n",
       1,
       {}},
      {{"-d0", "a.bin+b.bin", "sub/a.bin"},
       "",
       "",
       "ERROR: a.bin+b.bin and sub/a.bin would both write a.wav\n",
       1,
       {}},
      {{"-d0", "*.bin", "sub/*.bin"},
       "y",
       "",
       "ERROR: a.bin and sub/a.bin would both write a.wav\n",
       1,
       {}},
      // four files go ahead, five ask first
      {{"-d0", "*.bin"}, "n", "", "", 0, all},
      {{"-d0", "*.bin", "sub/s.bin"}, "y", "", question(5), 0, five},
      {{"-d0", "*.bin", "sub/s.bin"}, "Y\n", "", question(5), 0, five},
      {{"-d0", "*.bin", "sub/s.bin"}, "n", "", question(5), 1, {}},
      {{"-d0", "*.bin", "sub/s.bin"}, "\n", "", question(5), 1, {}},
      {{"-d0", "*.bin", "sub/s.bin"}, "", "", question(5), 1, {}},
      {{"-d0", "-r", "*.bin", "sub/s.bin"}, "N", "", question(5), 1, {}},
      // the count is of the files written: --split's parts and playlist
      // for a group (none for an image alone), and the --cue sheet
      {{"-d0", "--split", "*.bin"}, "n", "", "", 0, all},
      {{"-d0", "--split", "a.bin+b.bin", "c.bin"},
       "n",
       "",
       "",
       0,
       {"a-1.wav", "a-2.wav", "a.m3u", "c.wav"}},
      {{"-d0", "--split", "a.bin+b.bin", "c.bin", "d.bin"}, "n", "", question(5), 1, {}},
      {{"-d0", "--split", "a.bin+b.bin", "c.bin", "d.bin"},
       "y",
       "",
       question(5),
       0,
       {"a-1.wav", "a-2.wav", "a.m3u", "c.wav", "d.wav"}},
      {{"-d0", "--split", "a.bin+b.bin+c.bin+d.bin"},
       "y",
       "",
       question(5),
       0,
       {"a-1.wav", "a-2.wav", "a-3.wav", "a-4.wav", "a.m3u"}},
      {{"-d0", "-k2", "--cue=cd.cue", "*.bin"}, "n", "", question(5), 1, {}},
      {{"-d0", "-k2", "--cue=cd.cue", "*.bin"},
       "y",
       "",
       question(5),
       0,
       {"a.wav", "b.wav", "c.wav", "d.wav", "cd.cue"}},
      {{"-d0", "-k2", "--cue=cd.cue", "a.bin", "b.bin", "c.bin"},
       "n",
       "",
       "",
       0,
       {"a.wav", "b.wav", "c.wav", "cd.cue"}},
      {{"-c1F", "*.bin", "sub/s.bin", "rom/*"},
       "x",
       "Control byte set to 1f\n",
       question(7),
       1,
       {}},
      {{"-d0", "a.bin", "a.bin+b.bin", "b.bin+a.bin", "c.bin", "d.bin"},
       "y",
       "",
       "ERROR: a.bin and a.bin+b.bin would both write a.wav\n",
       1,
       {}},
      {{"-d0", "a.bin", "b.bin+a.bin", "c.bin", "d.bin", "sub/s.bin", "a.bin"},
       "y",
       "",
       question(5),
       0,
       five},
  };
  for (const Case& c : cases) {
    TempDir dir;
    layFixture(dir);
    Files before = snapshot(dir);
    RunResult r = runTonebin(c.args, c.cwd.empty() ? dir.path() : dir / c.cwd, c.in);
    std::string what = testing::PrintToString(c.args) + " input \"" + c.in + "\"";
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
    expectKeptAndCreated(before, snapshot(dir), c.created, what);
  }
}

// Command lines that must give the same run (standard output with its
// entry lines in order, standard error, status, every file), or for
// same = false a different standard output.
struct Pair {
  Args args;
  Args other;
  bool same;
  std::string in = "";
};

TEST(InputList, expanded_patterns_run_like_the_names_typed_in_order) {
  const std::vector<Pair> pairs = {
      {{"*.bin"}, {"a.bin", "b.bin", "c.bin", "d.bin"}, true},
      {{"[b-d].bin", "a.bin"}, {"b.bin", "c.bin", "d.bin", "a.bin"}, true},
      {{"a.bin", "*.bin", "b.bin"}, {"a.bin", "b.bin", "c.bin", "d.bin"}, true},
      {{"b.bin", "a.bin"}, {"a.bin", "b.bin"}, false},
      {{"sub/*.bin"}, {"sub/a.bin", "sub/link.bin", "sub/s.bin"}, true},
      {{"rom/Frogger [b]*"}, {"rom/Frogger b.bin"}, true},
      {{"*.bin", "sub/s.bin"}, {"a.bin", "b.bin", "c.bin", "d.bin", "sub/s.bin"}, true, "y"},
      {{"-d0", "+a.bin+b.bin"}, {"-d0", "a.bin+b.bin"}, true},
      {{"-d0", "++a.bin+b.bin"}, {"-d0", "a.bin+b.bin"}, true},
      {{"-d0", "sub/a.bin"}, {"-d0", "-osub/a.wav", "sub/a.bin"}, true},
      {{"-d0", "-oout", "a.bin", "b.bin"}, {"-d0", "-oout/", "a.bin", "b.bin"}, true},
  };
  for (const Pair& p : pairs) {
    TempDir a, b;
    layFixture(a);
    layFixture(b);
    RunResult ra = runTonebin(p.args, a.path(), p.in);
    RunResult rb = runTonebin(p.other, b.path(), p.in);
    std::string what = testing::PrintToString(p.args) + " vs " + testing::PrintToString(p.other);
    EXPECT_EQ(ra.status, 0) << what << ": " << ra.out << ra.err;
    if (!p.same) {
      EXPECT_NE(ra.out, rb.out) << what;
      continue;
    }
    EXPECT_EQ(ra.out, rb.out) << what;
    EXPECT_EQ(ra.err, rb.err) << what;
    EXPECT_EQ(ra.status, rb.status) << what;
    Files fa = snapshot(a), fb = snapshot(b);
    EXPECT_EQ(names(fa), names(fb)) << what;
    for (const auto& [name, bytes] : fa)
      EXPECT_TRUE(sameBytes(fb[name], bytes))
          << what << ": " << name << " differs: " << hex(bytes) << " vs " << hex(fb[name]);
  }
}

// A name that holds terminal controls (a title change, a screen clear)
// reaches the console as hex; the files keep their names.
TEST(InputList, control_characters_in_names_are_shown_escaped) {
  TempDir dir;
  const std::string name = "\x1b]0;owned\x07\x1b[2J.bin";
  dir.write(name, quietImage(2048, 3));
  RunResult r = runTonebin({"-d1", name, "gone\x1b[H.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\\x1B]0;owned\\x07\\x1B[2J.bin -> \\x1B]0;owned\\x07\\x1B[2J.wav"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "No files matching gone\\x1B[H.bin in current directory!\n"
                   "1 of 2 images skipped\n")
      << r.err;
  EXPECT_TRUE(dir.exists("\x1b]0;owned\x07\x1b[2J.wav"));
}

}  // namespace
