// What tonecheck's tests share: running the programs, and load audio made
// to order where tonebin cannot make the fault a test needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/load_format.h"
#include "format/riff.h"
#include "support/e2e.h"
#include "support/wav.h"

namespace checktest {

inline RunResult tonecheck(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& input = "") {
  return runProgram(TONECHECK_BINARY, args, cwd, input);
}

// Runs tonebin in dir; its output file's bytes.
inline Bytes tonebin(const TempDir& dir, std::vector<std::string> args, const std::string& out) {
  args.insert(args.begin(), "-o" + out);
  RunResult r = runTonebin(args, dir.path());
  if (r.status != 0) return {};
  return dir.read(out);
}

inline void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put32At(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A load of the pages given, as bytes: tone, sync byte, header block,
// records, closing tone.
inline Bytes loadStream(const std::vector<Bytes>& pages, size_t toneBytes = 64,
                        size_t closingBytes = 64, uint8_t multiLoad = 0) {
  Bytes s;
  s.reserve(toneBytes + closingBytes + 9 + pages.size() * load::kPageRecordBytes);
  s.assign(toneBytes, load::kToneByte);
  s.push_back(load::kSyncByte);
  load::HeaderBlock h{0xF000, 0xCA, static_cast<uint8_t>(pages.size()), multiLoad,
                      load::speedBytes(static_cast<int>(pages.size()))};
  auto hb = load::encodeHeaderBlock(h);
  s.insert(s.end(), hb.begin(), hb.end());
  for (size_t p = 0; p < pages.size(); ++p) {
    uint8_t pg = load::pageBankByte(static_cast<unsigned>(p), 0);
    s.push_back(pg);
    s.push_back(load::pageChecksum(pg, load::Page(pages[p].data(), load::kPageBytes)));
    s.insert(s.end(), pages[p].begin(), pages[p].end());
  }
  s.insert(s.end(), closingBytes, load::kToneByte);
  return s;
}

// The samples of a stream as an 8-bit square wave, high first: a zero bit
// `zero` samples, a one bit `one`.
inline Bytes squareSamples(const Bytes& stream, int zero = 6, int one = 10) {
  Bytes b;
  for (uint8_t byte : stream)
    for (int bit = 7; bit >= 0; --bit) {
      int n = (byte >> bit & 1) ? one : zero;
      for (int k = 0; k < n; ++k) b.push_back(k < (n + 1) / 2 ? 228 : 28);
    }
  return b;
}

// A canonical 8-bit mono WAV of these samples.
inline Bytes wav8(const Bytes& samples, uint32_t rate = 44100) {
  return wav::pcmFile({1, rate, 8}, samples);
}

}  // namespace checktest
