// Fuzzes tonecheck's reading of its input: every input is checked once as
// audio (tonecheck's own WAV reader, or libsndfile for what is no WAV) with
// an extract and a plot written, and once as a raw load stream, all in a
// scratch directory of its own.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check/check.h"
#include "scratch.h"

namespace {

const std::string& scratchDir() { return makeScratchDir("tonecheck-fuzz"); }

void check(std::initializer_list<const char*> args) {
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  std::vector<const char*> argv(args);
  int status = tonecheckMain(static_cast<int>(argv.size()), argv.data(), con);
  if (status < kCheckClean || status > kCheckUnusable) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = scratchDir() + "/input";
  const std::string extract = "--extract=" + scratchDir() + "/extract.bin";
  const std::string plot = "--plot=" + scratchDir() + "/plot.svg";
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  check({"tonecheck", extract.c_str(), plot.c_str(), file.c_str()});
  check({"tonecheck", "--channel=right", file.c_str()});
  check({"tonecheck", "--raw", extract.c_str(), file.c_str()});
  return 0;
}
