// What a run leaves behind when things go wrong: outputs replaced whole or
// not at all, standard streams that are closed or broken, signals half-way,
// skipped images that do not stop the run, and a count that tells the truth.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/fault.h"

namespace {

using fault::runWithSetup;

// The tail of a skip message, without the "Skipping NAME: N" part: a case puts its own name and
// size in front, so "Skipping short.bin: 100" + kCartSizes gives the complete line. It starts with
// the space after the number and ends with the newline, so that a second message can be appended
// directly.
const std::string kCartSizes =
    " bytes is not a cartridge size (2048, 4096, 8192, 12288, 16384, 32768 or 65536 bytes, or a "
    "Supercharger image of 6144, 8448 or 32767 bytes)\n";
// Same shape as kCartSizes, for runs with -ts. The size 8192 is missing here although kCartSizes
// has it, which is why f8.bin is skipped under -ts and nowhere else in the skip table.
const std::string kSuperchargerSizes =
    " bytes does not fit the Supercharger (2048 or 4096 bytes, or a Supercharger image of 6144, "
    "8448 or 32767 bytes)\n";

// The number is that of the queued entries, not of the images: "g.bin+short.bin+missing.bin" with
// "h.bin" is banner(2) although four images are named. Skipped entries still count, names that
// matched nothing do not. The text is compared byte for byte, so a change to the program's banner
// has to be repeated here.
std::string banner(int files) {
  return "Converting " + std::to_string(files) + (files > 1 ? " files" : " file") +
         " for use with the Cuttle Cart:\n"
         "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
         "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n";
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one is found at every
// position, and with a non-empty replacement the loop would grow the string without end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What tonebin writes for args in a clean directory holding the image as
// name: the reference that every unusual target must receive too.
Bytes referenceOutput(const Bytes& image, const std::string& name,
                      const std::vector<std::string>& options = {"-d0"}) {
  // The conversion runs in a folder of its own, so the reference cannot disturb the listings and
  // snapshots that a test takes of its working folder. The output is called ref.out, and the
  // default name derived from the image plays no part.
  TempDir dir;
  dir.write(name, image);
  std::vector<std::string> args = options;
  args.push_back("-oref.out");
  args.push_back(name);
  RunResult r = runTonebin(args, dir.path());
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns Bytes. After a failed run the test therefore goes on with whatever was read;
  // tests for which that matters check the size of the reference themselves.
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.read("ref.out");
}

// Finds names that start with a dot and have ".wav." further on, in subfolders too. ".g.wav.x" is
// found, while "g.wav" and ".g.wav" are not. The match is wider than the program's own naming, so
// a look-alike such as ".m0.wav.20240101.backup" is returned as well. A file that has no name yet
// cannot appear, and the order is that of the directory walk, which is unspecified.
std::vector<std::string> temporaries(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(".wav.") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Failures keep what was there.

struct FailureCase {
  // Names the row in the failure messages. The rows share their assertions, so this text is what
  // tells a reader which one failed.
  std::string what;
  std::vector<std::string> args;
  std::function<void(const TempDir&)> prepare;  // beyond g.bin and an old g.wav
  // Conditions that belong to the program alone, such as a size limit or a closed descriptor. They
  // are passed to runWithSetup instead of being set in the loop, where they would stay in force
  // for the test process and the rows that follow.
  std::function<void()> childSetup;
  // The whole of standard error, compared exactly. An additional line, for example a count of
  // skipped images after a fatal error, fails the row.
  std::string err;
  std::vector<std::string> created;  // besides the files prepared
};

// Lowers the soft and the hard limit together. By default a write beyond the limit raises SIGXFSZ,
// which ends the process; the rows expect status 1 and "File too large" instead, so the program
// has to survive the signal and report the failed write.
void limitFileSize(rlim_t bytes) {
  rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A row passes if the run ends with status 1, prints exactly the expected error and nothing on
// standard output, leaves the files that were there as they were, adds just the names in "created"
// and leaves no temporary. To add a failure, add a row; the loop at the end has no special cases.
TEST(OutputReplacement, every_kind_of_failure_keeps_the_old_file_and_leaves_no_temporary) {
  const Bytes kOld = toBytes("old content of g.wav");
  const std::vector<FailureCase> cases = {
      {"write over the file-size limit",
       {"-d0", "g.bin"},
       nullptr,
       [] { limitFileSize(64 * 1024); },
       "ERROR: unable to write WAV file g.wav\n  File too large\n",
       {}},
      {"write over the file-size limit in -r",
       {"-d0", "-r", "g.bin"},
       nullptr,
       [] { limitFileSize(2 * 1024); },
       "ERROR: unable to write raw file g.wav\n  File too large\n",
       {}},
      {"write over the file-size limit through -o",
       {"-d0", "-okeep/g.wav", "g.bin"},
       [](const TempDir& d) {
         // The old file stands in keep here, so the row shows that a target away from the current
         // folder is preserved as well. The g.wav beside g.bin is not the target and must stay
         // unchanged too.
         std::filesystem::create_directory(d / "keep");
         d.write("keep/g.wav", toBytes("old keep/g.wav"));
       },
       [] { limitFileSize(64 * 1024); },
       "ERROR: unable to write WAV file keep/g.wav\n  File too large\n",
       {}},
      {"later entry names a scheme its size cannot take",
       {"-d0", "-bF8", "big.bin", "g.bin"},
       [](const TempDir& d) { d.write("big.bin", quietImage(8192, 3)); },
       nullptr,
       "Bankswitch scheme F8 is not legal for a 2K ROM\n",
       {"big.wav"}},
      {"output is the input",
       {"-d0", "-og.bin", "g.bin"},
       nullptr,
       nullptr,
       "ERROR: output file g.bin would overwrite an input image\n",
       {}},
      {"output is a hard link of the input",
       {"-d0", "-oalias.bin", "g.bin"},
       [](const TempDir& d) { ::link((d / "g.bin").c_str(), (d / "alias.bin").c_str()); },
       nullptr,
       "ERROR: output file alias.bin would overwrite an input image\n",
       {}},
      {"output is a symbolic link to the second member",
       {"-d0", "-olink.wav", "g.bin+h.bin"},
       [](const TempDir& d) {
         // The link leads to the second member of the group, not to the first. A check that
         // compared the output with the first image alone would let this row through and overwrite
         // h.bin.
         d.write("h.bin", quietImage(2048, 9));
         ::symlink("h.bin", (d / "link.wav").c_str());
       },
       nullptr,
       "ERROR: output file link.wav would overwrite an input image\n",
       {}},
      {"path under a regular file",
       {"-d0", "-og.bin/x.wav", "g.bin"},
       nullptr,
       nullptr,
       "ERROR: unable to create wavFile g.bin/x.wav\n  Not a directory\n",
       {}},
      {"target is a directory",
       {"-d0", "-osub", "g.bin"},
       [](const TempDir& d) { std::filesystem::create_directory(d / "sub"); },
       nullptr,
       "ERROR: unable to create wavFile sub\n  Is a directory\n",
       {}},
      {"no temporary can be made in the directory",
       {"-d0", "-o/proc/g.wav", "g.bin"},
       nullptr,
       nullptr,
       "ERROR: unable to create wavFile /proc/g.wav\n  No such file or directory\n",
       {}},
      {"missing directory",
       {"-d0", "-onowhere/g.wav", "g.bin"},
       nullptr,
       nullptr,
       "ERROR: unable to create wavFile nowhere/g.wav\n  No such file or directory\n",
       {}},
      {"name of a closed descriptor",
       {"-d0", "-o/dev/fd/9", "g.bin"},
       nullptr,
       [] { ::close(9); },
       "ERROR: unable to create wavFile /dev/fd/9\n  Bad file descriptor\n",
       {}},
      {"two entries would write one file",
       {"-d0", "g.bin", "./g.bin"},
       nullptr,
       nullptr,
       "ERROR: g.bin and ./g.bin would both write g.wav\n",
       {}},
      {"a skip before a fatal error prints no count",
       {"-d0", "-bF8", "short.bin", "g.bin"},
       [](const TempDir& d) { d.write("short.bin", Bytes(100, 1)); },
       nullptr,
       "Skipping short.bin: 100" + kCartSizes + "Bankswitch scheme F8 is not legal for a 2K ROM\n",
       {}},
      {"an image named like the output",
       {"-d0", "g.wav"},
       [](const TempDir& d) { d.write("g.wav", quietImage(2048, 3)); },
       nullptr,
       "ERROR: output file g.wav would overwrite an input image\n",
       {}},
      {"an earlier output over a later entry's image",
       {"-d0", "x.bin", "g.bin+x.wav"},
       [](const TempDir& d) {
         // The first entry's default output is x.wav, which the second entry reads as a member. If
         // outputs were compared with their own entry's images only, converting x.bin would
         // replace x.wav before the second entry got to read it.
         d.write("x.bin", quietImage(2048, 3));
         d.write("x.wav", quietImage(2048, 4));
       },
       nullptr,
       "ERROR: output file x.wav would overwrite an input image\n",
       {}},
      {"an earlier output under a later entry's missing member, through a link",
       {"-d0", "-oout", "y.bin", "z.bin+out/g.wav"},
       [](const TempDir& d) {
         // out/y.wav is a link whose text is taken from its own folder, so it leads to out/g.wav,
         // a file that does not exist. The later entry names just that file as a member. The
         // refusal therefore cannot rest on comparing existing files: the path has to be resolved
         // even though nothing is at its end.
         std::filesystem::create_directory(d / "out");
         d.write("y.bin", quietImage(2048, 5));
         d.write("z.bin", quietImage(2048, 6));
         ::symlink("g.wav", (d / "out/y.wav").c_str());
       },
       nullptr,
       "ERROR: output file out/y.wav would overwrite an input image\n",
       {}},
      {"five outputs and the prompt declined by end of input",
       {"-d0", "g.bin", "b.bin", "c.bin", "d.bin", "e.bin"},
       [](const TempDir& d) {
         // Together with g.bin these make five outputs, enough for the confirmation prompt. No
         // answer is supplied, and the end of input has to count as a refusal. The prompt appears
         // on standard error although the run is at -d0, and has no newline at its end.
         for (const char* n : {"b.bin", "c.bin", "d.bin", "e.bin"}) d.write(n, quietImage(2048, 4));
       },
       nullptr,
       "Warning! 5 .wav files will be created, Continue? (Y/N)",
       {}},
  };
  // A fresh folder for each row, so nothing an earlier row wrote can hide a failure in a later
  // one.
  for (const FailureCase& c : cases) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 2));
    dir.write("g.wav", kOld);
    // Runs after the common files are written, so a row may overwrite them: "an image named like
    // the output" turns g.wav from old text into a real image. It also has to come before the
    // snapshot, or the row's own files would be taken for files the program created.
    if (c.prepare) c.prepare(dir);
    Files before = snapshot(dir);
    RunResult r = runWithSetup(c.args, dir.path(), c.childSetup);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // Replacement works file by file, not for the run as a whole. In the F8 row big.bin is
    // converted before g.bin turns out to be illegal, so big.wav stays and is listed in "created".
    expectKeptAndCreated(before, snapshot(dir), c.created, c.what);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << c.what;
  }
}

// Skipped for root because the kernel lets root write a file whatever its permission bits say, so
// the refusal expected below would not come about.
TEST(OutputReplacement, unwritable_existing_file_is_refused_and_untouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 2));
  // Putting a new file in place by rename needs write permission on the folder, not on the file
  // being replaced. A read-only g.wav would therefore be replaced without complaint if the program
  // did not ask about the target itself. The test fixes that a read-only file is respected.
  dir.write("g.wav", toBytes("read-only"));
  ::chmod((dir / "g.wav").c_str(), 0444);
  Files before = snapshot(dir);
  RunResult r = runTonebin({"-d0", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: unable to create wavFile g.wav\n  Permission denied\n");
  expectKeptAndCreated(before, snapshot(dir), {}, "read-only target");
}

// A run held half-way by a console pipe nobody reads: at -d3 a group of
// 64K images prints far more page lines than a pipe holds, so it cannot
// end on its own.  Its temporary exists by the time this returns.
// Whether a process holds a file of the folder open: its output, named or
// not yet.
bool writesInto(pid_t pid, const TempDir& dir) {
  // The process may end while its descriptors are being listed. The error_code overloads turn a
  // folder that cannot be opened, or a link that is already gone, into an ordinary "no" instead of
  // an exception that would end the test.
  std::error_code ec;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    // For an open file the link reads as its path, and for a file without a name Linux still gives
    // a path inside its folder, so both kinds of temporary are recognised. The slash appended to
    // the folder's path keeps "/tmp/ab" from matching a file in "/tmp/abc". A file of the folder
    // opened for reading counts as well.
    std::filesystem::path target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(dir.path() + "/", 0) == 0) return true;
  }
  return false;
}

