#include "check/loads.h"

#include <algorithm>
#include <optional>

#include "check/signal.h"

namespace {

// Alternating symbols that must come before the sync byte's closing zeros.
constexpr size_t kMinSyncRun = 16;
// After two equal symbols, the tone goes on (the pair was a glitch, not
// the sync byte) when most of the next symbols still alternate: noise
// breaks a tone now and then, while the bytes of a load alternate only
// half the time.
constexpr size_t kToneGoesOnWindow = 64;
constexpr size_t kToneGoesOnAlternations = 48;
// Alternating symbols after a header announcing no pages: the tone after
// an empty load.  (0x00 also stands for 256 pages.)
constexpr size_t kToneAfterEmptyLoad = 32;
constexpr size_t kByteSymbols = 8;
constexpr size_t kRecordSymbols = (2 + kPageBytes) * kByteSymbols;
constexpr int kPageCountWrap = 256;

bool alternating(const Track& t, size_t from, size_t count) {
  if (from + count > t.symbol.size()) return false;
  for (size_t i = from + 1; i < from + count; ++i)
    if (t.symbol[i] == t.symbol[i - 1]) return false;
  return true;
}

bool toneGoesOn(const Track& t, size_t from) {
  if (from + kToneGoesOnWindow > t.symbol.size()) return false;
  size_t alternations = 0;
  for (size_t i = from + 1; i < from + kToneGoesOnWindow; ++i)
    if (t.symbol[i] != t.symbol[i - 1]) ++alternations;
  return alternations >= kToneGoesOnAlternations;
}

uint8_t byteAt(const Track& t, size_t at, uint8_t zeroSymbol) {
  unsigned v = 0;
  for (size_t i = 0; i < kByteSymbols; ++i) v = v << 1 | (t.symbol[at + i] != zeroSymbol ? 1 : 0);
  return static_cast<uint8_t>(v);
}

bool sumsToTarget(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(sum) == kChecksumTarget;
}

// Reads the header block at symbol `at`; false when the input ends first.
bool readHeader(const Track& t, size_t at, uint8_t zeroSymbol, Load& load) {
  if (at + kHeaderBlockBytes * kByteSymbols > t.symbol.size()) return false;
  for (size_t i = 0; i < kHeaderBlockBytes; ++i)
    load.header[i] = byteAt(t, at + i * kByteSymbols, zeroSymbol);
  load.headerOk = sumsToTarget(load.header);
  load.position = t.position[at];
  load.zeroSymbol = zeroSymbol;
  return true;
}

void readRecords(const Track& t, size_t& at, Load& load) {
  load.pageRecords = load.header[3];
  if (load.pageRecords == 0 && at + kRecordSymbols <= t.symbol.size() &&
      !alternating(t, at, kToneAfterEmptyLoad))
    load.pageRecords = kPageCountWrap;
  for (int j = 0; j < load.pageRecords; ++j) {
    if (at + kRecordSymbols > t.symbol.size()) {
      load.truncated = true;
      load.endPosition = t.position.empty() ? 0 : t.position.back();
      at = t.symbol.size();
      return;
    }
    Record r;
    r.position = t.position[at];
    std::array<uint8_t, 2 + kPageBytes> bytes;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = byteAt(t, at + i * kByteSymbols, load.zeroSymbol);
    r.pgBank = bytes[0];
    r.checksum = bytes[1];
    std::copy(bytes.begin() + 2, bytes.end(), r.data.begin());
    r.ok = sumsToTarget(bytes);
    load.records.push_back(r);
    at += kRecordSymbols;
  }
}

}  // namespace

