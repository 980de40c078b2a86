// The output file: whole or nothing for regular files, direct for FIFOs
// and descriptors, every byte in order however it was handed over.
#include "io/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/e2e.h"

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

void writeAll(OutputFile& f, const Bytes& b) { f.write(b); }

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type: a regular file's 0100640 becomes 0640, while the set-id and
  // sticky bits stay.
  return st.st_mode & 07777;
}

TEST(OutputFile, replaces_a_file_only_when_committed) {
  TempDir dir;
  dir.write("out.wav", bytesOf("old"));
  {
    OutputFile f;
    ASSERT_TRUE(f.open(dir / "out.wav"));
    writeAll(f, patternImage(5000));
    f.commit();
  }
  EXPECT_TRUE(sameBytes(dir.read("out.wav"), patternImage(5000)));
  {
    OutputFile f;
    ASSERT_TRUE(f.open(dir / "out.wav"));
    writeAll(f, bytesOf("new"));
    // Until the commit the old file stands, and the new one has no name
    // (or, where the system has no unnamed files, a marked one).
    EXPECT_TRUE(sameBytes(dir.read("out.wav"), patternImage(5000)));
    for (const std::string& name : dir.list()) {
      if (name != "out.wav") {
        EXPECT_EQ(name.rfind(".out.wav.tonebin-", 0), 0u) << name;
      }
    }
  }  // not committed: discarded
  EXPECT_TRUE(sameBytes(dir.read("out.wav"), patternImage(5000)));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"out.wav"});
}

TEST(OutputFile, new_file_appears_only_when_committed) {
  TempDir dir;
  OutputFile f;
  ASSERT_TRUE(f.open(dir / "new.wav"));
  writeAll(f, bytesOf("abc"));
  EXPECT_FALSE(dir.exists("new.wav"));
  // The same object is opened again after discard(), which must leave no buffered bytes behind: a
  // stale "abc" would make the file "abcabc".
  f.discard();
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
  ASSERT_TRUE(f.open(dir / "new.wav"));
  writeAll(f, bytesOf("abc"));
  f.commit();
  EXPECT_TRUE(sameBytes(dir.read("new.wav"), bytesOf("abc")));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"new.wav"});
}

TEST(OutputFile, mode_of_a_replaced_file_is_kept) {
  TempDir dir;
  dir.write("out.wav", bytesOf("old"));
  ASSERT_EQ(::chmod((dir / "out.wav").c_str(), 0640), 0);
  OutputFile f;
  ASSERT_TRUE(f.open(dir / "out.wav"));
  writeAll(f, bytesOf("new"));
  f.commit();
  EXPECT_EQ(modeOf(dir / "out.wav"), 0640u);
  // A new file gets what the umask leaves of 0666.
  mode_t old = ::umask(022);
  OutputFile g;
  ASSERT_TRUE(g.open(dir / "fresh.wav"));
  // Nothing was written, yet commit() still puts an empty file in place: flush() skips an empty
  // buffer and the rename goes ahead.
  g.commit();
  ::umask(old);
  EXPECT_EQ(modeOf(dir / "fresh.wav"), 0644u);
}