// Starts the program in its constructor and returns once the run is stuck on a full pipe, or when
// the wait has run out. A test then checks pid and held, sends its signal, and must call finish,
// which closes the pipe and collects the process; there is no destructor that would do so.
struct HeldRun {
  // Stays -1 if the pipe could not be made. Tests must assert that it is positive before calling
  // kill, because kill with -1 sends the signal to every process the caller may signal.
  pid_t pid = -1;
  int console = -1;  // the reading end of its standard output
  // False after the constructor means that the run was not seen blocked with a file of the folder
  // open. A signal sent then might arrive before the output was opened, and the test would prove
  // nothing about temporaries.
  bool held = false;

  HeldRun(const TempDir& dir, const std::string& group, const std::function<void()>& setup) {
    int out[2];
    if (::pipe(out) != 0) return;
    // In the child, standard output becomes the pipe and the other two streams go to /dev/null.
    // Both original pipe descriptors are then closed. The reading end matters: if the child kept a
    // copy, its writes would go on waiting for a reader after the test had closed its own end,
    // instead of failing.
    pid = startProgram(TONEBIN_BINARY, {"-d3", group}, dir.path(), [&] {
      ::dup2(out[1], 1);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 2);
      ::close(out[0]);
      ::close(out[1]);
      // Several of the signals used dump a core by default. With a limit of zero no core file is
      // written; one in the working folder would be reported by the snapshot comparison as a file
      // the run had left behind.
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      // The caller's part runs last in the child, so the signal dispositions it sets are the ones
      // the program starts with.
      setup();
    });
    ::close(out[1]);
    // The parent has just closed its copy of the writing end. That leaves the program as the only
    // writer, and the end of the program is what makes the reading loop in finish see the end of
    // the data.
    console = out[0];
    // (A pipe holds 64 KiB in 4 KiB pages; partly filled pages leave it
    // blocked somewhat short of that.)
    int last = -1;
    // At most 1000 rounds of 10 ms, so about ten seconds before the constructor gives up and
    // leaves held false.
    for (int i = 0; i < 1000 && !held; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int queued = 0;
      ::ioctl(console, FIONREAD, &queued);
      // Three signs are needed together: at least half of the pipe's 64 KiB is queued, the amount
      // has not changed since the round before, and a file of the folder is open. With 61440 bytes
      // in two successive rounds the run counts as blocked. The starting value of -1 for last
      // means that a single reading cannot be enough.
      held = queued >= 32768 && queued == last && writesInto(pid, dir);
      last = queued;
    }
  }
  // Reads the console to its end, then waits: the exit status, or 128 +
  // the signal.
  int finish(bool drain) {
    // Draining is for a run that is meant to go on to its end, because it stays blocked until
    // somebody reads. Without draining the data is left unread, which suits a run that a signal is
    // supposed to have ended.
    char buf[65536];
    while (drain && ::read(console, buf, sizeof buf) > 0) {
    }
    ::close(console);
    // The wait comes after the console is closed. If the signal did not end the run, its blocked
    // write now fails and the run can finish, so a broken expectation shows as a wrong status and
    // not as a test that hangs.
    return waitForProgram(pid);
  }
};

// Writes m0.bin to m7.bin, 65536 bytes each with a different pattern, and returns
// "m0.bin+m1.bin+...+m7.bin". The output is named after the first member, so the tests look for
// m0.wav and for temporaries derived from that name.
std::string groupOfEight(const TempDir& dir) {
  std::string group;
  for (int i = 0; i < 8; ++i) {
    std::string name = "m" + std::to_string(i) + ".bin";
    dir.write(name, patternImage(65536, static_cast<uint8_t>(10 + i)));
    group += (i ? "+" : "") + name;
  }
  return group;
}

// Every signal whose default ends the process, those that dump a core too.
const std::vector<int> kEndingSignals = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,  SIGVTALRM, SIGPROF,
    SIGXCPU, SIGABRT, SIGBUS,  SIGSEGV, SIGFPE,  SIGILL,  SIGSYS,   SIGTRAP,   SIGSTKFLT};

// A signal that arrives while the output is being written removes the
// temporary and ends the process by that signal.
TEST(OutputReplacement, signal_half_way_removes_the_temporary_and_ends_by_that_signal) {
  // SIGKILL is not in the list because a process cannot catch it and so cannot remove anything; it
  // has a test of its own further down. The folder and the eight images are made anew for each
  // signal, so a temporary left by one signal is not blamed on the next.
  for (int sig : kEndingSignals) {
    TempDir dir;
    std::string group = groupOfEight(dir);
    // An old output is present, so the comparison covers both halves of the promise: the new file
    // is gone and the old m0.wav still has its bytes.
    const Bytes kOld = toBytes("old m0.wav");
    dir.write("m0.wav", kOld);
    Files before = snapshot(dir);
    // An ignored signal stays ignored across exec, and the program is expected to respect that, as
    // the next test shows. If the tests were started under nohup, for instance, SIGHUP would have
    // no effect on the run. Resetting the signals to their defaults makes the result independent
    // of how the tests were started.
    HeldRun run(dir, group, [] {
      for (int s : kEndingSignals) ::signal(s, SIG_DFL);
    });
    ASSERT_GT(run.pid, 0);
    EXPECT_TRUE(run.held) << "signal " << sig << ": the run was never held with its output open";
    ::kill(run.pid, sig);
    // The status is 128 plus the signal's number, so SIGTERM, number 15, must give 143. An
    // ordinary exit with status 1 after cleaning up would not be enough: a shell or script that
    // started the program has to see that a signal ended it.
    EXPECT_EQ(run.finish(false), 128 + sig) << "signal " << sig;
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << "signal " << sig;
    expectKeptAndCreated(before, snapshot(dir), {}, "signal " + std::to_string(sig));
  }
}

