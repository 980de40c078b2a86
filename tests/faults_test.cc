// Bad input and failing disks: the message, the status, and what is left
// on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sinks/encoder.h"
#include "support/e2e.h"

namespace {

// A 2K image with every page in use.
Bytes fullImage() {
  Bytes image = patternImage(2048, 7);
  image[0x7FC] = 0x00;
  image[0x7FD] = 0xF0;
  return image;
}

std::string notACartridge(const std::string& name, size_t size) {
  return "Skipping " + name + ": " + std::to_string(size) +
         " bytes is not a cartridge size (2048, 4096, 8192, 12288, 16384, 32768 or 65536 bytes, "
         "or a Supercharger image of 6144, 8448 or 32767 bytes)\n";
}

const std::string kBanner =
    "Converting 1 file for use with the Cuttle Cart:\n"
    "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
    "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";

// The encoders write through the output too, from inside their libraries.
TEST(Faults, full_disk_is_reported_not_hidden) {
  // Each run's message names the format it writes.
  std::vector<std::pair<std::string, std::string>> modes = {{"-k1", "WAV"}, {"-r", "raw"}};
  if (canEncode(AudioFormat::Flac)) modes.push_back({"--format=flac", "FLAC"});
  if (canEncode(AudioFormat::Mp3)) modes.push_back({"--format=mp3", "MP3"});
  for (const auto& [mode, kind] : modes) {
    TempDir dir;
    dir.write("g.bin", fullImage());
    RunResult r = runTonebin({"-d0", mode, "-o/dev/full", "g.bin"}, dir.path());
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.out, "") << mode;
    EXPECT_EQ(r.err, "ERROR: unable to write " + kind + " file /dev/full\n  No space left on device\n")
        << mode;
  }
}

