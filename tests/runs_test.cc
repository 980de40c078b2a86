// Runs inside one process (tests, fuzzing) must not leak state into each
// other: the stereo format, the blank pages a 64K image forces, the start
// address taken from an image, and the entries all start afresh.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "support/e2e.h"
#include "tonebin/run.h"

namespace {

struct InProcess {
  int status;
  std::string out;
};

InProcess run(std::vector<std::string> args) {
  args.insert(args.begin(), "tonebin");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  int status = tonebinMain(static_cast<int>(args.size()), argv.data(), con);
  return {status, out.str() + err.str()};
}

TEST(Runs, one_run_leaves_nothing_behind_for_the_next) {
  TempDir dir;
  Bytes mb = patternImage(65536, 3);
  std::fill(mb.begin() + 4096, mb.begin() + 8192, 0);  // blank pages the MB rule forces out
  dir.write("mb.bin", mb);
  Bytes small = patternImage(4096, 5);
  std::fill(small.begin(), small.begin() + 1024, 0xEA);  // blank pages, skipped normally
  dir.write("small.bin", small);

  // The second run alone, in a process of its own.
  RunResult fresh = runTonebin({"-d2", "-r", "-ofresh.raw", "small.bin"}, dir.path());
  ASSERT_EQ(fresh.status, 0) << fresh.out;

  // Stereo, the MB rule and the 64K image's start address, then a run
  // that should know nothing of them.
  std::string mbOut = dir / "mb.wav";
  InProcess first = run({"-d0", "-k2", "-o" + mbOut, dir / "mb.bin"});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out, "");
  InProcess second = run({"-d2", "-r", "-o" + (dir / "again.raw"), dir / "small.bin"});
  ASSERT_EQ(second.status, 0) << second.out;

  EXPECT_TRUE(sameBytes(dir.read("again.raw"), dir.read("fresh.raw")));
  // The image report names the file by the path it was given; the values
  // it shows must be those of a fresh run.
  auto report = [](const std::string& out) { return out.substr(out.find("  Bankswitch")); };
  EXPECT_EQ(report(second.out), report(fresh.out));
}

TEST(Runs, a_failed_run_leaves_nothing_behind_for_the_next) {
  TempDir dir;
  dir.write("g.bin", patternImage(2048, 9));
  InProcess failed = run({"-d0", "-k2", "-bF6", dir / "g.bin"});
  EXPECT_EQ(failed.status, 1);
  InProcess usage = run({});
  EXPECT_EQ(usage.status, 0);
  InProcess ok = run({"-d0", "-r", "-o" + (dir / "g.raw"), dir / "g.bin"});
  ASSERT_EQ(ok.status, 0) << ok.out;
  RunResult fresh = runTonebin({"-d0", "-r", "-ofresh.raw", "g.bin"}, dir.path());
  EXPECT_TRUE(sameBytes(dir.read("g.raw"), dir.read("fresh.raw")));
}

}  // namespace
