#include "check/decode/loads.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <span>

namespace {

constexpr size_t kByteBits = 8;
constexpr size_t kSyncBits = 8;
constexpr size_t kRecordBytes = load::kPageRecordBytes;
// Alternating bits after a header announcing no pages: the tone after an
// empty load.  (0x00 also stands for 256 pages.)
constexpr size_t kToneAfterEmptyLoad = 32;
// The most glitches a load's sync byte and header block may hold.
constexpr size_t kMaxHeaderGlitches = 2;

bool sumsToTarget(std::span<const uint8_t> bytes) { return load::checksumHolds(bytes); }

// Reads bits with the ones put back first.
class Bits {
 public:
  explicit Bits(BitReader& r) : r_(r) {}
  bool next(Bit& b) {
    if (!back_.empty()) {
      b = back_.front();
      back_.pop_front();
      return true;
    }
    return r_.next(b);
  }
  // The next bits through the first pause, as BitReader::nextBits.
  size_t next(std::span<Bit> bits) {
    size_t n = 0;
    while (n < bits.size() && !back_.empty()) {
      bits[n] = back_.front();
      back_.pop_front();
      if (r_.gap(bits[n++])) return n;
    }
    return n + r_.nextBits(bits.subspan(n));
  }
  void putBack(const std::vector<Bit>& bits) {
    back_.insert(back_.begin(), bits.begin(), bits.end());
  }
  void searchAfter(const Bit& b) {
    back_.clear();
    r_.searchAfter(b);
  }
  BitReader& reader() { return r_; }

  // Follows a tone from its first bit while its bits alternate and fall
  // clearly into their classes.
  struct Tone {
    bool sync = false;   // it ran into a sync byte
    bool ended = false;  // the input ended inside it
    size_t periods = 0;  // tone bits, the sync byte's first seven among them
    double start = 0, end = 0;
    double syncStart = 0;
    std::vector<Bit> syncBits;
    Bit stop;  // the bit that ended it
  };
  Tone followTone() {
    Tone t;
    std::deque<Bit> last;  // the last bits, for the sync byte
    Bit b;
    bool first = true;
    while (next(b)) {
      if (first) t.start = b.start;
      if (r_.gap(b) || !r_.clear(b)) {
        t.stop = b;
        t.end = b.start;
        return t;
      }
      if (!first && b.value == last.back().value) {
        t.stop = b;
        t.end = b.start;
        if (b.value == 0 && t.periods >= kMinTonePeriods + kSyncBits - 1 && r_.steady()) {
          last.push_back(b);
          std::vector<Bit> sync(last.end() - kSyncBits, last.end());
          if (std::all_of(sync.begin(), sync.end(), [&](const Bit& s) { return r_.sharp(s); })) {
            t.sync = true;
            t.syncBits = std::move(sync);
            t.syncStart = t.syncBits.front().start;
            t.end = t.syncStart;
          }
        }
        return t;
      }
      first = false;
      r_.toneBit(b);
      last.push_back(b);
      if (last.size() > kSyncBits) last.pop_front();
      ++t.periods;
      t.end = b.start + b.length;
    }
    // The input ended: the tone ends with its last whole bit.
    t.ended = true;
    return t;
  }

