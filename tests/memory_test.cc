// Compressed files of any length in bounded memory: the encoders write into
// the output block by block, so a long "+" group takes about the memory of
// one load.  Each image of a group keeps only its own plan (some 64 KB).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "sinks/encoder.h"
#include "support/e2e.h"

namespace {

// The peak resident memory of tonebin run with args in cwd, in KiB, or -1
// when it fails.
long peakKib(const std::vector<std::string>& args, const std::string& cwd) {
  pid_t pid = startProgram(TONEBIN_BINARY, args, cwd, [] {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
  });
  struct rusage usage {};
  if (waitForProgram(pid, &usage) != 0) return -1;
  return usage.ru_maxrss;
}

struct MemoryCase {
  const char* format;
  size_t imageBytes;
  int images;
};

// A file built in memory would add some 50 MB for eight 64K images in FLAC
// at -k2, and 9 MB for six 32K images in MP3.
const MemoryCase kCases[] = {{"flac", 65536, 8}, {"mp3", 32768, 6}};

TEST(BoundedMemory, ALongGroupTakesAboutTheMemoryOfOneLoad) {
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

}  // namespace