TEST(Faults, missing_output_directory_creates_nothing) {
  TempDir dir;
  dir.write("g.bin", fullImage());
  RunResult r = runTonebin({"-d0", "-onowhere/g.wav", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: unable to create wavFile nowhere/g.wav\n  No such file or directory\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"});
}

TEST(Faults, directory_named_alone_is_refused_as_a_directory) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "d.bin").c_str(), 0755), 0);
  RunResult r = runTonebin({"-d0", "d.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: unable to open .bin file d.bin\n  Is a directory\n1 of 1 images skipped\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"d.bin"});
}

// A group with a member that cannot be read writes nothing, and a file of
// its output's name stays as it was.
TEST(Faults, unusable_member_of_a_group_leaves_the_output_untouched) {
  for (const char* member : {"d.bin", "gone.bin", "short.bin"}) {
    SCOPED_TRACE(member);
    TempDir dir;
    dir.write("g.bin", fullImage());
    dir.write("short.bin", Bytes(100, 1));
    ASSERT_EQ(::mkdir((dir / "d.bin").c_str(), 0755), 0);
    dir.write("g.wav", Bytes{'o', 'l', 'd'});
    Files before = snapshot(dir);
    RunResult r = runTonebin({"-d0", std::string("g.bin+") + member}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string why = std::string(member) == "short.bin" ? notACartridge("short.bin", 100)
                      : "ERROR: unable to open .bin file " + std::string(member) +
                            (std::string(member) == "d.bin" ? "\n  Is a directory\n"
                                                            : "\n  No such file or directory\n");
    EXPECT_EQ(r.err, why + "2 of 2 images skipped\n");
    expectKeptAndCreated(before, snapshot(dir), {}, member);
  }
}

// tonebin run as a user without the rights root has, in dir.
RunResult runAsNobody(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", TONEBIN_BINARY});
  return runProgram("/usr/bin/setpriv", args, dir.path());
}

// An image that may not be read, and a folder that may not be written:
// the system's reason on the line after the error.
TEST(Faults, unreadable_image_and_read_only_folder_say_why) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to drop privileges";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  dir.write("u.bin", fullImage());
  ASSERT_EQ(::chmod((dir / "u.bin").c_str(), 0), 0);
  dir.write("g.bin", fullImage());
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0555), 0);
  Files before = snapshot(dir);
  RunResult r = runAsNobody(dir, {"-d0", "u.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ERROR: unable to open .bin file u.bin\n  Permission denied\n1 of 1 images skipped\n");
  r = runAsNobody(dir, {"-d0", "-oro/g.wav", "g.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: unable to create wavFile ro/g.wav\n  Permission denied\n");
  expectKeptAndCreated(before, snapshot(dir), {}, "as nobody");
}

TEST(Faults, image_sizes_no_scheme_takes_are_skipped) {
  for (size_t size :
       {size_t{0}, size_t{100}, size_t{2047}, size_t{12228}, size_t{65537}, size_t{200000}}) {
    TempDir dir;
    dir.write("g.bin", patternImage(size));
    dir.write("h.bin", fullImage());
    RunResult r = runTonebin({"-d0", "g.bin", "h.bin"}, dir.path());
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_EQ(r.out, "") << size;
    EXPECT_EQ(r.err, notACartridge("g.bin", size) + "1 of 2 images skipped\n") << size;
    EXPECT_FALSE(dir.exists("g.wav")) << size;
    EXPECT_TRUE(dir.exists("h.wav")) << size;
  }
}

// A scheme named for another size ends the run when that image's turn
// comes: the entries before it are written, it and the rest are not, and
// no temporary file is left.
std::string banner(int files) {
  return "Converting " + std::to_string(files) + (files > 1 ? " files" : " file") +
         kBanner.substr(kBanner.find(" for use"));
}

// The fit of -b is checked when an entry is planned, with all its members:
// nothing of that entry is printed or written, the entries before it stay.
TEST(Faults, scheme_of_another_size_ends_the_run_before_its_entry) {
  const std::string kRefused = "Bankswitch scheme F8 is not legal for a 2K ROM\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    std::vector<std::string> files;  // besides the images
  };
  const std::vector<Case> cases = {
      {{"g.bin", "e.bin"}, banner(2), kRefused, {"g.wav"}},
      {{"e.bin", "g.bin", "z.bin"}, banner(3) + "e.bin -> e.wav\n", kRefused, {"e.wav", "g.wav"}},
      {{"-oeg.wav", "e.bin+g.bin"}, banner(1), kRefused, {"g.wav"}},
      {{"-oeg.wav", "g.bin+e.bin"}, banner(1), kRefused, {"g.wav"}},
      // An entry whose member cannot be used is skipped before the fit is
      // asked, and the run goes on to the entry that does not fit.
      {{"e.bin+bad.bin", "z.bin+g.bin"},
       banner(2) + "e.bin+bad.bin -> skipped\n",
       notACartridge("bad.bin", 100) + kRefused,
       {"g.wav"}},
      {{"-oeg.wav", "g.bin+missing.bin"},
       banner(1) + "g.bin+missing.bin -> skipped\n",
       "ERROR: unable to open .bin file missing.bin\n  No such file or directory\n2 of 2 images skipped\n",
       {"g.wav"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("e.bin", patternImage(8192, 3));
    dir.write("g.bin", fullImage());
    dir.write("z.bin", patternImage(8192, 4));
    dir.write("bad.bin", Bytes(100, 1));
    dir.write("g.wav", Bytes{'o', 'l', 'd'});
    std::vector<std::string> args = {"-d1", "-bF8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runTonebin(args, dir.path());
    std::string what = c.args.back();
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    std::vector<std::string> want = {"bad.bin", "e.bin", "g.bin", "z.bin"};
    want.insert(want.end(), c.files.begin(), c.files.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.list(), want) << what;
    EXPECT_TRUE(sameBytes(dir.read("g.wav"), Bytes{'o', 'l', 'd'})) << what;
  }
}

TEST(Faults, very_long_arguments_are_handled_whole) {
  TempDir dir;
  std::string longName(5000, 'n');
  RunResult missing = runTonebin({longName + ".bin"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "No files matching " + longName +
                             ".bin in current directory!\n1 of 1 images skipped\n");

  dir.write("g.bin", fullImage());
  RunResult longOut = runTonebin({"-d0", "-o" + longName, "g.bin"}, dir.path());
  EXPECT_EQ(longOut.status, 1);
  EXPECT_EQ(longOut.err, "ERROR: unable to create wavFile " + longName + "\n  File name too long\n");
}

TEST(Faults, error_on_standard_error_comes_after_what_was_printed_before_it) {
  TempDir dir;
  dir.write("g.bin", Bytes(100, 0));
  RunResult r =
      runProgram("/bin/sh", {"-c", std::string(TONEBIN_BINARY) + " -d1 g.bin 2>&1"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "g.bin -> skipped\n" + notACartridge("g.bin", 100) +
                       "1 of 1 images skipped\n");
}

}  // namespace

namespace {

// A folder in memory where there is one: each output's sync before its
// rename would otherwise time the disk, not the queue.
std::string memoryRoot() {
  struct stat st;
  bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
  return shm ? "/dev/shm" : "/tmp";
}

// A run over n entries whose outputs exist, each followed by a group with
// a member that names no file.
struct QueueRun {
  TempDir dir{memoryRoot()};
  std::vector<std::string> args = {"-d0", "-r", "-h0.1"};

  explicit QueueRun(int n) {
    Bytes image(2048, 0);
    for (int i = 0; i < n; ++i) {
      std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
      dir.write(a + ".bin", image);
      dir.write(a + ".wav", {});
      dir.write(b + ".bin", image);
      args.push_back(a + ".bin");
      args.push_back(b + ".bin+missing" + std::to_string(i) + ".bin");
    }
  }

  double seconds() {
    auto start = std::chrono::steady_clock::now();
    RunResult r = runTonebin(args, dir.path(), "y\n");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 200);
    return took.count();
  }
};

// Every output is checked against the names that named no file at the
// start: one lookup each, so four times the entries take about four times
// as long (a pass over all those names made it sixteen).  The two sizes
// take turns, so a busy machine slows both alike, and each keeps its best.
TEST(Faults, queueing_with_missing_members_takes_linear_time) {
  QueueRun few(400), many(1600);
  double small = 1e9, large = 1e9;
  for (int run = 0; run < 3; ++run) {
    small = std::min(small, few.seconds());
    large = std::min(large, many.seconds());
  }
  EXPECT_LT(large, 8 * small) << "400 entries " << small << " s, 1600 entries " << large << " s";
}

}  // namespace