TEST(OutputFile, symbolic_link_stays_and_its_file_is_replaced) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  dir.write("real/target.wav", bytesOf("old"));
  // The link's text is relative, so it must be resolved from the link's folder rather than the
  // working directory.
  ASSERT_EQ(::symlink("real/target.wav", (dir / "link.wav").c_str()), 0);
  OutputFile f;
  ASSERT_TRUE(f.open(dir / "link.wav"));
  writeAll(f, bytesOf("new bytes"));
  f.commit();
  struct stat st;
  // lstat looks at the link itself; stat would follow it and see a regular file even if the link
  // survived.
  ASSERT_EQ(::lstat((dir / "link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(sameBytes(dir.read("real/target.wav"), bytesOf("new bytes")));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"link.wav", "real"}));
  // A link to a file not there yet creates that file.
  ASSERT_EQ(::symlink("real/later.wav", (dir / "later.wav").c_str()), 0);
  ASSERT_TRUE(f.open(dir / "later.wav"));
  writeAll(f, bytesOf("x"));
  f.commit();
  EXPECT_TRUE(sameBytes(dir.read("real/later.wav"), bytesOf("x")));
}

TEST(OutputFile, fifo_gets_exactly_the_bytes) {
  TempDir dir;
  std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 3 MiB is above half the 1 MiB buffer, so write() sends it straight on. It is also more than a
  // pipe usually holds, hence the reader in its own thread.
  Bytes sent = patternImage(3 << 20, 5), got;
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    ::close(fd);
  });
  {
    OutputFile f;
    // EXPECT, not ASSERT: an early return would destroy a joinable thread, which ends the process.
    EXPECT_TRUE(f.open(fifo));
    writeAll(f, sent);
    // commit() closes the descriptor that open() made, which gives the reader its end of file;
    // without that, join() below would wait forever.
    f.commit();
  }
  reader.join();
  EXPECT_TRUE(sameBytes(got, sent));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, name_of_an_open_descriptor_is_written_directly) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  {
    OutputFile f;
    ASSERT_TRUE(f.open("/dev/fd/" + std::to_string(p[1])));
    writeAll(f, bytesOf("through"));
    f.commit();
  }
  ::close(p[1]);  // the file does not own the descriptor
  char buf[16];
  ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  // A failed read gives -1, which must not turn into a huge size_t length.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "through");
  OutputFile closed;
  // No descriptor 987 is open here, so open() must refuse the name instead of failing later at a
  // write.
  EXPECT_FALSE(closed.open("/dev/fd/987"));
}

// Small and large pieces, many of them, arrive in the order given.
TEST(OutputFile, pieces_arrive_in_order) {
  TempDir dir;
  // Past half the buffer, so write() first flushes the gathered pieces and then sends this block
  // directly; without that flush it would overtake them.
  Bytes big = patternImage((1 << 20) + 12345, 9);
  std::vector<Bytes> stable;
  for (int i = 0; i < 3000; ++i) stable.push_back(Bytes(3, static_cast<uint8_t>(i)));
  Bytes expected;
  OutputFile f;
  ASSERT_TRUE(f.open(dir / "out"));
  for (int round = 0; round < 2; ++round) {
    for (const Bytes& s : stable) {
      f.write(s);
      expected.insert(expected.end(), s.begin(), s.end());
      // The inverted byte marks each piece's end: for i = 1 the output holds 1, 1, 1, 254. One
      // round gathers 3000 * 4 = 12000 bytes, which fit the buffer until big comes.
      Bytes one = {static_cast<uint8_t>(s[0] ^ 0xFF)};
      f.write(one);
      expected.push_back(one[0]);
    }
    f.write(big);
    expected.insert(expected.end(), big.begin(), big.end());
  }
  f.commit();
  EXPECT_TRUE(sameBytes(dir.read("out"), expected));
}

TEST(OutputFile, targets_that_cannot_be_written) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  OutputFile f;
  EXPECT_FALSE(f.open(dir / "sub"));
  EXPECT_FALSE(f.open(dir / "none/out.wav"));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"sub"});
}

TEST(OutputFile, full_device_is_reported_at_commit) {
  OutputFile f;
  f.holds("WAV file");
  ASSERT_TRUE(f.open("/dev/full"));
  // 100 bytes stay in the buffer, so the device is first written when commit() flushes.
  writeAll(f, patternImage(100));
  try {
    f.commit();
    ADD_FAILURE() << "commit succeeded";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "ERROR: unable to write WAV file /dev/full\n  No space left on device\n");
  }
}

// A write that fails part way (here a file-size limit) leaves the old file
// and no temporary file.  Run in a child, which the limit would otherwise
// outlast.
TEST(OutputFile, failed_write_leaves_the_old_file_and_no_temporary) {
  TempDir dir;
  dir.write("out.wav", bytesOf("old"));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past 4096 bytes fails with an error instead of killing the
    // child.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    OutputFile f;
    // _exit skips the destructors and exit handlers copied from the parent, so dir is not cleaned
    // up here. Codes: 2 open refused, 3 another message, 4 no failure.
    if (!f.open(dir / "out.wav")) ::_exit(2);
    try {
      // 1 MiB goes out directly, so the failure comes from this write(), which discards the
      // temporary before it throws.
      f.write(patternImage(1 << 20));
      f.commit();
    } catch (const RunEnd& end) {
      ::_exit(end.message ==
                      "ERROR: unable to write file " + (dir / "out.wav") + "\n  File too large\n"
                  ? 0
                  : 3);
    }
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(sameBytes(dir.read("out.wav"), bytesOf("old")));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"out.wav"});
}

}  // namespace
