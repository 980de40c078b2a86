// The system's audio tools (ffmpeg, ffprobe, the sound server's), for the
// end-to-end tests of the encoded formats and of playing.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

// The tool's full path on PATH, if it is installed.
inline std::optional<std::string> findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs program with the variables (NAME=value) added to the environment.
inline RunResult runWithEnv(const std::vector<std::string>& env, const std::string& program,
                            const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all = env;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  return runProgram("/usr/bin/env", all, cwd);
}

// The frames of a WAV file: its data chunk, found by walking the chunks
// (a recorder may write others before it); empty when there is none.
inline Bytes wavData(const Bytes& wav) {
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    uint32_t size = le32(wav, at + 4);
    if (wav[at] == 'd' && wav[at + 1] == 'a' && wav[at + 2] == 't' && wav[at + 3] == 'a') {
      size_t end = std::min(wav.size(), at + 8 + size);
      return Bytes(wav.begin() + static_cast<long>(at + 8), wav.begin() + static_cast<long>(end));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}
