// Expanding arguments into queue entries against a real scratch directory.
#include "cli/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

// Runs myGlob on a directory of look-alike names, one argument after another into a single queue,
// and reads the queue back as plain names.
class FindFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.bin", "b.bin", "B.bin", "c.a26", ".hidden.bin", "Frogger [b].bin",
                             "Frogger b.bin", "back\\slash.bin", "sub/d.bin", "sub/e.bin"}) {
      // The folder must exist before a file is written into it; for the second "sub/" name mkdir
      // merely fails, and its result is not looked at.
      if (std::string(name).rfind("sub/", 0) == 0) ::mkdir((dir / "sub").c_str(), 0755);
      dir.write(name, Bytes(2048, 0));
    }
    ::mkdir((dir / "folder.bin").c_str(), 0755);
    EXPECT_EQ(::symlink("a.bin", (dir / "link.bin").c_str()), 0);
    EXPECT_EQ(::symlink("gone.bin", (dir / "dangling.bin").c_str()), 0);
  }

  // The entries queued for the arguments, as names inside the directory,
  // and what was printed.
  std::vector<std::string> expand(const std::vector<std::string>& args) {
    std::ostringstream err;
    std::istringstream in;
    Console con{out, err, in};
    Queue q;
    // myGlob gets the count by reference and does not reset it, so each expansion starts it at 0
    // and leaves the total for the test to check.
    count = 0;
    for (const std::string& a : args) EXPECT_EQ(myGlob(a[0] == '+' ? a : dir / a, q, count, con), 0);
    std::vector<std::string> names;
    // The names are copied out because the queue, and the nodes it owns, go away when this
    // function returns.
    for (const qnode* n = q.get(); n; n = n->next.get()) {
      std::string name = n->fileName;
      if (name.rfind(dir.path() + "/", 0) == 0) name = name.substr(dir.path().size() + 1);
      names.push_back(name);
    }
    // The message for an unmatched name goes to the console's out, so err must stay empty even
    // then.
    EXPECT_EQ(err.str(), "");
    return names;
  }

  TempDir dir;
  std::ostringstream out;
  int count = 0;
};

using Names = std::vector<std::string>;

struct ExpandCase {
  Names args;
  Names entries;
};

// The count must equal the number of distinct entries: in the last case a.bin is given twice and
// matched once more by "?.bin", yet it counts once among four.
TEST_F(FindFiles, patterns_match_ordinary_files_in_byte_order) {
  const std::vector<ExpandCase> cases = {
      {{"*.bin"}, {"B.bin", "Frogger [b].bin", "Frogger b.bin", "a.bin", "b.bin", "back\\slash.bin", "link.bin"}},
      {{"?.bin"}, {"B.bin", "a.bin", "b.bin"}},
      {{"[ab].bin"}, {"a.bin", "b.bin"}},
      {{"*.BIN"}, {}},
      {{".*.bin"}, {".hidden.bin"}},
      {{"sub/*"}, {"sub/d.bin", "sub/e.bin"}},
      {{"*/d.bin"}, {"sub/d.bin"}},
      {{"a.bin"}, {"a.bin"}},
      {{"link.bin"}, {"link.bin"}},
      {{"Frogger [b].bin"}, {"Frogger [b].bin"}},  // the file, not "Frogger b.bin"
      {{"Frogger [b]*"}, {"Frogger b.bin"}},
      {{"back\\slash.bin"}, {"back\\slash.bin"}},
      {{"back\\*"}, {"back\\slash.bin"}},
      {{"a.bin", "*.a26", "?.bin", "a.bin"}, {"a.bin", "c.a26", "B.bin", "b.bin"}},
  };
  for (const ExpandCase& c : cases) {
    // Unlike the count, the output is not cleared by expand.
    out.str("");
    EXPECT_EQ(expand(c.args), c.entries) << c.args[0];
    EXPECT_EQ(count, static_cast<int>(c.entries.size())) << c.args[0];
  }
}

// The message repeats the argument as myGlob received it, directory included, and the call still
// returns 0, which expand checks.
TEST_F(FindFiles, nothing_matching_is_reported_and_skipped) {
  for (const char* name : {"folder.bin", "dangling.bin", "missing.bin", "*.rom", "sub"}) {
    out.str("");
    EXPECT_EQ(expand({name}), Names{}) << name;
    EXPECT_EQ(out.str(), "No files matching " + (dir / name) + " in current directory!\n");
  }
}

// The "*" inside a group is not expanded and missing.bin is not looked for, so nothing is printed;
// the repeated group is queued once.
TEST_F(FindFiles, plus_groups_are_queued_as_typed) {
  EXPECT_EQ(expand({"+x*.bin+missing.bin", "+x*.bin+missing.bin"}), Names{"+x*.bin+missing.bin"});
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