// A signal ignored when the run starts (nohup's SIGHUP) stays ignored.
TEST(OutputReplacement, a_signal_ignored_at_the_start_stays_ignored) {
  TempDir dir;
  std::string group = groupOfEight(dir);
  // The disposition is set in the child before the program starts and is inherited through exec. A
  // program that installed its cleanup handler without looking at the inherited setting would end
  // here.
  HeldRun run(dir, group, [] { ::signal(SIGHUP, SIG_IGN); });
  ASSERT_GT(run.pid, 0);
  EXPECT_TRUE(run.held);
  ::kill(run.pid, SIGHUP);
  // The pipe has to be drained in this test, since the run is expected to survive the signal and
  // could not finish while its output was blocked.
  EXPECT_EQ(run.finish(true), 0);
  EXPECT_TRUE(dir.exists("m0.wav"));
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// SIGKILL leaves no temporary: the new file has no name until it is
// complete.  Where a temporary had to be named, the next run writing the
// same file removes one a run killed outright left, and nothing else: not a
// file of the user's that looks alike, not one of another user, not one a
// live run holds (whatever its process id says, as from another PID
// namespace), not one of another target.
TEST(OutputReplacement, a_later_run_removes_only_a_temporary_left_by_a_run_that_ended) {
  // The test has two halves. First a held run is killed outright and must leave nothing in the
  // folder. Then files with the names of temporaries are made by hand, one that has to go and
  // several that have to stay, and a normal run to the same target is started.
  TempDir dir;
  std::string group = groupOfEight(dir);
  Files before = snapshot(dir);
  HeldRun run(dir, group, [] {});
  ASSERT_GT(run.pid, 0);
  EXPECT_TRUE(run.held);
  ::kill(run.pid, SIGKILL);
  run.finish(false);
  // Nothing may be added, because the unfinished file had no name in the folder and the kernel
  // discards it when its last descriptor closes. On a filesystem where the temporary has to be
  // named, a name would remain at this point.
  expectKeptAndCreated(before, snapshot(dir), {}, "killed outright");

  const std::string mark = ".m0.wav.tonebin-";
  // Three names that fit the program's own pattern for m0.wav. They differ in their circumstances
  // alone: the first has neither lock nor foreign owner and is the one to be removed, the second
  // gets a lock, the third another owner.
  const std::string left = mark + "AbC123", live = mark + "Live01", others = mark + "Other1";
  // Names that must survive: two that look similar but lack the mark, one that has the mark but
  // belongs to m1.wav, and the locked one.
  const std::vector<std::string> kept = {".m0.wav.20240101.backup", ".m0.wav.12345.AbC123",
                                         ".m1.wav.tonebin-AbC123", live};
  // Each file holds its own name as content, so the loop at the end can tell whether a file was
  // left alone or merely exists again under the same name.
  for (const std::string& name : kept) dir.write(name, toBytes(name));
  dir.write(left, toBytes("left"));
  // The lock stands in for a run that is still alive. It belongs to this open descriptor, so the
  // descriptor must stay open until the later run has ended; closing it earlier would make the
  // file look abandoned. If the open failed, flock would fail on the bad descriptor and the
  // assertion would stop the test.
  int held = ::open((dir / live).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::vector<std::string> survivors = kept;
  // Giving a file to another user takes root's rights. Without them this one file is left out of
  // both the folder and the expected list, and the rest of the test still runs.
  if (::geteuid() == 0) {
    dir.write(others, toBytes("another user's"));
    ASSERT_EQ(::chown((dir / others).c_str(), 12345, 12345), 0);
    survivors.push_back(others);
  }
  // The first member is m0.bin again, so the target is m0.wav, the file the leftovers belong to.
  // Two members at -d0 are enough, since this run is meant to finish.
  RunResult r = runTonebin({"-d0", "m0.bin+m1.bin"}, dir.path());
  ::close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> found = temporaries(dir);
  // Both lists are sorted because a directory walk gives its names in no fixed order. The name in
  // "left" is absent from the expected list, so the comparison proves its removal as well as the
  // survival of the others.
  std::sort(found.begin(), found.end());
  std::sort(survivors.begin(), survivors.end());
  EXPECT_EQ(found, survivors);
  for (const std::string& name : kept) EXPECT_EQ(dir.read(name), toBytes(name)) << name;
}

// ---------------------------------------------------------------------------
// Targets that are written directly, links, modes.

TEST(OutputReplacement, direct_targets_receive_exactly_the_bytes_a_file_gets) {
  // For each set of options the reference is what a plain file receives. The same bytes must then
  // arrive through a FIFO and through standard output under three names. An append to old data and
  // a load mixed into messages are refused, and /dev/null is accepted.
  const Bytes image = quietImage(4096, 5);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-d0"}, {"-d0", "-r"}, {"-d0", "-k2"}}) {
    const Bytes ref = referenceOutput(image, "g.bin", options);
    std::string what = options.size() > 1 ? options[1] : "-k1";
    // A guard for the comparisons below: the reference helper does not stop the test when its run
    // fails, and two empty results would compare as equal.
    ASSERT_GT(ref.size(), 1000u);
    TempDir dir;
    dir.write("g.bin", image);

    // A FIFO, read while the program writes.
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for reading waits for a writer, and a writer may have to wait for space, so
    // reader and program must run at the same time. Reading ends when the program closes the FIFO.
    std::thread reader([&] { got = fault::slurp(dir / "pipe.wav"); });
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-opipe.wav", "g.bin"});
    RunResult fifo = runWithSetup(args, dir.path());
    // The join has to come before "got" is looked at. Until then the other thread may still be
    // writing to the string.
    reader.join();
    EXPECT_EQ(fifo.status, 0) << what << " FIFO: " << fifo.err;
    EXPECT_TRUE(sameBytes(toBytes(got), ref))
        << what << " FIFO got " << got.size() << " bytes of " << ref.size();

    // Standard output on a file: fd 1 is never reopened.  Appending to an
    // empty file, or writing from the start of one that holds more, gives
    // the load alone; appending to what a file holds, or writing from past
    // its start, is refused before anything is written.
    struct Placement {
      const char* how;
      int flags;
      // Where descriptor 1 stands when the program starts: -1 leaves the position alone, 0 also
      // asks for old content longer than the output, and a positive number is seeked to.
      off_t at;
      bool refused;
    };
    const std::vector<Placement> placements = {
        {"appending to an empty file", O_WRONLY | O_APPEND, -1, false},
        {"from the start of a longer file", O_WRONLY, 0, false},
        {"appending to a file that holds data", O_WRONLY | O_APPEND, -1, true},
        {"past the start of a file", O_WRONLY, 3, true},
    };
    for (const Placement& p : placements) {
      for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        // The old content follows from the row. An append that is allowed starts from an empty
        // file; the other rows start from "PREFIX". For the row that starts at 0 it is then
        // stretched to the reference's size plus 100, so 5000 bytes of output would meet a file of
        // 5100. The result must equal the reference exactly, so the surplus at the end has to be
        // cut off.
        Bytes old = p.flags & O_APPEND && !p.refused ? Bytes{} : toBytes("PREFIX");
        if (p.at == 0) old.resize(ref.size() + 100, 'x');
        dir.write("all.wav", old);
        args = options;
        args.insert(args.end(), {std::string("-o") + name, "g.bin"});
        std::string all = dir / "all.wav";
        RunResult r = runWithSetup(args, dir.path(), [all, p] {
          // Opened without O_CREAT and O_TRUNC, because the prepared content is what the case is
          // about. Emptying the file here would turn the refused rows into allowed ones.
          int fd = ::open(all.c_str(), p.flags);
          // Duplicated descriptors share one file position, so the offset set on fd still holds
          // for descriptor 1 after dup2 and the close.
          if (p.at > 0) ::lseek(fd, p.at, SEEK_SET);
          ::dup2(fd, 1);
          ::close(fd);
        });
        std::string where = what + " " + name + " " + p.how;
        EXPECT_EQ(r.status, p.refused ? 1 : 0) << where << ": " << r.err;
        EXPECT_EQ(r.err, p.refused ? "ERROR: standard output appends to a file that holds data\n"
                                   : "")
            << where;
        // A refusal must come before the first byte is written, so the file has to hold exactly
        // the old content, and not merely begin with it.
        EXPECT_TRUE(sameBytes(dir.read("all.wav"), p.refused ? old : ref)) << where;
      }
    }

    // Another descriptor's file is held to the same rule.
    dir.write("all.wav", toBytes("PREFIX"));
    args = options;
    args.insert(args.end(), {"-o/dev/fd/3", "g.bin"});
    {
      std::string all = dir / "all.wav";
      RunResult r = runWithSetup(args, dir.path(), [all] {
        int fd = ::open(all.c_str(), O_WRONLY | O_APPEND);
        ::dup2(fd, 3);
        // The open may itself return 3. In that case dup2 does nothing, and closing fd would close
        // the very descriptor the program is supposed to find.
        if (fd != 3) ::close(fd);
      });
      EXPECT_EQ(r.status, 1) << what << " /dev/fd/3";
      EXPECT_EQ(r.err, "ERROR: /dev/fd/3 appends to a file that holds data\n") << what;
      EXPECT_TRUE(sameBytes(dir.read("all.wav"), toBytes("PREFIX"))) << what;
    }

    // Standard error as a pipe would mix the run's messages into the load;
    // /dev/null takes both.
    args = options;
    args.insert(args.end(), {"-o/dev/stderr", "g.bin"});
    // Standard error is captured here, so messages and load would share one stream. The refusal is
    // itself printed on standard error, which is possible because no load has been written to it.
    RunResult err = runTonebin(args, dir.path());
    EXPECT_EQ(err.status, 1) << what;
    EXPECT_EQ(err.err, "ERROR: standard error is the output file; send the load elsewhere\n")
        << what;
    EXPECT_EQ(err.out, "") << what;
    // The same arguments with standard error on /dev/null must succeed: nothing can be mixed up
    // where nothing is kept. The refusal thus depends on what the descriptor is attached to and
    // not on the name /dev/stderr alone.
    RunResult errNull = runWithSetup(args, dir.path(), [] {
      int fd = ::open("/dev/null", O_WRONLY);
      ::dup2(fd, 2);
      ::close(fd);
    });
    EXPECT_EQ(errNull.status, 0) << what;
    args = options;
    args.insert(args.end(), {"-o/dev/null", "g.bin"});
    RunResult null = runTonebin(args, dir.path());
    EXPECT_EQ(null.status, 0) << what << " /dev/null: " << null.err;
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << what;
  }
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process without a
// message. The expected status 1 and "Broken pipe" mean that the program gets the error from the
// write and reports it like other write errors.
TEST(OutputReplacement, a_fifo_whose_reader_leaves_is_a_write_error_not_a_kill) {
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 5));
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  std::thread reader([&] {
    int fd = ::open((dir / "pipe.wav").c_str(), O_RDONLY);
    char buf[100];
    // The reader takes at most 100 bytes and leaves. The output must be longer than what the pipe
    // can take up before that, or the program would finish without noticing that nobody reads.
    if (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) ::close(fd);
  });
  RunResult r = runWithSetup({"-d0", "-k2", "-opipe.wav", "g.bin"}, dir.path());
  reader.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: unable to write WAV file pipe.wav\n  Broken pipe\n");
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// The temporary's name is longer than the target's; a target name of the
// longest length a file name may have must still be written.
TEST(OutputReplacement, an_output_name_of_the_longest_allowed_length_is_written) {
  TempDir dir;
  const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when there is no answer. The check also protects the subtraction below,
  // whose result is converted to an unsigned size and would become enormous for a value under 4.
  ASSERT_GT(nameMax, 8);
  // With a limit of 255 the stem has 251 letters, and "L...L.wav" comes to exactly 255 bytes. A
  // temporary made by adding a dot in front and a suffix behind would be too long for the
  // filesystem.
  const std::string stem(static_cast<size_t>(nameMax) - 4, 'L');  // stem + ".wav" fills NAME_MAX
  dir.write(stem + ".bin", quietImage(2048, 5));
  Files before = snapshot(dir);
  RunResult r = runTonebin({"-d0", stem + ".bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << "BUG: the temporary \".NAME.XXXXXX\" exceeds NAME_MAX, so a legal "
                            "output name of "
                         << nameMax << " bytes is refused: " << r.err;
  EXPECT_EQ(r.err, "");
  expectKeptAndCreated(before, snapshot(dir), {stem + ".wav"}, "longest name");
}

// Placing the new file by renaming it onto the -o name would replace a link with a regular file
// and leave the file behind it old. The program has to resolve the link first and rename onto the
// final target. The cases differ in the way the target is reached and in whether it exists yet.
TEST(OutputReplacement, links_are_followed_to_the_file_they_name_and_stay_links) {
  const Bytes image = quietImage(2048, 6);
  const Bytes ref = referenceOutput(image, "g.bin");
  const Bytes kOld = toBytes("old");
  struct LinkCase {
    std::string what;
    std::string link;      // the -o value, a symbolic link
    std::string pointsTo;  // its text
    std::string file;      // the file that must end up holding the output
    bool fileExists;
  };
  const std::vector<LinkCase> cases = {
      {"link to an existing file", "link.wav", "real.wav", "real.wav", true},
      {"dangling link", "link.wav", "new.wav", "new.wav", false},
      {"relative link in a subdirectory", "sub/link.wav", "../real.wav", "real.wav", true},
      {"link to a link", "link.wav", "mid.wav", "real.wav", true},
      {"absolute link", "link.wav", "", "real.wav", true},
  };
  for (const LinkCase& c : cases) {
    TempDir dir;
    dir.write("g.bin", image);
    std::filesystem::create_directory(dir / "sub");
    if (c.fileExists) {
      dir.write(c.file, kOld);
      ::chmod((dir / c.file).c_str(), 0640);
    }
    // An empty text stands for the absolute path of the file, which cannot be written into the
    // table because the folder is created per case. A relative text is resolved from the link's
    // own folder: "../real.wav" in sub leads to real.wav beside sub.
    std::string text = c.pointsTo.empty() ? dir / c.file : c.pointsTo;
    // The middle link is needed in one case: link.wav leads to mid.wav, and mid.wav to real.wav.
    // Following a single step would stop at mid.wav and replace that link.
    if (c.what == "link to a link") ::symlink("real.wav", (dir / "mid.wav").c_str());
    ASSERT_EQ(::symlink(text.c_str(), (dir / c.link).c_str()), 0) << c.what;
    RunResult r = runTonebin({"-d0", "-o" + c.link, "g.bin"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    struct stat st;
    // lstat describes the link itself. With stat the check would look at the target, which is a
    // regular file in any case.
    ASSERT_EQ(::lstat((dir / c.link).c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": the link was replaced";
    EXPECT_TRUE(sameBytes(dir.read(c.file), ref))
        << c.what << ": " << c.file << " does not hold the output";
    ASSERT_EQ(::stat((dir / c.file).c_str(), &st), 0) << c.what;
    if (c.fileExists) {
      // The mask removes the file type from st_mode and leaves the permission bits together with
      // set-user-ID, set-group-ID and sticky. The mode 0640 is not what a new file gets under the
      // common umask 022, so a replacement that forgot to copy the mode would be noticed there.
      EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what << ": mode of the replaced file lost";
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << c.what;
  }
}

// In a folder anyone may write whose sticky bit keeps each file to its
// owner (/tmp), a link is followed only when it is the caller's or the
// folder owner's, as the kernel's protected links have it: anyone else's
// could send the output onto a file of their choosing.
TEST(OutputReplacement, a_link_another_user_planted_in_a_shared_folder_is_not_followed) {
  // The links are given to other owners with lchown, which needs root. The program runs as root
  // too, so "the caller" in these cases is user 0.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // A bare number, because chown takes numeric owners and no account with this number has to
  // exist.
  constexpr uid_t kOther = 12345;
  struct PlantedCase {
    std::string what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  };
  // A link is refused when three things hold: the folder is sticky, others may write to it, and
  // the link's owner is neither the caller nor the folder's owner. The first row meets them all.
  // The others break one condition each: the folder owner's link, the caller's link, mode 0777
  // without the sticky bit, and mode 01755 without write access for others.
  const std::vector<PlantedCase> cases = {
      {"another user's link in a sticky shared folder", 01777, 0, kOther, false},
      {"the folder owner's link", 01777, kOther, kOther, true},
      {"the caller's own link", 01777, kOther, 0, true},
      {"a shared folder without the sticky bit", 0777, 0, kOther, true},
      {"a sticky folder only its owner writes", 01755, 0, kOther, true},
  };
  const Bytes image = quietImage(2048, 4);
  const Bytes ref = referenceOutput(image, "g.bin");
  const Bytes victim = toBytes("the victim's file");
  const std::string kPlanted = ": a link in a shared folder owned by another user\n";
  for (const PlantedCase& c : cases) {
    // The output name is reached in two ways, given with -o and derived from the image. A single
    // image without -o gets its output beside it, so shared/g.bin leads to shared/g.wav, the same
    // link as in the explicit form.
    for (const std::string& out : {std::string("-oshared/g.wav"), std::string("shared/g.bin")}) {
      TempDir dir;
      std::filesystem::create_directory(dir / "shared");
      dir.write("g.bin", image);
      dir.write("shared/g.bin", image);
      dir.write("victim.wav", victim);
      ::symlink((dir / "victim.wav").c_str(), (dir / "shared/g.wav").c_str());
      // lchown changes the owner of the link. A plain chown would follow it and give victim.wav
      // away instead, and the case would test a link that belongs to root.
      ASSERT_EQ(::lchown((dir / "shared/g.wav").c_str(), c.linkOwner, c.linkOwner), 0);
      ::chown((dir / "shared").c_str(), c.folderOwner, c.folderOwner);
      ::chmod((dir / "shared").c_str(), c.folderMode);
      std::vector<std::string> args = {"-d0", out};
      if (out[0] == '-') args.push_back("g.bin");
      RunResult r = runTonebin(args, dir.path());
      std::string what = c.what + " " + out;
      EXPECT_EQ(r.status, c.followed ? 0 : 1) << what;
      EXPECT_EQ(r.err, c.followed ? "" : "ERROR: unable to create wavFile shared/g.wav" + kPlanted)
          << what;
      // This file shows where the output went. If the link was followed it holds the converted
      // load; otherwise it must still have its first content, which also excludes a file that was
      // emptied before the refusal.
      EXPECT_TRUE(sameBytes(dir.read("victim.wav"), c.followed ? ref : victim)) << what;
      EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << what;
    }
#ifdef TONECHECK_BINARY
    // The same five situations for the second program, which writes an extract. Its refusal has
    // the same ending but its own beginning, and its status for a failure is 2 where tonebin's is
    // 1.
    TempDir dir;
    dir.write("in.wav", ref);
    dir.write("victim.img", victim);
    std::filesystem::create_directory(dir / "shared");
    ::symlink((dir / "victim.img").c_str(), (dir / "shared/x.img").c_str());
    ASSERT_EQ(::lchown((dir / "shared/x.img").c_str(), c.linkOwner, c.linkOwner), 0);
    ::chown((dir / "shared").c_str(), c.folderOwner, c.folderOwner);
    ::chmod((dir / "shared").c_str(), c.folderMode);
    RunResult r = runProgram(TONECHECK_BINARY, {"--extract=shared/x.img", "in.wav"}, dir.path());
    EXPECT_EQ(r.status, c.followed ? 0 : 2) << "tonecheck: " << c.what;
    EXPECT_EQ(r.err, c.followed ? "" : "tonecheck: cannot write shared/x.img" + kPlanted)
        << "tonecheck: " << c.what;
    EXPECT_EQ(dir.read("victim.img") == victim, !c.followed) << "tonecheck: " << c.what;
#endif
  }
}

// In a sticky folder only the file's owner, the folder's owner and root
// may rename over a file: another caller is refused when the output is
// opened, before anything is written, not when the new file is put in place.
TEST(OutputReplacement, another_users_file_in_a_sticky_folder_is_refused_before_anything) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
  constexpr uid_t kCaller = 12345, kOther = 12346;
  // A build in a folder only root may enter (a clone under /root, or in a
  // mktemp -d folder) cannot be run by another user at all.
  const pid_t probe = ::fork();
  // The probe takes on the caller's identity and asks whether the program can be run. The group is
  // changed first, since after giving up root the process could no longer change it. access
  // answers for the real user, which setuid has changed as well. The child leaves through _exit,
  // so it does not run the test program's exit handlers.
  if (probe == 0) {
    if (::setgid(kCaller) != 0 || ::setuid(kCaller) != 0) ::_exit(2);
    ::_exit(::access(TONEBIN_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int probed = 0;
  ::waitpid(probe, &probed, 0);
  if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0)
    GTEST_SKIP() << "user " << kCaller << " cannot run " << TONEBIN_BINARY
                 << " from where it stands";
  // A file that neither the caller nor the folder's owner owns may have
  // been planted; one of the folder's owner is the caller's to leave alone.
  enum class Outcome { Replaced, Planted, Refused };
  struct StickyCase {
    std::string what;
    uid_t fileOwner, folderOwner;
    Outcome outcome;
  };
  // The outcome depends on who owns the file: the caller's own file is replaced, a file of the
  // folder's owner is refused by the system, and one of a third user counts as planted. In the
  // third row the sticky rule alone would allow the rename, because the caller owns the folder,
  // but the file is still refused as planted.
  const std::vector<StickyCase> cases = {
      {"another user's file", kOther, 0, Outcome::Planted},
      {"the caller's own file", kCaller, 0, Outcome::Replaced},
      {"another user's file in the caller's folder", kOther, kCaller, Outcome::Planted},
      {"the folder owner's file", kOther, kOther, Outcome::Refused},
  };
  const std::string kPlanted = ": a file in a shared folder owned by another user";
  const Bytes image = quietImage(2048, 4);
  const Bytes ref = referenceOutput(image, "g.bin");
  const Bytes old = toBytes("anyone may write this");
  // Runs in the program's process, so the test itself remains root and can prepare the next case.
  // Status 125 is not an outcome that the cases expect, so a failed change of user cannot be
  // mistaken for a result.
  auto asCaller = [] {
    if (::setgid(kCaller) != 0 || ::setuid(kCaller) != 0) ::_exit(125);
  };
  for (const StickyCase& c : cases) {
    // The folder is opened to 0755 so that the caller, who does not own it, can enter it and read
    // the image. It may not write there; the output goes to the shared folder.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    dir.write("g.bin", image);
    dir.write("in.wav", ref);
    std::filesystem::create_directory(dir / "shared");
    for (const char* name : {"shared/g.wav", "shared/x.img"}) {
      dir.write(name, old);
      // The file goes to its owner and then gets mode 0666, so anyone may write its content. A
      // refusal can then not be explained by the file's permissions, and only the rules about
      // owners in a sticky folder remain.
      ASSERT_EQ(::chown((dir / name).c_str(), c.fileOwner, c.fileOwner), 0);
      ::chmod((dir / name).c_str(), 0666);
    }
    ::chown((dir / "shared").c_str(), c.folderOwner, c.folderOwner);
    ::chmod((dir / "shared").c_str(), 01777);
    const bool replaced = c.outcome == Outcome::Replaced;
    // A file planted by another user is the program's own refusal, said on
    // the line; one the folder keeps to its owner is the system's.
    const std::string why = c.outcome == Outcome::Planted ? kPlanted
                            : replaced                    ? ""
                                                          : "\n  Operation not permitted";
    RunResult r = runWithSetup({"-d0", "-oshared/g.wav", "g.bin"}, dir.path(), asCaller);
    EXPECT_EQ(r.status, replaced ? 0 : 1) << c.what;
    EXPECT_EQ(r.err, replaced ? "" : "ERROR: unable to create wavFile shared/g.wav" + why + "\n")
        << c.what;
    // The file is writable, so a program that fell back to writing in place when the rename was
    // not allowed would change it. The old bytes must still be there.
    EXPECT_TRUE(sameBytes(dir.read("shared/g.wav"), replaced ? ref : old)) << c.what;
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << c.what;
#ifdef TONECHECK_BINARY
    r = fault::runProgramWithSetup(TONECHECK_BINARY, {"--extract=shared/x.img", "in.wav"},
                                   dir.path(), asCaller);
    // tonecheck exits with 2 in both refusals. It gives the reason for a planted file on the line,
    // but for the system's refusal its message ends after the name, unlike tonebin's, which adds
    // the error text.
    EXPECT_EQ(r.status, replaced ? 0 : 2) << "tonecheck: " << c.what;
    EXPECT_EQ(r.err, replaced                       ? ""
                     : c.outcome == Outcome::Planted ? "tonecheck: cannot write shared/x.img" + why + "\n"
                                                     : "tonecheck: cannot write shared/x.img\n")
        << "tonecheck: " << c.what;
    EXPECT_EQ(dir.read("shared/x.img") == old, !replaced) << "tonecheck: " << c.what;
#endif
  }
}

// The link rule holds for every part of the path: a folder link another
// user planted in a shared folder leads nowhere, however deep it stands.
TEST(OutputReplacement, a_folder_link_planted_on_the_way_is_not_followed) {
  // In this test the link stands in the middle of the path and leads to a folder. The last part of
  // the name is an ordinary file, so checking only the final component would find nothing to
  // object to.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kOther = 12345;
  const Bytes image = quietImage(2048, 4);
  const Bytes ref = referenceOutput(image, "g.bin");
  const Bytes victim = toBytes("root's own file");
  // The same layout is run twice, once with the link owned by another user and once by root. The
  // second pass shows that the refusal comes from the owner and not from the shape of the path.
  for (uid_t linkOwner : {kOther, uid_t{0}}) {
    const bool followed = linkOwner == 0;
    TempDir dir;
    dir.write("g.bin", image);
    dir.write("in.wav", ref);
    // The folder gets mode 0700, so the link's owner could not reach these files directly. A run
    // by root that followed the link would write there on that user's behalf.
    std::filesystem::create_directories(dir / "private");
    ::chmod((dir / "private").c_str(), 0700);
    dir.write("private/game.wav", victim);
    dir.write("private/x.img", victim);
    std::filesystem::create_directories(dir / "shared/deeper");
    ::chmod((dir / "shared").c_str(), 01777);
    ::symlink((dir / "private").c_str(), (dir / "shared/out").c_str());
    ASSERT_EQ(::lchown((dir / "shared/out").c_str(), linkOwner, linkOwner), 0);
    // The second spelling enters a subfolder and comes back with ".." before it meets the link.
    // Each part of the path has to be checked in the folder it really stands in, also after a step
    // upwards.
    for (const std::string& out : {std::string("shared/out/game.wav"),
                                   std::string("shared/deeper/../out/game.wav")}) {
      RunResult r = runTonebin({"-d0", "-o" + out, "g.bin"}, dir.path());
      EXPECT_EQ(r.status, followed ? 0 : 1) << out;
      EXPECT_EQ(r.err, followed ? "" : "ERROR: unable to create wavFile " + out +
                                           ": a link in a shared folder owned by another user\n")
          << out;
      EXPECT_TRUE(sameBytes(dir.read("private/game.wav"), followed ? ref : victim)) << out;
      // Puts the content back, because in the followed case the run has just overwritten it and
      // the next spelling needs the same starting point.
      dir.write("private/game.wav", victim);
    }
#ifdef TONECHECK_BINARY
    RunResult r = runProgram(TONECHECK_BINARY, {"--extract=shared/out/x.img", "in.wav"}, dir.path());
    EXPECT_EQ(r.status, followed ? 0 : 2) << "tonecheck";
    EXPECT_EQ(r.err, followed ? "" : "tonecheck: cannot write shared/out/x.img: a link in a "
                                     "shared folder owned by another user\n");
    EXPECT_EQ(dir.read("private/x.img") == victim, !followed) << "tonecheck";
#endif
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
  }
}

// Another user swaps the output's name between a FIFO and a link to a file
// of root's as fast as it can while root converts again and again: the
// file behind the link never changes, and each run ends at once.
TEST(OutputReplacement, a_name_swapped_during_the_run_never_leads_to_anothers_file) {
  // A check of the name followed by a separate open leaves a moment in which the name can change.
  // The test makes such changes continuously, so a program that decided on one file and then
  // opened another would be caught in some of the runs.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a second user's process";
  constexpr uid_t kOther = 12345;
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.write("g.bin", quietImage(2048, 4));
  const Bytes victim = toBytes("root's own file");
  dir.write("victim.wav", victim);
  std::filesystem::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  const std::string shared = dir / "shared", target = dir / "victim.wav";
  // The second process must not return into the test framework: it either exits when it cannot
  // change its user or loops until it is killed. It makes each new file under a helper name and
  // renames it onto g.wav, so once the name exists it is not missing between two states.
  pid_t swapper = ::fork();
  if (swapper == 0) {
    if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(2);
    const std::string name = shared + "/g.wav", fifo = shared + "/.f", link = shared + "/.l";
    for (;;) {
      ::mkfifo(fifo.c_str(), 0666);
      ::rename(fifo.c_str(), name.c_str());
      ::symlink(target.c_str(), link.c_str());
      ::rename(link.c_str(), name.c_str());
    }
  }
  ASSERT_GT(swapper, 0);
  // Waits about a second at most for the first file to appear. Without this the first runs could
  // find no file at all and succeed. If the other process failed to change its user, the name is
  // never made and the assertion after the loop ends the test.
  for (int i = 0; i < 1000 && !dir.exists("shared/g.wav"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(dir.exists("shared/g.wav")) << "the other user's process made no name";
  int refused = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    RunResult r = runTonebin({"-d0", "-oshared/g.wav", "g.bin"}, dir.path());
    // Status 1 is counted separately from the check for non-zero below it. A run that crashed
    // would also be non-zero, but it would be missing from the count that must reach 300.
    refused += r.status == 1;
    // Success is wrong in both states of the name. The link belongs to another user in a sticky
    // shared folder, and the FIFO has no reader, so neither is a place where the load could
    // properly go.
    EXPECT_NE(r.status, 0) << "run " << i << " wrote through the other user's name";
  }
  ::kill(swapper, SIGKILL);
  waitForProgram(swapper);
  EXPECT_EQ(refused, 300);
  // Sixty seconds for 300 runs allow 0.2 seconds each on average. If a good share of the runs
  // waited even a second for a reader of the FIFO, the limit would be passed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_TRUE(sameBytes(dir.read("victim.wav"), victim));
}

// A FIFO under the output's name that nobody opens for reading ends the
// run with an error within seconds, not never.
TEST(OutputReplacement, a_fifo_nobody_reads_ends_the_run) {
  // A plain open for writing would wait until somebody opens the FIFO to read. The expected text
  // belongs to ENXIO, which a non-blocking open gives when there is no reader. The time limit of
  // ten seconds is generous and serves to tell an error from an endless wait.
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 4));
  ASSERT_EQ(::mkfifo((dir / "g.wav").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  RunResult r = runTonebin({"-d0", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: unable to create wavFile g.wav\n  No such device or address\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The replacing file keeps the old one's access control list and the
// user's own attributes: a group the list kept out stays out.
TEST(OutputReplacement, the_replacing_file_keeps_the_access_control_list) {
  if (::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setfacl here";
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 4));
  dir.write("g.wav", toBytes("old"));
  const std::string file = dir / "g.wav";
  // The list gives a named user read and write access, the owning group nothing, and sets the mask
  // to rw. With such a list the group bits in st_mode show the mask, so they read rw although the
  // group has no access. A replacement that copied the mode alone would open the file to the
  // group.
  if (::system(("setfacl -m u:12345:rw-,g::---,m::rw- " + file).c_str()) != 0 ||
      ::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "this filesystem keeps no access control list or attribute";
  // Returns the list as text, so that it can be compared before and after the run. The -c option
  // leaves out the header with file name and owner, and -p accepts the absolute path without a
  // remark.
  auto acl = [&] {
    std::string out = dir / "acl.txt";
    EXPECT_EQ(::system(("getfacl -cp " + file + " > " + out).c_str()), 0);
    return fault::slurp(out);
  };
  const std::string before = acl();
  struct stat old;
  ASSERT_EQ(::stat(file.c_str(), &old), 0);
  RunResult r = runTonebin({"-d0", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(acl(), before);
  struct stat now;
  ASSERT_EQ(::stat(file.c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
  // The attribute is stored as four bytes without a terminator. The zeroed buffer is longer than
  // that, so the value can be turned into a string after the call.
  char note[8] = {};
  EXPECT_EQ(::getxattr(file.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_EQ(std::string(note), "kept");
  // The old content had three bytes. The size proves that the file was really replaced, since an
  // untouched one would pass the checks on list, mode and attribute as well.
  EXPECT_GT(dir.read("g.wav").size(), 1000u);
}

TEST(OutputReplacement, a_link_that_loops_cannot_be_created) {
  TempDir dir, elsewhere;  // the loop kept out of the directory's snapshot
  dir.write("g.bin", quietImage(2048, 6));
  // The link's text is its own name, so resolving it leads back to the start. The program must end
  // with the system's error and not follow it forever.
  ASSERT_EQ(::symlink("loop.wav", (elsewhere / "loop.wav").c_str()), 0);
  std::string target = elsewhere / "loop.wav";
  RunResult r = runTonebin({"-d0", "-o" + target, "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ERROR: unable to create wavFile " + target + "\n  Too many levels of symbolic links\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"});
  EXPECT_EQ(elsewhere.list(), std::vector<std::string>{"loop.wav"});
}

// Two names share one file at first. A rename gives g.wav a new file and leaves other.wav with the
// old one; writing into the existing file would have changed what both names show.
TEST(OutputReplacement, a_hard_linked_file_is_replaced_and_its_other_name_keeps_the_old_bytes) {
  TempDir dir;
  const Bytes image = quietImage(2048, 6);
  dir.write("g.bin", image);
  dir.write("g.wav", toBytes("old"));
  ASSERT_EQ(::link((dir / "g.wav").c_str(), (dir / "other.wav").c_str()), 0);
  RunResult r = runTonebin({"-d0", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sameBytes(dir.read("g.wav"), referenceOutput(image, "g.bin")));
  EXPECT_TRUE(sameBytes(dir.read("other.wav"), toBytes("old")));
}

TEST(OutputReplacement, finished_file_has_the_mode_of_the_file_it_replaces_or_of_a_new_file) {
  struct ModeCase {
    int existing;  // -1 for none
    mode_t umask;
    int expected;
  };
  // In the first three rows the old file's mode wins over the umask: 0755 stays 0755 under 077. In
  // the others there is no old file, and the mode is 0666 without the umask's bits, so 027 gives
  // 0640.
  for (const ModeCase& c : std::vector<ModeCase>{{0640, 022, 0640},
                                                 {0755, 077, 0755},
                                                 {0600, 0, 0600},
                                                 {-1, 022, 0644},
                                                 {-1, 077, 0600},
                                                 {-1, 0, 0666},
                                                 {-1, 027, 0640}}) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 6));
    if (c.existing >= 0) {
      dir.write("g.wav", toBytes("old"));
      ::chmod((dir / "g.wav").c_str(), static_cast<mode_t>(c.existing));
    }
    mode_t mask = c.umask;
    RunResult r = runWithSetup({"-d0", "g.bin"}, dir.path(), [mask] { ::umask(mask); });
    // The numbers appear in decimal in this label, so mode 0640 is shown as 416 and umask 022 as
    // 18.
    std::string what = "existing " + std::to_string(c.existing) + " umask " + std::to_string(mask);
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    struct stat st;
    ASSERT_EQ(::stat((dir / "g.wav").c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.expected)) << what;
  }
}

// What strace saw of the calls that put a file in place, in order:
// "temp" (a temporary opened, named or not; an unnamed one gets its name
// just before the rename), "datasync temp" (its data synced),
// "rename", "sync folder" (the folder last opened, synced); a sync of any
// other descriptor shows as "datasync other" or "sync other".
std::vector<std::string> placingCalls(const std::string& trace) {
  // Matches one line of a trace made with -f, which begins with the process id, and picks out the
  // call's name, its arguments and its result. A call that strace splits into an unfinished and a
  // resumed line does not match and is left out.
  static const std::regex call(
      R"(^\d+\s+(openat|fdatasync|fsync|rename|renameat|renameat2)\((.*)\)\s+= (-?\d+))");
  std::vector<std::string> seen;
  // Both hold descriptor numbers as text, taken from the result of the latest matching openat.
  // They can be compared directly with the argument of a later sync call, as in openat giving 5
  // and then fdatasync(5).
  std::string temp, folder;
  std::istringstream lines(trace);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, m, call) || m[3] == "-1") continue;
    std::string name = m[1], args = m[2], result = m[3];
    if (name == "openat" && (args.find("O_CREAT|O_EXCL") != std::string::npos ||
                             args.find("O_TMPFILE") != std::string::npos)) {
      temp = result;
      seen.push_back("temp");
    } else if (name == "openat" && args.find("O_DIRECTORY") != std::string::npos) {
      folder = result;
    } else if (name == "fdatasync" || name == "fsync") {
      // The kind of call matters as well as the descriptor. An fdatasync of the temporary gives
      // "datasync temp" and an fsync of the folder "sync folder", but an fsync of the temporary
      // would show as "sync other" and fail the test.
      std::string which = name == "fsync" ? (args == folder ? "folder" : "other")
                                          : (args == temp ? "temp" : "other");
      seen.push_back((name == "fsync" ? "sync " : "datasync ") + which);
    } else if (name.compare(0, 6, "rename") == 0) {
      // The prefix covers rename, renameat and renameat2, so it makes no difference which of them
      // the program uses.
      seen.push_back("rename");
    }
  }
  return seen;
}

// The finished file reaches the disk before it takes the old one's name,
// and the folder's names before the run ends; what is written in place is
// not synced.
TEST(OutputReplacement, a_file_is_synced_before_it_is_renamed_and_its_folder_after) {
  if (::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace here";
  struct SyncCase {
    const char* program;
    std::vector<std::string> args;
    int placed;  // files put in place
  };
  std::vector<SyncCase> cases = {
      {TONEBIN_BINARY, {"-d0", "g.bin"}, 1},
      {TONEBIN_BINARY, {"-d0", "-r", "-oout.raw", "g.bin"}, 1},
      {TONEBIN_BINARY, {"-d0", "g.bin", "h.bin"}, 2},
      {TONEBIN_BINARY, {"-d0", "-o/dev/null", "g.bin"}, 0},
      {TONEBIN_BINARY, {"-d0", "-o-", "g.bin"}, 0},
#ifdef TONECHECK_BINARY
      {TONECHECK_BINARY, {"--extract=x.img", "ref.wav"}, 1},
      {TONECHECK_BINARY, {"--plot=p.svg", "ref.wav"}, 1},
      {TONECHECK_BINARY, {"--extract=x.img", "--plot=p.svg", "ref.wav"}, 2},
#endif
  };
  const Bytes image = quietImage(2048, 8);
  const Bytes ref = referenceOutput(image, "g.bin");
  for (const SyncCase& c : cases) {
    // The trace goes to a second folder, so the run's working folder holds nothing but the inputs
    // and what the traced program writes.
    TempDir dir, capture;
    dir.write("g.bin", image);
    dir.write("h.bin", quietImage(2048, 9));
    dir.write("ref.wav", ref);
    dir.write("g.wav", toBytes("old"));
    // The leak checker cannot work under ptrace, so a sanitized build's
    // traced run goes without it.
    std::vector<std::string> args = {"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace",
                                     "-f", "-o", capture / "trace", "-e",
                                     "trace=openat,fdatasync,fsync,rename,renameat,renameat2",
                                     c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what = std::filesystem::path(c.program).filename().string();
    for (const std::string& a : c.args) what += " " + a;
    RunResult r = runProgram("/usr/bin/env", args, dir.path());
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    std::vector<std::string> expected;
    // With two files the expected order is temp, datasync temp, rename for the first, then the
    // same three for the second. This fixes that one file is completely in place before the
    // temporary of the next is opened.
    for (int i = 0; i < c.placed; ++i)
      expected.insert(expected.end(), {"temp", "datasync temp", "rename"});
    // The folder once, at the end.
    if (c.placed > 0) expected.push_back("sync folder");
    // For /dev/null and standard output the expected list is empty, so a sync or rename of any
    // descriptor would fail those cases.
    EXPECT_EQ(placingCalls(fault::slurp(capture / "trace")), expected) << what;
  }
}

// Root converting over a user's file leaves it the user's, as a copy that
// keeps owners would; the mode is the old file's, as above.
TEST(OutputReplacement, as_root_the_replaced_file_keeps_its_owner_and_group) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can write a file of another owner";
  struct OwnerCase {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  // The rows change the owner, the group or both, and one has the set-user-ID bit in 04750. On
  // Linux a change of owner clears that bit on an executable file, so the mode has to be applied
  // after the owner. That holds for the preparation below and for whatever the program does with
  // its new file.
  for (const OwnerCase& c : std::vector<OwnerCase>{
           {12345, 23456, 0640}, {0, 23456, 0660}, {12345, 12345, 0755}, {12345, 0, 04750}}) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 6));
    dir.write("g.wav", toBytes("old"));
    ASSERT_EQ(::chown((dir / "g.wav").c_str(), c.uid, c.gid), 0);
    ::chmod((dir / "g.wav").c_str(), c.mode);
    RunResult r = runTonebin({"-d0", "g.bin"}, dir.path());
    std::string what = std::to_string(c.uid) + ":" + std::to_string(c.gid);
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    struct stat st;
    ASSERT_EQ(::stat((dir / "g.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid) << what;
    EXPECT_EQ(st.st_gid, c.gid) << what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << what;
    // Shows that the file was converted. Owner, group and mode would also be right if the old
    // three bytes had simply been left in place.
    EXPECT_GT(st.st_size, 1000) << what;
  }
}

// ---------------------------------------------------------------------------
// Standard streams.

TEST(StandardStreams, closed_or_broken_console_streams_do_not_change_the_output_or_status) {
  const Bytes image = quietImage(4096, 7);
  const Bytes ref = referenceOutput(image, "g.bin");
  // Builds a setup function that puts the writing end of a pipe without a reader on the given
  // descriptor. Writes to it fail from the first byte on, which is how a console looks to the
  // program when the other end has gone.
  auto brokenPipeOn = [](int target) {
    return [target] {
      int p[2];
      if (::pipe(p) != 0) ::_exit(125);
      ::close(p[0]);
      ::dup2(p[1], target);
      ::close(p[1]);
    };
  };
  struct StreamCase {
    std::string what;
    std::vector<std::string> args;
    std::function<void()> setup;
    int status;
    std::string out, err;  // when captured
  };
  // The same skip and count in every case that can still read standard error. One of the two
  // images is too short, which explains status 1 in those cases; the stream conditions themselves
  // do not raise the status.
  const std::string kSkip = "Skipping short.bin: 100" + kCartSizes + "1 of 2 images skipped\n";
  const std::vector<StreamCase> cases = {
      {"stdout closed", {"-d3", "g.bin"}, [] { ::close(1); }, 0, "", ""},
      {"all three closed",
       {"-d3", "g.bin"},
       [] {
         ::close(0);
         ::close(1);
         ::close(2);
       },
       0,
       "",
       ""},
      {"stderr closed with a skip",
       {"-d1", "short.bin", "g.bin"},
       [] { ::close(2); },
       1,
       banner(2) + "short.bin -> skipped\ng.bin -> g.wav\n",
       ""},
      {"stdout closed with a skip",
       {"-d3", "short.bin", "g.bin"},
       [] { ::close(1); },
       1,
       "",
       kSkip},
      {"stdout a pipe with no reader", {"-d3", "g.bin"}, brokenPipeOn(1), 0, "", ""},
      {"stderr a pipe with no reader, with a skip",
       {"-d1", "short.bin", "g.bin"},
       brokenPipeOn(2),
       1,
       banner(2) + "short.bin -> skipped\ng.bin -> g.wav\n",
       ""},
      {"both pipes with no reader",
       {"-d3", "short.bin", "g.bin"},
       [] {
         // Both streams share one pipe here, so the report and the messages are lost together. The
         // status is then the remaining sign that an image was skipped.
         int p[2];
         if (::pipe(p) != 0) ::_exit(125);
         ::close(p[0]);
         ::dup2(p[1], 1);
         ::dup2(p[1], 2);
         ::close(p[1]);
       },
       1,
       "",
       ""},
  };
  for (const StreamCase& c : cases) {
    TempDir dir;
    dir.write("g.bin", image);
    dir.write("short.bin", Bytes(100, 0x11));
    RunResult r = runWithSetup(c.args, dir.path(), c.setup);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // A new file takes the lowest free descriptor number. If the program opened its output while 1
    // or 2 was closed, text meant for the console would end up in the load. The comparison with a
    // normal run shows that this has not happened.
    EXPECT_TRUE(sameBytes(dir.read("g.wav"), ref)) << c.what;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"g.bin", "g.wav", "short.bin"})) << c.what;
  }
}

// Standard output by any name gets the load alone, the text going to
// standard error as with -o-; descriptor 1 is a file of the directory here,
// so that the file can be named too.
TEST(StandardStreams, standard_output_by_any_name_gets_the_load_alone) {
  // An image whose scheme hint warns.
  const Bytes image = planted(quietImage(8192, 4), 0x800, {0x8D, 0xE0, 0x1F});
  // Seven names for the same open file: three that the system offers for descriptor 1, a link to
  // one of them, and the captured file by its own name, through a subfolder and through a link.
  // The program has to recognise them by where they lead, not by their spelling.
  const std::vector<std::string> names = {"/dev/stdout",    "/dev/fd/1", "/proc/self/fd/1",
                                          "stdout.lnk",     "cap.wav",   "sub/../cap.wav",
                                          "cap.lnk"};
  for (const char* level : {"-d1", "-d3"}) {
    // Made at -d0 although the runs use other levels, since the level must affect the text and not
    // the load.
    const Bytes ref = referenceOutput(image, "g.bin", {"-d0"});
    TempDir dir;
    dir.write("g.bin", image);
    std::filesystem::create_directory(dir / "sub");
    ::symlink("/dev/stdout", (dir / "stdout.lnk").c_str());
    ::symlink("cap.wav", (dir / "cap.lnk").c_str());
    const std::string cap = dir / "cap.wav";
    // Empties the file before each run, so that bytes left by the run before cannot make a failed
    // one look right.
    auto onCapture = [cap] {
      int fd = ::open(cap.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::close(fd);
    };
    // The run with "-o-" supplies the text that the other names are measured against. The
    // assertions after it make sure that this text has both the line naming standard output and
    // the warning, so equality later on means something.
    RunResult dash = runWithSetup({level, "-o-", "g.bin"}, dir.path(), onCapture);
    ASSERT_EQ(dash.status, 0) << dash.err;
    ASSERT_NE(dash.err.find("g.bin -> standard output\n"), std::string::npos) << dash.err;
    ASSERT_NE(dash.err.find("Warning: g.bin looks like scheme E0"), std::string::npos) << dash.err;
    ASSERT_TRUE(sameBytes(dir.read("cap.wav"), ref));
    for (const std::string& name : names) {
      std::string what = std::string(level) + " -o" + name;
      RunResult r = runWithSetup({level, "-o" + name, "g.bin"}, dir.path(), onCapture);
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      // The text must be identical, which includes "g.bin -> standard output": the program is to
      // call the target that even when it was given as cap.wav.
      EXPECT_EQ(r.err, dash.err) << what;
      EXPECT_TRUE(sameBytes(dir.read("cap.wav"), ref)) << what;
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"cap.lnk", "cap.wav", "g.bin", "stdout.lnk",
                                                      "sub"}))
          << what;
    }
    // The output's own name is where standard output was sent: the load
    // alone, as above; with a second output standard output takes only one.
    struct DefaultCase {
      std::vector<std::string> args;
      std::string stdoutFile;
      int status;
      std::string err;
    };
    // No -o here. A single image in sub gets its output beside it, as sub/h.wav, while with two
    // entries the second output is h.wav in the current folder. Standard output is opened on
    // exactly that file. In the last row it belongs to one of two outputs, and the run is refused
    // with the file still empty from its opening.
    const std::vector<DefaultCase> defaults = {
        {{level, "g.bin"}, "g.wav", 0, dash.err},
        {{level, "sub/h.bin"}, "sub/h.wav", 0, replaced(dash.err, "g.bin", "sub/h.bin")},
        {{level, "g.bin", "sub/h.bin"}, "h.wav", 1, "ERROR: standard output takes one output file\n"},
    };
    for (const DefaultCase& c : defaults) {
      TempDir here;
      here.write("g.bin", image);
      std::filesystem::create_directory(here / "sub");
      here.write("sub/h.bin", image);
      const std::string path = here / c.stdoutFile;
      RunResult r = runWithSetup(c.args, here.path(), [path] {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::close(fd);
      });
      std::string what = std::string(level) + " > " + c.stdoutFile;
      EXPECT_EQ(r.status, c.status) << what;
      EXPECT_EQ(r.err, c.err) << what;
      EXPECT_TRUE(sameBytes(here.read(c.stdoutFile), c.status == 0 ? ref : Bytes{})) << what;
      EXPECT_EQ(temporaries(here), std::vector<std::string>{}) << what;
    }
  }
}

#ifdef TONECHECK_BINARY
// tonecheck's extract on standard output by any name has the stream to
// itself, as its plot has: the report goes to standard error.
TEST(StandardStreams, an_extract_on_standard_output_gets_the_stream_alone) {
  TempDir dir;
  dir.write("in.wav", referenceOutput(quietImage(2048, 5), "g.bin"));
  ::symlink("/dev/stdout", (dir / "stdout.lnk").c_str());
  // A run that writes the extract to a file gives both references: the extract's bytes and the
  // report. The report is on standard output in this run and has to move to standard error in the
  // ones below.
  RunResult toFile = runProgram(TONECHECK_BINARY, {"--extract=x.img", "in.wav"}, dir.path());
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const Bytes extract = dir.read("x.img");
  const std::string cap = dir / "cap.img";
  for (const char* target : {"-", "/dev/stdout", "/proc/self/fd/1", "stdout.lnk", "cap.img"}) {
    RunResult r = fault::runProgramWithSetup(
        TONECHECK_BINARY, {std::string("--extract=") + target, "in.wav"}, dir.path(), [cap] {
          int fd = ::open(cap.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ::dup2(fd, 1);
          ::close(fd);
        });
    EXPECT_EQ(r.status, 0) << target;
    // Apart from the target's name the report must be the same. It says "/dev/stdout" for all five
    // spellings, including cap.img.
    EXPECT_EQ(r.err, replaced(toFile.out, "x.img", "/dev/stdout")) << target;
    EXPECT_TRUE(sameBytes(dir.read("cap.img"), extract)) << target;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cap.img", "in.wav", "stdout.lnk", "x.img"}))
        << target;
  }
}
#endif

#ifdef TONECHECK_BINARY
// The report's text would mix into an extract or a plot on standard error,
// and one appended to a file that holds data would follow the old bytes.
TEST(StandardStreams, an_extract_on_standard_error_or_after_old_data_is_refused) {
  TempDir dir;
  dir.write("in.wav", referenceOutput(quietImage(2048, 5), "g.bin"));
  for (const char* option : {"--extract=/dev/stderr", "--plot=/dev/stderr"}) {
    RunResult r = runProgram(TONECHECK_BINARY, {option, "in.wav"}, dir.path());
    EXPECT_EQ(r.status, 2) << option;
    // The third character tells the two options apart, 'e' for --extract and 'p' for --plot, and
    // selects the word that the message uses.
    EXPECT_EQ(r.err, std::string("tonecheck: standard error is the output file; send the ") +
                         (option[2] == 'e' ? "extract" : "plot") + " elsewhere\n")
        << option;
  }
  const std::string log = dir / "log.img";
  dir.write("log.img", toBytes("old"));
  RunResult r = fault::runProgramWithSetup(TONECHECK_BINARY, {"--extract=-", "in.wav"}, dir.path(),
                                           [log] {
                                             // Opened for appending to a file with three bytes in
                                             // it. The extract would start after them, so the file
                                             // as a whole would be no valid extract.
                                             int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
                                             ::dup2(fd, 1);
                                             ::close(fd);
                                           });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tonecheck: standard output appends to a file that holds data\n");
  EXPECT_TRUE(sameBytes(dir.read("log.img"), toBytes("old")));
}
#endif

// A closed descriptor 1 stands on /dev/null: a load sent there would be
// lost while the run says it was written.
TEST(StandardStreams, closed_standard_output_named_as_the_output_is_refused_before_anything) {
  const std::vector<std::vector<std::string>> refused = {
      {"-d1", "-o-", "g.bin"},
      {"-d0", "--stdout", "g.bin"},
      {"-d1", "-o/dev/stdout", "g.bin"},
      {"-d3", "-o/dev/fd/1", "g.bin"},
      {"-d1", "-ostdout.lnk", "g.bin"},
      {"-d1", "s.bin"},  // s.wav a link to /dev/stdout
  };
  // The folder holds two links to /dev/stdout, one to be named with -o and one where the default
  // output of s.bin would go. The last row reaches standard output without an option, so the check
  // cannot be tied to the handling of -o.
  for (const std::vector<std::string>& args : refused) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 3));
    dir.write("s.bin", quietImage(2048, 3));
    ::symlink("/dev/stdout", (dir / "stdout.lnk").c_str());
    ::symlink("/dev/stdout", (dir / "s.wav").c_str());
    Files before = snapshot(dir);
    RunResult r = runWithSetup(args, dir.path(), [] { ::close(1); });
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.err, "ERROR: standard output is closed\n") << args[1];
    expectKeptAndCreated(before, snapshot(dir), {}, args[1]);
  }
  // /dev/null by its own name is no standard output.
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 3));
  // Descriptor 1 is closed in this run as well, yet it must succeed. A comparison of the two
  // targets alone would find the same device and refuse, so the program has to tell an output that
  // means standard output from one that names /dev/null.
  RunResult r = runWithSetup({"-d1", "-o/dev/null", "g.bin"}, dir.path(), [] { ::close(1); });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A report that cannot be written is no success; the output file that was
// finished stays.  A reader that leaves a pipe is no failure (above).
TEST(StandardStreams, standard_output_that_cannot_be_written_fails_the_run) {
  struct FullCase {
    const char* program;
    std::vector<std::string> args;
    int status;
    bool wavKept;
  };
  const std::string kFull = "ERROR: standard output: No space left on device\n";
  // /dev/full accepts an open but fails each write with "No space left on device". At -d0 tonebin
  // has nothing to report, so the same descriptor does no harm and the status is 0. In the two
  // cases that do convert and report, the run fails although g.wav is complete.
  std::vector<FullCase> cases = {
      {TONEBIN_BINARY, {"--help"}, 1, false},
      {TONEBIN_BINARY, {"--version"}, 1, false},
      {TONEBIN_BINARY, {"g.bin"}, 1, true},
      {TONEBIN_BINARY, {"-d3", "g.bin"}, 1, true},
      {TONEBIN_BINARY, {"-d0", "g.bin"}, 0, true},
#ifdef TONECHECK_BINARY
      {TONECHECK_BINARY, {"--help"}, 2, false},
      {TONECHECK_BINARY, {"ref.wav"}, 2, false},
      {TONECHECK_BINARY, {"ref.wav", "g.bin"}, 2, false},
#endif
  };
  const Bytes image = quietImage(4096, 7);
  const Bytes ref = referenceOutput(image, "g.bin");
  for (const FullCase& c : cases) {
    TempDir dir;
    dir.write("g.bin", image);
    dir.write("ref.wav", ref);
    std::string what = std::string(c.program) + " " + c.args[0];
    RunResult r = fault::runProgramWithSetup(c.program, c.args, dir.path(), [] {
      int fd = ::open("/dev/full", O_WRONLY);
      ::dup2(fd, 1);
      ::close(fd);
    });
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.status == 0 ? "" : kFull) << what;
    EXPECT_EQ(dir.exists("g.wav"), c.wavKept) << what;
    if (c.wavKept) {
      EXPECT_TRUE(sameBytes(dir.read("g.wav"), ref)) << what;
    }
  }
}

// ---------------------------------------------------------------------------
// Skip, go on, tell the truth.

struct SkipCase {
  std::string what;
  std::vector<std::string> args;
  std::string out, err;
  int status;
  std::vector<std::string> created;
};

TEST(SkipAndCount, unusable_images_skip_their_entry_and_the_count_tells_how_many) {
  // The count at the end is in images, while banner and lines are per entry. In "equal entries
  // count once" the repeated group adds its two images once, x.bin is counted twice and h.bin
  // once, which gives 4 of 5. The lines about unmatched names come first in the expected text,
  // since names are looked up before the first entry is converted.
  const std::vector<SkipCase> cases = {
      {"short image among good ones",
       {"-d1", "short.bin", "g.bin"},
       banner(2) + "short.bin -> skipped\ng.bin -> g.wav\n",
       "Skipping short.bin: 100" + kCartSizes + "1 of 2 images skipped\n",
       1,
       {"g.wav"}},
      {"empty and oversized images at -d0",
       {"-d0", "empty.bin", "g.bin", "huge.bin"},
       "",
       "Skipping empty.bin: 0" + kCartSizes + "Skipping huge.bin: 70000" + kCartSizes +
           "2 of 3 images skipped\n",
       1,
       {"g.wav"}},
      {"the Supercharger takes no 8K cartridge",
       {"-d0", "-ts", "f8.bin", "g.bin"},
       "",
       "Skipping f8.bin: 8192" + kSuperchargerSizes + "1 of 2 images skipped\n",
       1,
       {"g.wav"}},
      {"a group skips whole, with its first failure only",
       {"-d1", "g.bin+short.bin+missing.bin", "h.bin"},
       banner(2) + "g.bin+short.bin+missing.bin -> skipped\nh.bin -> h.wav\n",
       "Skipping short.bin: 100" + kCartSizes + "3 of 4 images skipped\n",
       1,
       {"h.wav"}},
      {"missing, directory and FIFO members cannot be opened",
       {"-d1", "g.bin+missing.bin", "h.bin+sub", "+pipe.bin"},
       banner(3) + "g.bin+missing.bin -> skipped\nh.bin+sub -> skipped\n+pipe.bin -> skipped\n",
       "ERROR: unable to open .bin file missing.bin\n  No such file or directory\nERROR: unable to open .bin file sub\n  Is a directory\n"
       "ERROR: unable to open .bin file pipe.bin\n  not a regular file\n5 of 5 images skipped\n",
       1,
       {}},
      {"equal entries count once, unmatched names each time",
       {"-d0", "g.bin+short.bin", "x.bin", "g.bin+short.bin", "x.bin", "h.bin"},
       "",
       "No files matching x.bin in current directory!\n"
       "No files matching x.bin in current directory!\n"
       "Skipping short.bin: 100" +
           kCartSizes + "4 of 5 images skipped\n",
       1,
       {"h.wav"}},
      {"a pattern that matches nothing",
       {"-d1", "*.nope", "g.bin"},
       banner(1) + "g.bin -> g.wav\n",
       "No files matching *.nope in current directory!\n1 of 2 images skipped\n",
       1,
       {"g.wav"}},
      {"names given and none matched: no usage, no banner",
       {"-d1", "x.bin", "y*.bin"},
       "",
       "No files matching x.bin in current directory!\n"
       "No files matching y*.bin in current directory!\n2 of 2 images skipped\n",
       1,
       {}},
      {"every entry skipped",
       {"-d1", "short.bin", "empty.bin"},
       banner(2) + "short.bin -> skipped\nempty.bin -> skipped\n",
       "Skipping short.bin: 100" + kCartSizes + "Skipping empty.bin: 0" + kCartSizes +
           "2 of 2 images skipped\n",
       1,
       {}},
      {"a skipped entry writes no -o file, and is named as given",
       {"-d0", "-oout.wav", "./short.bin"},
       "",
       "Skipping ./short.bin: 100" + kCartSizes + "1 of 1 images skipped\n",
       1,
       {}},
      {"nothing skipped, no count", {"-d0", "g.bin", "h.bin"}, "", "", 0, {"g.wav", "h.wav"}},
  };
  // The same set of files for each row, from usable images to an empty one, an oversized one and a
  // folder. A row picks what it needs by name, and the unused files show that a run leaves them
  // alone.
  for (const SkipCase& c : cases) {
    TempDir dir;
    dir.write("g.bin", quietImage(2048, 1));
    dir.write("h.bin", quietImage(4096, 2));
    dir.write("f8.bin", quietImage(8192, 3));
    dir.write("short.bin", Bytes(100, 0x22));
    dir.write("empty.bin", {});
    dir.write("huge.bin", patternImage(70000, 4));
    std::filesystem::create_directory(dir / "sub");
    // A FIFO without a writer. Opening it the ordinary way to read would wait for ever, so the
    // program has to find out that it is no regular file without getting stuck.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    Files before = snapshot(dir);
    RunResult r = runTonebin(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    expectKeptAndCreated(before, snapshot(dir), c.created, c.what);
  }
}

// Both streams on one file: each skip line is followed by its message, and
// the count comes last.
TEST(SkipAndCount, skip_lines_come_before_their_message_and_the_count_last) {
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 1));
  dir.write("short.bin", Bytes(100, 0x22));
  RunResult r =
      runWithSetup({"-d1", "short.bin+g.bin", "x.bin", "g.bin"}, dir.path(), [] { ::dup2(1, 2); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "No files matching x.bin in current directory!\n" + banner(2) +
                       "short.bin+g.bin -> skipped\nSkipping short.bin: 100" + kCartSizes +
                       "g.bin -> g.wav\n3 of 4 images skipped\n");
}

TEST(SkipAndCount, a_skipped_64k_image_forces_no_blank_pages_on_later_entries) {
  TempDir dir;
  Bytes withBlank = quietImage(4096, 8);
  // Bytes 256 to 511, so page 1 if pages are counted from 0, are set to zero. This single blank
  // page is what makes the effect of a preceding 64K image visible in the output.
  std::fill(withBlank.begin() + 256, withBlank.begin() + 512, 0x00);  // page 1 blank
  dir.write("late.bin", withBlank);
  dir.write("mb.bin", patternImage(65536, 9));
  // Alone, late.bin leaves its blank page out; after a converted 64K image
  // it sends it, which makes the two outputs differ.
  RunResult alone = runTonebin({"-d0", "-r", "-oalone.raw", "late.bin"}, dir.path());
  ASSERT_EQ(alone.status, 0) << alone.err;
  std::filesystem::create_directory(dir / "forced");
  RunResult forced = runTonebin({"-d0", "-r", "-oforced", "mb.bin", "late.bin"}, dir.path());
  ASSERT_EQ(forced.status, 0) << forced.err;
  // Checks that the test can still detect something. If a converted 64K image made no difference
  // to late.bin, the comparison further down would succeed whether or not a skipped one had an
  // effect.
  ASSERT_FALSE(dir.read("forced/late.wav") == dir.read("alone.raw"))
      << "a 64K image no longer forces blank pages; this test shows nothing";

  // The first entry contains a 64K image but is skipped for its missing second member. Whatever
  // the 64K image switches on for later entries must depend on the entry being converted, and not
  // on the image having been looked at.
  RunResult r = runTonebin({"-d0", "-r", "mb.bin+missing.bin", "late.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: unable to open .bin file missing.bin\n  No such file or directory\n2 of 3 images skipped\n");
  EXPECT_TRUE(sameBytes(dir.read("late.wav"), dir.read("alone.raw")))
      << "a skipped 64K image forced blank pages on a later entry";
  EXPECT_FALSE(dir.exists("mb.wav"));
}

// ---------------------------------------------------------------------------
// No two entries write one file.

TEST(Collisions, two_entries_that_would_write_one_file_stop_the_run_before_anything) {
  struct CollisionCase {
    std::vector<std::string> args;
    std::string out, err;
  };
  // The message names the two entries as they were given and the output they share. When several
  // pairs collide, as in the last row where a.bin and b.bin are both doubled, the pair with a.bin
  // is reported and the run stops there.
  const std::vector<CollisionCase> cases = {
      {{"a.bin", "./a.bin"}, "", "ERROR: a.bin and ./a.bin would both write a.wav\n"},
      {{"sub/a.bin", "a.bin"}, "", "ERROR: sub/a.bin and a.bin would both write a.wav\n"},
      {{"a.bin", "a.a26"}, "", "ERROR: a.bin and a.a26 would both write a.wav\n"},
      {{"a.bin+b.bin", "a.bin"}, "", "ERROR: a.bin+b.bin and a.bin would both write a.wav\n"},
      {{"b.bin", "a.bin", "+a.bin"}, "", "ERROR: a.bin and +a.bin would both write a.wav\n"},
      {{"-oout", "a.bin", "sub/a.bin"},
       "",
       "ERROR: a.bin and sub/a.bin would both write out/a.wav\n"},
      {{"-d0", "a.bin", "./a.bin"}, "", "ERROR: a.bin and ./a.bin would both write a.wav\n"},
      // After the "No files matching" lines, before confirmations, prompt
      // and banner.
      {{"x.bin", "a.bin", "./a.bin"},
       "",
       "No files matching x.bin in current directory!\n"
       "ERROR: a.bin and ./a.bin would both write a.wav\n"},
      {{"-c01", "-m02", "a.bin", "./a.bin"},
       "",
       "ERROR: a.bin and ./a.bin would both write a.wav\n"},
      {{"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "sub/e.bin"},
       "",
       "ERROR: e.bin and sub/e.bin would both write e.wav\n"},
      {{"a.bin", "b.bin", "sub/a.bin", "./b.bin"},
       "",
       "ERROR: a.bin and sub/a.bin would both write a.wav\n"},
  };
  for (const CollisionCase& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "out");
    for (const char* n :
         {"a.bin", "a.a26", "b.bin", "c.bin", "d.bin", "e.bin", "sub/a.bin", "sub/e.bin"})
      dir.write(n, quietImage(2048, 1));
    dir.write("a.wav", toBytes("old a.wav"));
    Files before = snapshot(dir);
    // An answer is ready on standard input, so a prompt would be accepted and the run would go on.
    // The row with six names is enough for a prompt, and its absence from the expected text proves
    // that collisions are found earlier.
    RunResult r = runTonebin(c.args, dir.path(), "y\n");
    std::string what = c.args[0] + " " + c.args[1] + " ...";
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    expectKeptAndCreated(before, snapshot(dir), {}, what);
  }
}

// Two names of one file collide however they are spelled: links to a
// file or to a name not yet written, a link to the folder, "." and "..".
TEST(Collisions, outputs_that_lead_to_one_file_collide_whatever_their_spelling) {
  struct LinkCollision {
    std::string what;
    std::string link, text;  // out/b.wav is made a link with this text
    bool oldFile;            // out/a.wav exists
  };
  // In each case the second output is a link that leads to the first. Some targets do not exist
  // yet, so the comparison must work on resolved paths and cannot depend on the two names already
  // sharing a file. An empty text again stands for the absolute path.
  const std::vector<LinkCollision> cases = {
      {"link to the first output", "out/b.wav", "a.wav", true},
      {"link to the first output not yet written", "out/b.wav", "a.wav", false},
      {"absolute link", "out/b.wav", "", true},
      {"link through the parent", "out/b.wav", "../out/./a.wav", false},
      {"link through a link to the folder", "out/b.wav", "../alias/a.wav", true},
  };
  for (const LinkCollision& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    ::symlink("out", (dir / "alias").c_str());
    dir.write("a.bin", quietImage(2048, 1));
    dir.write("b.bin", quietImage(2048, 2));
    if (c.oldFile) dir.write("out/a.wav", toBytes("old a.wav"));
    std::string text = c.text.empty() ? dir / "out/a.wav" : c.text;
    ASSERT_EQ(::symlink(text.c_str(), (dir / c.link).c_str()), 0) << c.what;
    Files before = snapshot(dir);
    RunResult r = runTonebin({"-oout", "a.bin", "b.bin"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // The output is named the way the first entry reaches it, out/a.wav, and not by the link
    // through which the second gets there.
    EXPECT_EQ(r.err, "ERROR: a.bin and b.bin would both write out/a.wav\n") << c.what;
    expectKeptAndCreated(before, snapshot(dir), {}, c.what);
  }
}

#ifdef TONECHECK_BINARY
TEST(Collisions, tonecheck_outputs_that_lead_to_one_file_are_refused) {
  struct CheckCollision {
    std::string extract, plot;
    bool oExists;
  };
  // Pairs of spellings for one file o: through the current folder, through a subfolder and back,
  // through a link, and by its absolute path. "ABS" is a marker that the loop replaces, because
  // the folder's path is not known before it exists.
  const std::vector<CheckCollision> cases = {
      {"o", "./o", false},       {"o", "sub/../o", false}, {"o", "lnk", false},
      {"o", "lnk", true},        {"lnk", "o", false},      {"o", "ABS", true},
      {"./sub/../o", "o", true},
  };
  const Bytes ref = referenceOutput(quietImage(2048, 3), "g.bin");
  for (const CheckCollision& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    dir.write("in.wav", ref);
    if (c.oExists) dir.write("o", toBytes("old o"));
    ::symlink("o", (dir / "lnk").c_str());
    std::string plot = c.plot == "ABS" ? dir / "o" : c.plot;
    Files before = snapshot(dir);
    RunResult r =
        runProgram(TONECHECK_BINARY, {"--extract=" + c.extract, "--plot=" + plot, "in.wav"},
                   dir.path());
    std::string what = c.extract + " " + c.plot;
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    // The message quotes the extract's name as it was typed, so for "./sub/../o" the long form is
    // expected and not a shortened one.
    EXPECT_EQ(r.err, "tonecheck: --extract and --plot name the same file " + c.extract + "\n")
        << what;
    expectKeptAndCreated(before, snapshot(dir), {}, what);
  }
}
#endif

// The pattern a*.bin expands to a.bin and so becomes a third copy of the same entry. Copies are
// dropped before the collision check, or the entry would collide with itself. Compare "./a.bin",
// which is spelled differently and does count as a second entry.
TEST(Collisions, equal_entries_are_one_entry_and_do_not_collide) {
  TempDir dir;
  dir.write("a.bin", quietImage(2048, 1));
  RunResult r = runTonebin({"-d1", "a.bin", "a.bin", "a*.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner(1) + "a.bin -> a.wav\n");
  EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------------------
// Queueing is linear.

// A sanitized build runs several times slower; the bounds still catch a
// queue that grows with the square of its names.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 4;
#else
constexpr double kSlowdown = 1;
#endif

TEST(Queueing, a_hundred_thousand_names_queue_in_well_under_a_second_each) {
  TempDir dir;
  dir.write("g.bin", quietImage(2048, 1));
  std::vector<std::string> same = {"-d0"};
  // The arguments have to fit the system's limit for starting a program, which counts the strings
  // and a pointer for each. More or longer names may keep the program from starting at all.
  same.insert(same.end(), 100000, "g.bin");
  auto start = std::chrono::steady_clock::now();
  RunResult r = runTonebin(same, dir.path());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"g.bin", "g.wav"}));
  // Three seconds for 100000 names leave room for a slow machine. Comparing each name with all
  // earlier ones would take about five billion comparisons and exceed the bound.
  EXPECT_LT(seconds, 3.0 * kSlowdown) << "100000 equal names";

  // Distinct entries that all skip: each is queued, checked for collisions
  // and counted.
  std::vector<std::string> distinct = {"-d0"};
  // Each group has a missing first member, so it is skipped whole and no time goes into
  // conversion. With two images per group, 50000 groups give the 100000 images that the last line
  // must report.
  for (int i = 0; i < 50000; ++i) distinct.push_back("n" + std::to_string(i) + ".bin+g.bin");
  start = std::chrono::steady_clock::now();
  // The answer is supplied because so many entries would otherwise stop at the confirmation
  // prompt.
  r = runTonebin(distinct, dir.path(), "y\n");
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  std::string tail = "100000 of 100000 images skipped\n";
  // Only the last line is compared, since 50000 error messages stand before it. The size is
  // checked first: for a shorter text the subtraction would wrap around to a huge position.
  EXPECT_TRUE(r.err.size() > tail.size() &&
              r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
      << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
  EXPECT_LT(seconds, 5.0 * kSlowdown) << "50000 distinct groups";
}

}  // namespace
