#include "check/loads.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

double bitEnd(const Bit& b, bool audio) {
  return audio ? b.start + b.length : b.start + 1.0 / kByteBits;
}

// The bytes of the next bits; the bits themselves in bits when asked.
// false when the input ends or the signal pauses first (stop says which
// bit ended it, ended whether the input did).
struct ByteRead {
  bool ended = false;
  Bit stop;
  double lastEnd = 0;
};

bool readBytes(Bits& in, std::span<uint8_t> out, Load& load, ByteRead& r, const DecodeEvents& ev,
               std::vector<Bit>* bits = nullptr) {
  BitReader& reader = in.reader();
  const bool audio = reader.isAudio();
  for (uint8_t& byte : out) {
    unsigned v = 0;
    for (size_t i = 0; i < kByteBits; ++i) {
      Bit b;
      if (!in.next(b)) {
        r.ended = true;
        return false;
      }
      if (reader.gap(b)) {
        r.stop = b;
        return false;
      }
      if (bits) bits->push_back(b);
      if (audio) {
        load.stats.add(b, load.classes);
        if (ev.period) ev.period(b.length);
      }
      v = v << 1 | b.value;
      r.lastEnd = bitEnd(b, audio);
    }
    byte = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

double bitMargin(const Bit& b, const Classes& c) {
  if (b.value == 0)
    return c.threshold > c.zero ? (c.threshold - b.length) / (c.threshold - c.zero) : 0;
  return c.one > c.threshold ? (b.length - c.threshold) / (c.one - c.threshold) : 0;
}

void BitStats::add(const Bit& b, const Classes& c) {
  if (b.value == 0) {
    ++zeros;
    minZero = std::min(minZero, b.length);
    maxZero = std::max(maxZero, b.length);
  } else {
    ++ones;
    minOne = std::min(minOne, b.length);
    maxOne = std::max(maxOne, b.length);
  }
  worstMargin = std::min(worstMargin, bitMargin(b, c));
}

DecodeSummary decodeLoads(BitReader& reader, const DecodeEvents& events) {
  Bits in(reader);
  DecodeSummary s;
  bool haveLast = false;
  double lastToneEnd = 0;  // where the last load's closing tone ends
  double lastOne = 0;      // the last load's one bit

  bool searching = true;
  Bits::Tone tone;
  double chainedStart = 0;  // a load that follows the last directly starts at its end
  bool chained = false;
  while (true) {
    if (searching) {
      if (!reader.findTone()) break;
      tone = in.followTone();
      chained = false;
    }
    if (!tone.sync) {
      if (tone.ended) break;
      in.searchAfter(tone.stop);
      searching = true;
      continue;
    }

    // A sync byte: the header block must follow whole.
    Load load;
    load.start = chained ? chainedStart : tone.start;
    load.syncPosition = tone.syncStart;
    load.classes = reader.classes();
    load.fallingEdge = reader.fallingEdge();
    const bool audio = reader.isAudio();
    if (audio) {
      for (const Bit& b : tone.syncBits) {
        load.stats.add(b, load.classes);
        if (events.period) events.period(b.length);
      }
    }
    reader.takeGlitches();  // those of the tone are no concern of the load's
    ByteRead r;
    std::vector<Bit> headerBits;
    Load probe = load;
    if (!readBytes(in, load.header, probe, r, events, &headerBits)) {
      // No header block: no load either.  Search on from the sync byte.
      if (r.ended && !chained && !haveLast) break;
      if (r.ended) break;
      in.searchAfter(r.stop);
      searching = true;
      continue;
    }
    // A header block that only glitches joined into bits is sound that
    // happened to run like a tone into a sync byte.
    const size_t headerGlitches = reader.takeGlitches();
    if (headerGlitches > kMaxHeaderGlitches) {
      in.searchAfter(headerBits.back());
      searching = true;
      continue;
    }
    load.stats = probe.stats;
    load.headerPosition = headerBits.front().start;
    load.headerOk = sumsToTarget(load.header);
    load.end = r.lastEnd;
    load.pageRecords = load.header[load::header::kPageCount];

    if (load.pageRecords == 0) {
      // An empty load, or one of 256 pages: the tone after an empty load
      // alternates.
      std::vector<Bit> peek;
      Bit b;
      bool alternate = true;
      while (peek.size() < kToneAfterEmptyLoad && in.next(b)) {
        if (!peek.empty() && peek.back().value == b.value) alternate = false;
        peek.push_back(b);
        if (!alternate) break;
      }
      bool allThere = peek.size() == kToneAfterEmptyLoad || !alternate;
      if (allThere && !alternate) load.pageRecords = load::kMaxPages;
      in.putBack(peek);
    }

    for (int j = 0; j < load.pageRecords; ++j) {
      std::array<uint8_t, kRecordBytes> bytes;
      Record rec;
      std::vector<Bit> first;
      ByteRead rr;
      Load counted = load;
      // The record's position is its first bit's.
      Bit b;
      if (!in.next(b)) {
        load.truncated = true;
        load.end = reader.end();
        break;
      }
      in.putBack({b});
      rec.position = b.start;
      if (!readBytes(in, bytes, counted, rr, events)) {
        load.stats = counted.stats;
        if (rr.ended) {
          load.truncated = true;
          load.end = reader.end();
        } else {
          load.brokenOff = true;
          load.end = rr.stop.start;
          in.searchAfter(rr.stop);
        }
        break;
      }
      load.stats = counted.stats;
      rec.pageBank = bytes[0];
      rec.checksum = bytes[1];
      std::copy(bytes.begin() + 2, bytes.end(), rec.data.begin());
      rec.ok = sumsToTarget(bytes);
      load.records.push_back(rec);
      load.end = rr.lastEnd;
    }
    load.glitches = headerGlitches + reader.takeGlitches();
    const bool truncated = load.truncated, brokenOff = load.brokenOff;
    const double end = load.end;
    ++s.loads;
    haveLast = true;
    lastOne = load.classes.one;
    lastToneEnd = end;
    if (events.load) events.load(std::move(load));
    if (truncated) break;
    if (brokenOff) {
      searching = true;
      continue;
    }

    // The tone after it: another load's, or the closing tone.
    tone = in.followTone();
    if (tone.sync && tone.periods >= kMinTonePeriods + kSyncBits - 1) {
      chained = true;
      chainedStart = end;
      searching = false;
      continue;
    }
    lastToneEnd = tone.periods > 0 ? tone.end : end;
    if (tone.ended) break;
    in.searchAfter(tone.stop);
    searching = true;
  }
  s.end = reader.end();
  if (haveLast) {
    s.trailingFrom = lastToneEnd;
    // The end of the closing tone's last bit, cut by the end of the file,
    // is no trailing audio.
    s.trailing = s.end - lastToneEnd > (reader.isAudio() ? 2 * lastOne : 1.0);
  }
  return s;
}

StreamBits::StreamBits(std::vector<uint8_t> bytes) {
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  auto at = std::make_shared<size_t>(0);
  fetch_ = [held, at](std::span<uint8_t> out) {
    size_t n = std::min(out.size(), held->size() - *at);
    std::copy_n(held->begin() + static_cast<long>(*at), n, out.begin());
    *at += n;
    return n;
  };
}

bool StreamBits::bit(size_t i, uint8_t& value) {
  size_t byte = i / kByteBits;
  while (byte >= base_ + buffer_.size()) {
    if (ended_) return false;
    block_.resize(1 << 16);
    size_t n = fetch_(block_);
    if (n == 0) {
      ended_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), block_.begin(), block_.begin() + static_cast<long>(n));
  }
  value = static_cast<uint8_t>(buffer_[byte - base_] >> (kByteBits - 1 - i % kByteBits) & 1);
  return true;
}

void StreamBits::release(size_t bitIndex) {
  size_t byte = bitIndex / kByteBits;
  while (base_ < byte && !buffer_.empty()) {
    buffer_.pop_front();
    ++base_;
  }
}

bool StreamBits::findTone() {
  // The next run of alternating bits long enough to be a tone.
  uint8_t prev = 0, v = 0;
  size_t runStart = at_, run = 0;
  for (size_t i = at_;; ++i) {
    if (!bit(i, v)) {
      at_ = i;
      return false;
    }
    if (run > 0 && v == prev) {
      runStart = i;
      run = 0;
    }
    if (run == 0) release(i);
    ++run;
    prev = v;
    if (run == kMinTonePeriods) {
      at_ = runStart;
      return true;
    }
  }
}

bool StreamBits::next(Bit& b) {
  uint8_t v = 0;
  if (!bit(at_, v)) return false;
  b.value = v;
  b.start = static_cast<double>(at_) / kByteBits;
  b.length = 0;
  b.mark = at_;
  ++at_;
  if (at_ % (1 << 16) == 0) release(at_ > 64 ? at_ - 64 : 0);
  return true;
}

void StreamBits::searchAfter(const Bit& b) { at_ = b.mark + 1; }