 private:
  BitReader& r_;
  std::deque<Bit> back_;
};

// How the bytes of a stretch of bits arrived.  Reading stops short when
// the input ends (ended) or the signal pauses (stop is the bit that does).
struct ByteRead {
  bool ended = false;
  Bit first, last, stop;
};

// The bits read at once: a few bytes' worth, little enough to stay in the
// processor's nearest cache.
constexpr size_t kBitsAtOnce = 256;

// The bytes of the next bits, each bit counted in stats.
bool readBytes(Bits& in, std::span<uint8_t> out, BitStats& stats, const Classes& classes,
               ByteRead& r, const DecodeEvents& ev) {
  std::array<Bit, kBitsAtOnce> held;
  const size_t wanted = out.size() * kByteBits;
  unsigned v = 0;
  for (size_t done = 0; done < wanted;) {
    const std::span<Bit> bits(held.data(), std::min(kBitsAtOnce, wanted - done));
    const size_t got = in.next(bits);
    const bool paused = got > 0 && in.reader().gap(bits[got - 1]);
    const size_t whole = paused ? got - 1 : got;
    if (done == 0 && whole > 0) r.first = bits[0];
    stats.add(bits.first(whole), classes);
    for (size_t i = 0; i < whole; ++i) {
      v = v << 1 | bits[i].value;
      if ((done + i) % kByteBits == kByteBits - 1)
        out[(done + i) / kByteBits] = static_cast<uint8_t>(v);
    }
    if (ev.period)
      for (size_t i = 0; i < whole; ++i) ev.period(bits[i].length);
    if (whole > 0) r.last = bits[whole - 1];
    done += whole;
    if (paused) {
      r.stop = bits[got - 1];
      return false;
    }
    if (got < bits.size()) {
      r.ended = true;
      return false;
    }
  }
  return true;
}

// What became of a sync byte.
enum class HeaderRead { load, noLoad, ended };

// Reads the loads of one input, in order.
class Decoder {
 public:
  Decoder(BitReader& reader, const DecodeEvents& events)
      : in_(reader), reader_(reader), events_(events) {}
  DecodeSummary run();

 private:
  HeaderRead readHeader(const Bits::Tone& tone, Load& load);
  void countPages(Load& load);
  void readRecords(Load& load);
  bool loadFollows(double end, Bits::Tone& tone);

  Bits in_;
  BitReader& reader_;
  const DecodeEvents& events_;
  DecodeSummary summary_;
  bool haveLast_ = false;
  double lastToneEnd_ = 0;  // where the last load's closing tone ends
  Classes lastClasses_;
};

DecodeSummary Decoder::run() {
  Bits::Tone tone;
  bool chained = false;  // a load follows the last directly, from its end
  double chainedStart = 0;
  while (true) {
    if (!chained) {
      if (!reader_.findTone()) break;
      tone = in_.followTone();
    }
    if (!tone.sync) {
      if (tone.ended) break;
      in_.searchAfter(tone.stop);
      continue;
    }
    Load load;
    load.start = chained ? chainedStart : tone.start;
    chained = false;
    const HeaderRead header = readHeader(tone, load);
    if (header == HeaderRead::ended) break;
    if (header == HeaderRead::noLoad) continue;
    readRecords(load);
    const bool truncated = load.truncated, brokenOff = load.brokenOff;
    const double end = load.end;
    ++summary_.loads;
    haveLast_ = true;
    lastClasses_ = load.classes;
    lastToneEnd_ = end;
    if (events_.load) events_.load(std::move(load));
    if (truncated) break;
    if (brokenOff) continue;
    chained = loadFollows(end, tone);
    chainedStart = end;
    if (!chained && tone.ended) break;
  }
  summary_.end = reader_.end();
  if (haveLast_) {
    summary_.trailingFrom = lastToneEnd_;
    summary_.trailing = summary_.end - lastToneEnd_ > reader_.endSlack(lastClasses_);
  }
  return summary_;
}

// A sync byte: the header block must follow whole.
HeaderRead Decoder::readHeader(const Bits::Tone& tone, Load& load) {
  load.syncPosition = tone.syncStart;
  load.classes = reader_.classes();
  load.fallingEdge = reader_.fallingEdge();
  for (const Bit& b : tone.syncBits) {
    load.stats.add(b, load.classes);
    if (events_.period) events_.period(b.length);
  }
  reader_.takeGlitches();  // those of the tone are no concern of the load's
  ByteRead r;
  BitStats stats = load.stats;
  if (!readBytes(in_, load.header, stats, load.classes, r, events_)) {
    // No header block: no load either.  Search on from the sync byte.
    if (r.ended) return HeaderRead::ended;
    in_.searchAfter(r.stop);
    return HeaderRead::noLoad;
  }
  // A header block that only glitches joined into bits is sound that
  // happened to run like a tone into a sync byte.
  load.glitches = reader_.takeGlitches();
  if (load.glitches > kMaxHeaderGlitches) {
    in_.searchAfter(r.last);
    return HeaderRead::noLoad;
  }
  load.stats = stats;
  load.headerPosition = r.first.start;
  load.headerOk = sumsToTarget(load.header);
  load.end = r.last.end;
  load.pageRecords = load.header[load::header::kPageCount];
  if (load.pageRecords == 0) countPages(load);
  return HeaderRead::load;
}

// A page count of 0 is an empty load or one of 256 pages: the tone after
// an empty load alternates.
void Decoder::countPages(Load& load) {
  std::vector<Bit> peek;
  Bit b;
  bool alternate = true;
  while (peek.size() < kToneAfterEmptyLoad && in_.next(b)) {
    if (!peek.empty() && peek.back().value == b.value) alternate = false;
    peek.push_back(b);
    if (!alternate) break;
  }
  if (!alternate) load.pageRecords = load::kMaxPages;
  in_.putBack(peek);
}

void Decoder::readRecords(Load& load) {
  for (int j = 0; j < load.pageRecords; ++j) {
    std::array<uint8_t, kRecordBytes> bytes;
    ByteRead r;
    if (!readBytes(in_, bytes, load.stats, load.classes, r, events_)) {
      if (r.ended) {
        load.truncated = true;
        load.end = reader_.end();
      } else {
        load.brokenOff = true;
        load.end = r.stop.start;
        in_.searchAfter(r.stop);
      }
      break;
    }
    Record rec;
    rec.position = r.first.start;
    rec.pageBank = bytes[0];
    rec.checksum = bytes[1];
    std::copy(bytes.begin() + 2, bytes.end(), rec.data.begin());
    rec.ok = sumsToTarget(bytes);
    load.records.push_back(rec);
    load.end = r.last.end;
  }
  load.glitches += reader_.takeGlitches();
}

// The tone after a load: another load's, or the closing tone.  When it is
// the closing tone, the next search starts after it.
bool Decoder::loadFollows(double end, Bits::Tone& tone) {
  tone = in_.followTone();
  if (tone.sync && tone.periods >= kMinTonePeriods + kSyncBits - 1) return true;
  lastToneEnd_ = tone.periods > 0 ? tone.end : end;
  if (!tone.ended) in_.searchAfter(tone.stop);
  return false;
}

}  // namespace

