// Compressed files of any length in bounded memory: the encoders write into
// the output block by block, so a long "+" group takes about the memory of
// one load.  Each image of a group keeps only its own plan (some 64 KB).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "sinks/encoder.h"
#include "support/e2e.h"
#include "support/wav.h"
#ifdef TONECHECK_BINARY
#include "check/test_helpers.h"
#endif

namespace {

// The peak resident memory in KiB of program run with args in cwd, or -1
// when it fails.  Its standard input is a pipe that feed writes into, or
// empty without one.
long peakKib(const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd, const std::function<void(int)>& feed = nullptr,
             int status = 0) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  pid_t pid = startProgram(program, args, cwd, [&] {
    ::dup2(pipeFds[0], 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
  });
  ::close(pipeFds[0]);
  if (feed) {
    std::signal(SIGPIPE, SIG_IGN);
    feed(pipeFds[1]);
  }
  ::close(pipeFds[1]);
  struct rusage usage {};
  if (waitForProgram(pid, &usage) != status) return -1;
  return usage.ru_maxrss;
}

long peakKib(const std::vector<std::string>& args, const std::string& cwd) {
  return peakKib(TONEBIN_BINARY, args, cwd);
}

struct MemoryCase {
  const char* format;
  size_t imageBytes;
  int images;
};

// A file built in memory would add some 50 MB for eight 64K images in FLAC
// at -k2, and 9 MB for six 32K images in MP3.
const MemoryCase kCases[] = {{"flac", 65536, 8}, {"mp3", 32768, 6}};

TEST(BoundedMemory, a_long_group_takes_about_the_memory_of_one_load) {
  for (const MemoryCase& c : kCases) {
    SCOPED_TRACE(c.format);
    if (!canEncode(c.format[0] == 'f' ? AudioFormat::Flac : AudioFormat::Mp3))
      GTEST_SKIP() << "this build cannot write " << c.format;
    TempDir dir;
    std::string group;
    for (int i = 0; i < c.images; ++i) {
      std::string name = "m" + std::to_string(i) + ".bin";
      dir.write(name, patternImage(c.imageBytes, static_cast<uint8_t>(i + 1)));
      group += (i ? "+" : "") + name;
    }
    std::string format = std::string("--format=") + c.format;
    long one = peakKib({"-d0", "-k2", format, "-oone", "m0.bin"}, dir.path());
    long all = peakKib({"-d0", "-k2", format, "-oall", group}, dir.path());
    ASSERT_GT(one, 0);
    ASSERT_GT(all, 0);
    EXPECT_LT(all - one, 1024) << c.images << " images take " << all << " KiB, one takes " << one;
  }
}

// The sanitizers hold freed memory back for a while (some 256 MB), which
// a process's peak then counts.
#if defined(TONECHECK_BINARY) && !defined(__SANITIZE_ADDRESS__)
// tonecheck's peak reading a raw stream of the same load count times from
// a pipe.
long checkPeakKib(const std::vector<std::string>& args, const std::string& cwd, const Bytes& load,
                  int count) {
  return peakKib(TONECHECK_BINARY, args, cwd, [&](int fd) {
    for (int i = 0; i < count; ++i)
      for (size_t at = 0; at < load.size();) {
        ssize_t n = ::write(fd, load.data() + at, load.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
      }
  });
}

// Hours of noise or of silence with no load in them: what a search passes
// over is let go, so ten times the length takes what one does.
TEST(BoundedMemory, a_stream_without_a_load_is_checked_in_bounded_memory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine, so peaks say nothing";
#endif
  TempDir dir;
  auto peak = [&](bool noise, size_t megabytes) {
    return peakKib(TONECHECK_BINARY, {"-"}, dir.path(), [&](int fd) {
      // An 8-bit WAV on a pipe says nothing of its length.
      Bytes block = wav::riffFile({wav::chunk("fmt ", wav::fmtBody(1, 1, 8, 1)),
                                   wav::chunk("data", {}, 0xFFFFFFFF)});
      uint32_t x = 12345;
      for (size_t mb = 0; mb < megabytes; ++mb) {
        block.resize(block.size() + (1 << 20), 0x80);
        if (noise)
          for (size_t i = block.size() - (1 << 20); i < block.size(); ++i)
            block[i] = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
        for (size_t at = 0; at < block.size();) {
          ssize_t n = ::write(fd, block.data() + at, block.size() - at);
          if (n <= 0) return;
          at += static_cast<size_t>(n);
        }
        block.clear();
      }
    }, 1);
  };
  for (bool noise : {true, false}) {
    long one = peak(noise, 20), ten = peak(noise, 200);
    ASSERT_GT(one, 0);
    ASSERT_GT(ten, 0);
    EXPECT_LT(ten - one, 2 * 1024) << (noise ? "noise: " : "silence: ") << "200 MB take " << ten
                                  << " KiB, 20 MB take " << one;
  }
}

// An endless stream of loads: the plot draws the first thousand and counts
// the rest, so 20,000 loads take what a thousand do.
TEST(BoundedMemory, a_plot_of_an_endless_stream_keeps_the_first_thousand_loads) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine, so peaks say nothing";
#endif
  TempDir dir;
  Bytes page(256);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 5 + 1);
  const Bytes load = checktest::loadStream({page}, 64, 16);
  long few = checkPeakKib({"--raw", "--plot=few.svg", "-"}, dir.path(), load, 1000);
  long many = checkPeakKib({"--raw", "--plot=many.svg", "-"}, dir.path(), load, 20000);
  ASSERT_GT(few, 0);
  ASSERT_GT(many, 0);
  EXPECT_LT(many, 64 * 1024) << "20,000 loads take " << many << " KiB, 1,000 take " << few;
  EXPECT_LT(many - few, 4 * 1024) << "20,000 loads take " << many << " KiB, 1,000 take " << few;
  Bytes svg = dir.read("many.svg");
  EXPECT_NE(std::string(svg.begin(), svg.end())
                .find(">the first 1000 loads are drawn, 19000 more are not</text>"),
            std::string::npos);
}
#endif

}  // namespace
