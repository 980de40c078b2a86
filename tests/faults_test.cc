// Bad input and failing disks: the message, the status, and what is left
// on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli/options.h"
#include "support/e2e.h"

namespace {

// A 2K image with every page in use.
Bytes fullImage() {
  Bytes image = patternImage(2048, 7);
  image[0x7FC] = 0x00;
  image[0x7FD] = 0xF0;
  return image;
}

const std::string kSizeError =
    "ERROR!  Source .bin file must be 2048, 4096, 6144, 8192, 8448, 12228, 16384, 32768, or "
    "65536 bytes\n";

TEST(Faults, full_disk_is_reported_not_hidden) {
  for (const char* mode : {"-k1", "-r"}) {
    TempDir dir;
    dir.write("g.bin", fullImage());
    RunResult r = runTonebin({"-d0", mode, "-o/dev/full", "g.bin"}, dir.path());
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.out, "ERROR: unable to write wavFile /dev/full\n") << mode;
    EXPECT_EQ(r.err, "") << mode;
  }
}

TEST(Faults, missing_output_directory_creates_nothing) {
  TempDir dir;
  dir.write("g.bin", fullImage());
  RunResult r = runTonebin({"-d0", "-onowhere/g.wav", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR: unable to create wavFile nowhere/g.wav\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"});
}

TEST(Faults, directory_named_alone_matches_no_file) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "d.bin").c_str(), 0755), 0);
  RunResult r = runTonebin({"d.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("No files matching d.bin in current directory!\n") + usageText);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"d.bin"});
}

TEST(Faults, directory_inside_a_group_stops_the_run_and_keeps_the_first_load) {
  TempDir dir;
  dir.write("g.bin", fullImage());
  ASSERT_EQ(::mkdir((dir / "d.bin").c_str(), 0755), 0);
  RunResult r = runTonebin({"-d0", "g.bin+d.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR: unable to open .bin file d.bin\n");
  Bytes wav = dir.read("g.wav");
  // Header, clearing tone, the whole first load and the tone after it,
  // with the size fields never patched.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 4), 0x80808080u);
  EXPECT_EQ(le32(wav, 40), 0u);
}

TEST(Faults, missing_second_member_of_a_group_keeps_the_first_load_unpatched) {
  TempDir dir;
  dir.write("g.bin", fullImage());
  RunResult raw = runTonebin({"-d0", "-r", "-ofirst.raw", "g.bin"}, dir.path());
  ASSERT_EQ(raw.status, 0);
  RunResult r = runTonebin({"-d0", "-r", "g.bin+gone.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR: unable to open .bin file gone.bin\n");
  // The raw file of the lone image ends with the closing tone (343 bytes of
  // 0x55); the cut group ends with the inter-load tone (1377 bytes) instead.
  Bytes whole = dir.read("first.raw");
  Bytes cut = dir.read("g.wav");
  ASSERT_EQ(cut.size(), whole.size() - 343 + 1377);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end() - 343, cut.begin()));
  EXPECT_TRUE(std::all_of(cut.end() - 1377, cut.end(), [](uint8_t b) { return b == 0x55; }));
}

TEST(Faults, unreadable_image_is_reported) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to drop privileges";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  dir.write("u.bin", fullImage());
  ASSERT_EQ(::chmod((dir / "u.bin").c_str(), 0), 0);
  RunResult r = runProgram("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", TONEBIN_BINARY,
                            "-d0", "u.bin"},
                           dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ERROR: unable to open .bin file u.bin\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"u.bin"});
}

TEST(Faults, image_sizes_no_scheme_takes) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{12228}, size_t{65537}, size_t{200000}}) {
    TempDir dir;
    dir.write("g.bin", patternImage(size));
    RunResult r = runTonebin({"-d0", "g.bin"}, dir.path());
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_EQ(r.out, "") << size;
    EXPECT_EQ(r.err, kSizeError) << size;
    // The output was created before the image's size was judged; it holds
    // the WAV header and the first tones, unpatched.
    Bytes wav = dir.read("g.wav");
    ASSERT_GE(wav.size(), 44u) << size;
    EXPECT_EQ(le32(wav, 4), 0x80808080u) << size;
  }
}

TEST(Faults, very_long_arguments_are_handled_whole) {
  TempDir dir;
  std::string longName(5000, 'n');
  RunResult missing = runTonebin({longName + ".bin"}, dir.path());
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out.substr(0, 18), "No files matching ");
  EXPECT_NE(missing.out.find(longName + ".bin in current directory!\n"), std::string::npos);

  dir.write("g.bin", fullImage());
  RunResult longOut = runTonebin({"-d0", "-o" + longName, "g.bin"}, dir.path());
  EXPECT_EQ(longOut.status, 1);
  EXPECT_EQ(longOut.out, "ERROR: unable to create wavFile " + longName + "\n");
}

}  // namespace

namespace {

TEST(Faults, error_on_standard_error_comes_after_what_was_printed_before_it) {
  TempDir dir;
  dir.write("g.bin", Bytes(100, 0));
  RunResult r = runProgram("/bin/sh", {"-c", std::string(TONEBIN_BINARY) + " -d1 g.bin 2>&1"},
                           dir.path());
  EXPECT_EQ(r.status, 1);
  const std::string entry = "g.bin -> g.wav";
  ASSERT_NE(r.out.find(entry), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find(entry)), entry + kSizeError);
}

}  // namespace
