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

template <typename T>
bool alternating(const T& t, size_t from, size_t count) {
  if (from + count > t.size()) return false;
  for (size_t i = from + 1; i < from + count; ++i)
    if (t.symbolAt(i) == t.symbolAt(i - 1)) return false;
  return true;
}

template <typename T>
bool toneGoesOn(const T& t, size_t from) {
  if (from + kToneGoesOnWindow > t.size()) return false;
  size_t alternations = 0;
  for (size_t i = from + 1; i < from + kToneGoesOnWindow; ++i)
    if (t.symbolAt(i) != t.symbolAt(i - 1)) ++alternations;
  return alternations >= kToneGoesOnAlternations;
}

template <typename T>
uint8_t byteAt(const T& t, size_t at, uint8_t zeroSymbol) {
  unsigned v = 0;
  for (size_t i = 0; i < kByteSymbols; ++i) v = v << 1 | (t.symbolAt(at + i) != zeroSymbol ? 1 : 0);
  return static_cast<uint8_t>(v);
}

bool sumsToTarget(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(sum) == kChecksumTarget;
}

// Reads the header block at symbol `at`; false when the input ends first.
template <typename T>
bool readHeader(const T& t, size_t at, uint8_t zeroSymbol, Load& load) {
  if (at + kHeaderBlockBytes * kByteSymbols > t.size()) return false;
  for (size_t i = 0; i < kHeaderBlockBytes; ++i)
    load.header[i] = byteAt(t, at + i * kByteSymbols, zeroSymbol);
  load.headerOk = sumsToTarget(load.header);
  load.position = t.positionAt(at);
  load.zeroSymbol = zeroSymbol;
  return true;
}

template <typename T>
void readRecords(const T& t, size_t& at, Load& load) {
  load.pageRecords = load.header[3];
  if (load.pageRecords == 0 && at + kRecordSymbols <= t.size() &&
      !alternating(t, at, kToneAfterEmptyLoad))
    load.pageRecords = kPageCountWrap;
  for (int j = 0; j < load.pageRecords; ++j) {
    if (at + kRecordSymbols > t.size()) {
      load.truncated = true;
      load.endPosition = t.size() == 0 ? 0 : t.positionAt(t.size() - 1);
      at = t.size();
      return;
    }
    Record r;
    r.position = t.positionAt(at);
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

// Reads the next load from symbol `at` on; see readLoad.
template <typename T>
bool readLoadFrom(const T& t, size_t& at, Load& load) {
  size_t n = t.size();
  size_t run = 1;  // alternating symbols ending at k
  for (size_t k = at; k + 1 < n; ++k) {
    if (t.symbolAt(k + 1) != t.symbolAt(k)) {
      ++run;
      continue;
    }
    bool toneContinues = toneGoesOn(t, k + 1);
    if (run >= kMinSyncRun) {
      size_t header = k + 2;
      Load candidate;
      if (!readHeader(t, header, t.symbolAt(k + 1), candidate)) {
        // The input ends right after the sync byte.
        candidate.truncated = true;
        candidate.position = t.positionAt(k + 1);
        candidate.endPosition = t.positionAt(n - 1);
        candidate.zeroSymbol = t.symbolAt(k + 1);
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

// The periods between edges from a tone's first one on, classed by the
// threshold the tone gave; positions in seconds.
class PeriodTrack {
 public:
  PeriodTrack(std::span<const double> edges, size_t begin, double threshold, unsigned sampleRate)
      : edges_(edges.subspan(begin)), threshold_(threshold), rate_(sampleRate) {}
  size_t size() const { return edges_.empty() ? 0 : edges_.size() - 1; }
  uint8_t symbolAt(size_t i) const { return edges_[i + 1] - edges_[i] >= threshold_ ? 1 : 0; }
  double positionAt(size_t i) const { return edges_[i] / rate_; }

 private:
  std::span<const double> edges_;
  double threshold_;
  unsigned rate_;
};

// The bits of a raw stream, most significant first; positions in bytes.
class BitTrack {
 public:
  explicit BitTrack(std::span<const uint8_t> stream) : stream_(stream) {}
  size_t size() const { return stream_.size() * kByteSymbols; }
  uint8_t symbolAt(size_t i) const {
    return static_cast<uint8_t>(stream_[i / kByteSymbols] >> (kByteSymbols - 1 - i % kByteSymbols) & 1);
  }
  double positionAt(size_t i) const { return static_cast<double>(i / kByteSymbols); }

 private:
  std::span<const uint8_t> stream_;
};

// The first tone of an edge list from an edge index on.  The search goes
// on from where the last one left off, so each stretch of the input is
// searched about once however many tones it holds.
class ToneSearch {
 public:
  explicit ToneSearch(const std::vector<double>& edges) : edges_(edges) {}
  std::optional<Tone> from(double position) {
    auto index = static_cast<size_t>(std::lower_bound(edges_.begin(), edges_.end(), position) - edges_.begin());
    // A search from f that found nothing finds nothing from later on; one
    // that found a tone after f finds it again from any index up to its start.
    bool reuse = searched_ && index >= from_ &&
                 (!tone_ || (index <= tone_->begin && (index == from_ || tone_->begin > from_)));
    if (!reuse) {
      tone_ = findTone(edges_, index);
      from_ = index;
      searched_ = true;
    }
    return tone_;
  }

 private:
  const std::vector<double>& edges_;
  bool searched_ = false;
  size_t from_ = 0;
  std::optional<Tone> tone_;
};

}  // namespace

bool readLoad(const Track& track, size_t& at, Load& load) { return readLoadFrom(track, at, load); }

std::vector<Load> decodeAudio(std::span<const float> samples, unsigned sampleRate) {
  Crossings c = findCrossings(samples, sampleRate);
  const std::array<const std::vector<double>*, 2> edges = {&c.rising, &c.falling};
  std::array<ToneSearch, 2> search = {ToneSearch(c.rising), ToneSearch(c.falling)};
  std::vector<Load> loads;
  double position = 0;  // in samples
  while (true) {
    std::array<std::optional<Tone>, 2> tone = {search[0].from(position), search[1].from(position)};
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

    PeriodTrack t(e, found.begin, found.threshold(), sampleRate);
    size_t at = 0;
    Load load;
    if (readLoadFrom(t, at, load)) {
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
  BitTrack t(stream);
  const size_t n = t.size();
  std::vector<Load> loads;
  size_t at = 0;
  while (at < n) {
    // The next tone: a run of alternating bits.
    size_t start = n;
    for (size_t i = at, run = 0; i < n; ++i) {
      run = i > at && t.symbolAt(i) != t.symbolAt(i - 1) ? run + 1 : 1;
      if (run == kMinTonePeriods) {
        start = i + 1 - kMinTonePeriods;
        break;
      }
    }
    if (start >= n) break;
    at = start;
    Load load;
    if (readLoadFrom(t, at, load)) loads.push_back(std::move(load));
    at = std::max(at, start + 1);
  }
  return loads;
}