bool readLoad(const Track& t, size_t& at, Load& load) {
  size_t n = t.symbol.size();
  size_t run = 1;  // alternating symbols ending at k
  for (size_t k = at; k + 1 < n; ++k) {
    if (t.symbol[k + 1] != t.symbol[k]) {
      ++run;
      continue;
    }
    bool toneContinues = toneGoesOn(t, k + 1);
    if (run >= kMinSyncRun) {
      size_t header = k + 2;
      Load candidate;
      if (!readHeader(t, header, t.symbol[k + 1], candidate)) {
        // The input ends right after the sync byte.
        candidate.truncated = true;
        candidate.position = t.position[k + 1];
        candidate.endPosition = t.position.back();
        candidate.zeroSymbol = t.symbol[k + 1];
        load = candidate;
        at = n;
        return true;
      }
      if (candidate.headerOk || !toneContinues) {
        at = header + kHeaderBlockBytes * kByteSymbols;
        readRecords(t, at, candidate);
        load = std::move(candidate);
        return true;
      }
    } else if (!toneContinues) {
      at = k + 1;
      return false;
    }
    run = 1;
  }
  at = n;
  return false;
}

namespace {

std::optional<Tone> toneFrom(const std::vector<double>& edges, double position) {
  auto from = std::lower_bound(edges.begin(), edges.end(), position) - edges.begin();
  return findTone(edges, static_cast<size_t>(from));
}

}  // namespace

std::vector<Load> decodeAudio(std::span<const float> samples, unsigned sampleRate) {
  Crossings c = findCrossings(samples, sampleRate);
  const std::array<const std::vector<double>*, 2> edges = {&c.rising, &c.falling};
  std::vector<Load> loads;
  double position = 0;  // in samples
  while (true) {
    std::array<std::optional<Tone>, 2> tone = {toneFrom(c.rising, position), toneFrom(c.falling, position)};
    if (!tone[0] && !tone[1]) break;
    // Both kinds of edge can show a tone only where the chain has bent the
    // waveform; then the clearer alternation wins, else the earlier tone.
    size_t d = tone[0] ? 0 : 1;
    if (tone[0] && tone[1]) {
      double begin0 = c.rising[tone[0]->begin], end0 = c.rising[tone[0]->end];
      double begin1 = c.falling[tone[1]->begin], end1 = c.falling[tone[1]->end];
      bool overlap = begin0 < end1 && begin1 < end0;
      d = overlap ? (tone[1]->contrast() > tone[0]->contrast() ? 1 : 0) : (begin1 < begin0 ? 1 : 0);
    }
    const std::vector<double>& e = *edges[d];
    const Tone& found = *tone[d];

    Track t;
    double threshold = found.threshold();
    for (size_t i = found.begin; i + 1 < e.size(); ++i) {
      t.symbol.push_back(e[i + 1] - e[i] >= threshold ? 1 : 0);
      t.position.push_back(e[i] / sampleRate);
    }
    size_t at = 0;
    Load load;
    if (readLoad(t, at, load)) {
      load.fallingEdge = d == 1;
      load.zeroLength = load.zeroSymbol == 0 ? found.shortLength : found.longLength;
      load.oneLength = load.zeroSymbol == 0 ? found.longLength : found.shortLength;
      loads.push_back(std::move(load));
    }
    size_t next = std::max(found.begin + at, found.end);
    if (next >= e.size()) break;
    position = e[next];
  }
  return loads;
}

std::vector<Load> decodeRaw(std::span<const uint8_t> stream) {
  Track t;
  t.symbol.reserve(stream.size() * kByteSymbols);
  t.position.reserve(stream.size() * kByteSymbols);
  for (size_t i = 0; i < stream.size(); ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      t.symbol.push_back((stream[i] >> bit) & 1);
      t.position.push_back(static_cast<double>(i));
    }
  }
  std::vector<Load> loads;
  size_t at = 0;
  while (at < t.symbol.size()) {
    // The next tone: a run of alternating bits.
    size_t start = at;
    while (start < t.symbol.size() && !alternating(t, start, kMinTonePeriods)) ++start;
    if (start >= t.symbol.size()) break;
    at = start;
    Load load;
    if (readLoad(t, at, load)) loads.push_back(std::move(load));
    at = std::max(at, start + 1);
  }
  return loads;
}
