// A scratch directory for a fuzz target, removed when the fuzzer exits
// normally (a crash leaves it, with what the failing run wrote).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cart/schemes.h"
#include "format/load_format.h"

// Every image size the converter takes, smallest first.
inline std::vector<size_t> imageSizes() {
  std::vector<size_t> sizes = cartridgeSizes();
  sizes.insert(sizes.end(), std::begin(supercharger::kImageSizes),
               std::end(supercharger::kImageSizes));
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

inline std::string& scratchPath() {
  static std::string path;
  return path;
}

inline const std::string& makeScratchDir(const char* prefix) {
  std::string& path = scratchPath();
  if (path.empty()) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchPath(), ec);
    });
  }
  return path;
}