void BitStats::add(const Bit& b, const Classes& c) { add(std::span<const Bit>(&b, 1), c); }

void BitStats::add(std::span<const Bit> bits, const Classes& c) {
  // Each figure kept by class in an array indexed by the bit's value, not
  // chosen by a branch on it: the bits of the data are as good as random.
  // A zero bit's distance from the threshold, threshold - length, is
  // exactly -(length - threshold), so both classes take one expression.
  const std::array<double, 2> span{c.threshold - c.zero, c.one - c.threshold};
  const std::array<double, 2> side{-1.0, 1.0};
  std::array<size_t, 2> count{zeros, ones};
  std::array<double, 2> shortest{minZero, minOne}, longest{maxZero, maxOne};
  double worst = worstMargin, sum = marginSum, squares = marginSquares;
  for (const Bit& b : bits) {
    const size_t k = b.value != 0;
    ++count[k];
    shortest[k] = std::min(shortest[k], b.length);
    longest[k] = std::max(longest[k], b.length);
    const double m = span[k] > 0 ? (b.length - c.threshold) * side[k] / span[k] : 0;
    worst = std::min(worst, m);
    sum += m;
    squares += m * m;
  }
  zeros = count[0];
  ones = count[1];
  minZero = shortest[0];
  minOne = shortest[1];
  maxZero = longest[0];
  maxOne = longest[1];
  worstMargin = worst;
  marginSum = sum;
  marginSquares = squares;
}

double BitStats::marginSpread() const {
  if (bits() < 2) return 0;
  const double mean = meanMargin();
  return std::sqrt(std::max(0.0, marginSquares / static_cast<double>(bits()) - mean * mean));
}

DecodeSummary decodeLoads(BitReader& reader, const DecodeEvents& events) {
  return Decoder(reader, events).run();
}
