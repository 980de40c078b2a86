// Fuzzes whole runs from the command line: the input is split at NUL bytes
// into an argument vector and run in a scratch directory holding a few
// images, exactly as a user's shell would hand it over.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "scratch.h"
#include "tonebin/run.h"

namespace {

void writeImage(const std::string& name, size_t size, uint8_t seed) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    f.put(static_cast<char>(i % 97 < 40 ? seed : x >> 16));
  }
}

// A scratch directory of our own, entered once; everything a run writes
// stays inside it because no argument may hold a slash.
// The images: one of every size the converter takes, and one it does not.
std::vector<size_t> scratchImageSizes() {
  std::vector<size_t> sizes = imageSizes();
  sizes.push_back(100);
  return sizes;
}

// Puts back any image that a run replaced (an -o naming one, say).
void layImages() {
  uint8_t seed = 1;
  static const std::vector<size_t> sizes = scratchImageSizes();
  for (size_t size : sizes) {
    std::string name = "i" + std::to_string(size) + ".bin";
    std::error_code ec;
    if (std::filesystem::file_size(name, ec) != size || ec) writeImage(name, size, seed);
    ++seed;
  }
}

void enterScratch() {
  static bool done = false;
  if (done) return;
  done = true;
  if (::chdir(makeScratchDir("tonebin-fuzz").c_str()) != 0) std::abort();
  layImages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratch();
  std::vector<std::string> args{"tonebin"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '/') return 0;  // keep every path inside the scratch directory
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  args.push_back(current);
  if (args.size() > 64) return 0;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  std::ostringstream out, err;
  std::istringstream in("y");
  Console con{out, err, in};
  tonebinMain(static_cast<int>(args.size()), argv.data(), con);
  // Remove what the run wrote, keeping the images.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    if (e.path().extension() != ".bin") std::filesystem::remove_all(e.path());
  }
  layImages();
  return 0;
}
