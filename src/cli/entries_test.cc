// Expanding name arguments into entries against a real scratch directory.
#include "cli/entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/search.h"
#include "support/e2e.h"

namespace {

using Names = std::vector<std::string>;

// gtest builds a new fixture object for each test, so every test starts from its own scratch tree
// and an empty err.
class Entries_ : public ::testing::Test {
 protected:
  // The folder sub has to exist before the loop writes sub/d.bin and sub/e.bin into it.
  void SetUp() override {
    ::mkdir((dir / "sub").c_str(), 0755);
    // The names come in telling pairs: b.bin and B.bin differ only in case, and "Frogger [b].bin"
    // read as a pattern would match "Frogger b.bin", so a mix-up of name and pattern shows in the
    // result.
    for (const char* name : {"a.bin", "b.bin", "B.bin", "c.a26", ".hidden.bin", "Frogger [b].bin",
                             "Frogger b.bin", "back\\slash.bin", "sub/d.bin", "sub/e.bin"})
      dir.write(name, Bytes(2048, 0));
    ::mkdir((dir / "folder.bin").c_str(), 0755);
    // A relative link target is resolved from the link's own folder, so this reaches the a.bin
    // beside it whatever the current directory is.
    EXPECT_EQ(::symlink("a.bin", (dir / "link.bin").c_str()), 0);
    // The link itself exists but its target does not, which makes it a name that must count as
    // unmatched.
    EXPECT_EQ(::symlink("gone.bin", (dir / "dangling.bin").c_str()), 0);
  }
  // The entries queued for the arguments, as names inside the directory.
  Entries expand(const Names& args) {
    Names inDir;
    // A "+" group goes in as typed, because expandNames queues it without looking for files; the
    // other names get the scratch directory in front.
    for (const std::string& a : args) inDir.push_back(a[0] == '+' ? a : dir / a);
    // Tests call expand several times on one fixture, so text left from the call before would
    // spoil the next check.
    err.str("");
    Entries e = expandNames(inDir, err);
    // Only a leading directory prefix is cut, so groups pass unchanged. The text in err keeps the
    // full path.
    for (Names* list : {&e.queued, &e.unmatched})
      for (std::string& name : *list)
        if (name.rfind(dir.path() + "/", 0) == 0) name = name.substr(dir.path().size() + 1);
    return e;
  }
  TempDir dir;
  std::ostringstream err;
};

struct ExpandCase {
  Names args;
  Names entries;
};

TEST_F(Entries_, patterns_match_ordinary_files_in_byte_order_each_once) {
  // In the row of four arguments, "?.bin" finds B.bin, a.bin and b.bin, but a.bin is already
  // queued, so only the other two are added.
  const std::vector<ExpandCase> cases = {
      {{"*.bin"},
       {"B.bin", "Frogger [b].bin", "Frogger b.bin", "a.bin", "b.bin", "back\\slash.bin",
        "link.bin"}},
      {{"?.bin"}, {"B.bin", "a.bin", "b.bin"}},
      {{"[ab].bin"}, {"a.bin", "b.bin"}},
      {{".*.bin"}, {".hidden.bin"}},
      {{"sub/*"}, {"sub/d.bin", "sub/e.bin"}},
      {{"*/d.bin"}, {"sub/d.bin"}},
      {{"a.bin"}, {"a.bin"}},
      {{"link.bin"}, {"link.bin"}},
      {{"Frogger [b].bin"}, {"Frogger [b].bin"}},  // the file, not "Frogger b.bin"
      {{"Frogger [b]*"}, {"Frogger b.bin"}},
      {{"back\\slash.bin"}, {"back\\slash.bin"}},
      {{"back\\*"}, {"back\\slash.bin"}},
      // equal names are queued once, in the order first met
      {{"a.bin", "*.a26", "?.bin", "a.bin"}, {"a.bin", "c.a26", "B.bin", "b.bin"}},
      {{"+x*.bin+missing.bin", "+x*.bin+missing.bin"}, {"+x*.bin+missing.bin"}},
  };
  for (const ExpandCase& c : cases) {
    Entries e = expand(c.args);
    EXPECT_EQ(e.queued, c.entries) << c.args[0];
    EXPECT_EQ(e.unmatched, Names{}) << c.args[0];
    EXPECT_EQ(err.str(), "") << c.args[0];
  }
}

// "*.BIN" finds nothing because case counts in a pattern. The a.bin after each bad name shows that
// expansion carries on past it.
TEST_F(Entries_, nothing_matching_is_reported_and_kept_apart) {
  for (const char* name : {"*.BIN", "dangling.bin", "missing.bin", "*.rom"}) {
    Entries e = expand({name, "a.bin"});
    EXPECT_EQ(e.queued, Names{"a.bin"}) << name;
    EXPECT_EQ(e.unmatched, Names{name});
    EXPECT_EQ(err.str(), "No files matching " + (dir / name) + " in current directory!\n");
  }
}

// A folder is queued as named, as a file is: reading it says why it is
// no image.
TEST_F(Entries_, a_folder_named_is_queued_as_named) {
  for (const char* name : {"folder.bin", "sub"}) {
    Entries e = expand({name, "a.bin"});
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(e.queued, (Names{name, "a.bin"})) << name;
    EXPECT_EQ(e.unmatched, Names{}) << name;
    EXPECT_EQ(err.str(), "") << name;
  }
}

// A link is judged by what it leads to: one to a.bin counts as a file, one to nothing does not.
TEST_F(Entries_, ordinary_files_and_links_to_them) {
  EXPECT_TRUE(isOrdinaryFile(dir / "a.bin"));
  EXPECT_TRUE(isOrdinaryFile(dir / "link.bin"));
  EXPECT_FALSE(isOrdinaryFile(dir / "dangling.bin"));
  EXPECT_FALSE(isOrdinaryFile(dir / "folder.bin"));
  EXPECT_FALSE(isOrdinaryFile(dir / "missing.bin"));
}

}  // namespace
