// Which names lead to one output file, and which links are followed.
#include "io/resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

TEST(Resolve, names_of_one_output_are_the_same_file_and_others_are_not) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  dir.write("o", {1});
  dir.write("p", {2});
  ::symlink("o", (dir / "to-o").c_str());
  ::symlink("new", (dir / "to-new").c_str());
  ::symlink("sub", (dir / "alias").c_str());
  ::link((dir / "o").c_str(), (dir / "hard").c_str());
  struct Pair {
    std::string a, b;
    bool same;
  };
  const std::vector<Pair> pairs = {
      {"o", "./o", true},
      {"o", "sub/../o", true},
      {"o", "to-o", true},
      {"new", "to-new", true},  // a link to a name not yet written
      {"sub/x", "alias/x", true},
      {"o", "p", false},
      {"new", "other-new", false},
      // A hard link is another name: replacing one leaves the other as it was.
      {"o", "hard", false},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(sameOutputFile(dir / p.a, dir / p.b), p.same) << p.a << " and " << p.b;
  EXPECT_TRUE(sameOutputFile("/dev/stdout", "/dev/fd/1"));
  // Names that lead nowhere are told apart by their spelling.
  EXPECT_TRUE(sameOutputFile("/no/such/dir/x", "/no/such/dir/x"));
  EXPECT_FALSE(sameOutputFile("/no/such/dir/x", "/no/such/dir/y"));
}

TEST(Resolve, links_stop_at_a_loop_and_at_a_name_of_a_descriptor) {
  TempDir dir;
  ::symlink("loop", (dir / "loop").c_str());
  ::symlink("/dev/stdout", (dir / "out").c_str());
  EXPECT_FALSE(followLinks(dir / "loop").followed);
  ResolvedName out = followLinks(dir / "out");
  EXPECT_TRUE(out.followed);
  EXPECT_EQ(out.path, "/dev/stdout");
  EXPECT_EQ(descriptorNamed("/proc/self/fd/12"), 12);
  EXPECT_EQ(descriptorNamed("/dev/fd/1x"), std::nullopt);
}

}  // namespace
