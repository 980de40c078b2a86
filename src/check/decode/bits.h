// From edges to bits: a tone found and followed, and each period after it
// read as a zero or a one bit.
//
// A raw load stream, as tonebin -r writes it, is bits already; an audio
// signal's bits are its periods once a tone has taught their two lengths.
// Both are read through one BitReader, so the byte stage above never asks
// which of the two it reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "check/signal/edge_source.h"

// One bit as it arrived: its value, where it starts and ends and how long
// its period is (samples of the input; for a raw stream, positions count
// bytes and lengths are 0), and where the reader can search again from it.
struct Bit {
  uint8_t value = 0;
  double start = 0;
  double end = 0;
  double length = 0;
  size_t mark = 0;
};

// The two period lengths a tone taught, and the threshold between them.
struct Classes {
  double zero = 0, one = 0, threshold = 0;
};

// The share of the class distance by which a bit clears the threshold:
// 1 on its class's mean, 0 on the threshold.  (Chosen without a branch:
// the bits of the data are as good as random.)
inline double bitMargin(const Bit& b, const Classes& c) {
  const bool one = b.value != 0;
  const double span = one ? c.one - c.threshold : c.threshold - c.zero;
  const double by = one ? b.length - c.threshold : c.threshold - b.length;
  return span > 0 ? by / span : 0;
}

// The tone's shortest length in periods, before the sync byte.
inline constexpr size_t kMinTonePeriods = 32;

// A source of bits: an audio signal's periods once a tone has taught their
// classes, or a raw stream's bits.
class BitReader {
 public:
  virtual ~BitReader() = default;
  // Finds the next tone from where the search stands and prepares to read
  // from its first period; false when the input ends first.
  virtual bool findTone() = 0;
  // The next bit; false at the end of the input.
  virtual bool next(Bit& b) = 0;
  // The next bits, as many as bits holds, through the first that is a
  // pause (see gap()): how many came.  Fewer, and the last no pause: the
  // input ended.  The same bits as next() gives one by one, with less
  // asked of the caller for each.
  virtual size_t nextBits(std::span<Bit> bits);
  // The next search starts after this bit.
  virtual void searchAfter(const Bit& b) = 0;
  // A bit of a tone that is being followed: the classes follow the tone.
  virtual void toneBit(const Bit&) {}
  // Whether a bit falls clearly into its class, and whether it is no bit
  // at all but a pause in the signal.
  virtual bool clear(const Bit&) const { return true; }
  virtual bool gap(const Bit&) const { return false; }
  // Whether a bit of a sync byte sits close to its class's mean, and
  // whether the tone before it held its two lengths steady: what sets a
  // load's start apart from sound that merely resembles a tone.
  virtual bool sharp(const Bit&) const { return true; }
  virtual bool steady() const { return true; }
  virtual Classes classes() const { return {}; }
  virtual bool fallingEdge() const { return false; }
  // Short periods joined to their neighbours since the last call.
  virtual size_t takeGlitches() { return 0; }
  // Where the input ended (valid once next() or findTone() returned false).
  virtual double end() const = 0;
  // How far the input may run on past a load's closing tone before what
  // follows counts as trailing input: the end of the tone's last bit, cut
  // by the end of the input, is none.
  virtual double endSlack(const Classes& load) const = 0;
};

// The bits of an audio signal.  A tone is found as a run of periods,
// between edges of one kind, that alternate short and long; the kind of
// edge that shows it with the stronger contrast is the one that starts
// the bits (a chain that inverts the signal starts them with a falling
// edge).  The tone teaches the two lengths and the threshold between them,
// and goes on teaching them while it lasts.
//
// A glitch (a dip or spike of a sample or two, from a codec or a loose
// contact) splits a period in two; a period far shorter than a zero bit is
// such a piece, and is joined to the neighbour that makes the better bit
// of it, so the bits after it keep their count.
class AudioBits : public BitReader {
 public:
  explicit AudioBits(EdgeSource& edges) : edges_(edges) {}
  bool findTone() override;
  bool next(Bit& b) override;
  size_t nextBits(std::span<Bit> bits) override;
  void searchAfter(const Bit& b) override;
  void toneBit(const Bit& b) override;
  bool clear(const Bit& b) const override;
  bool gap(const Bit& b) const override;
  bool sharp(const Bit& b) const override;
  bool steady() const override;
  Classes classes() const override { return classes_; }
  bool fallingEdge() const override { return fallingEdge_; }
  size_t takeGlitches() override {
    size_t n = glitches_;
    glitches_ = 0;
    return n;
  }
  double end() const override { return static_cast<double>(edges_.frames()); }
  // Two one bits.
  double endSlack(const Classes& load) const override { return 2 * load.one; }

 private:
  struct Period {
    double start = 0, end = 0;
    double firstMid = 0, lastMid = 0;  // the first and last edge of the other kind inside
    size_t edge = 0;                   // index of its starting edge
    bool kept = false;                 // judged short but a bit of its own
    double length() const { return end - start; }
  };
  // The few periods the glitch joining looks at, in order, in a ring: the
  // front leaves without the others moving.
  class Window {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    Period& operator[](size_t i) { return held_[(head_ + i) % kRing]; }
    Period& front() { return held_[head_]; }
    void push_back(const Period& p) { held_[(head_ + size_++) % kRing] = p; }
    void pop_front() {
      head_ = (head_ + 1) % kRing;
      --size_;
    }
    void erase(size_t i) {
      for (size_t k = i; k + 1 < size_; ++k) (*this)[k] = (*this)[k + 1];
      --size_;
    }

   private:
    static constexpr size_t kRing = 4;
    std::array<Period, kRing> held_{};
    size_t head_ = 0, size_ = 0;
  };
  bool rawPeriod(Period& p);
  bool edgePeriod(Period& p);
  Period heldPeriod(size_t i);
  // A period that is a bit of its own as it stands: no glitch's piece.
  bool whole(const Period& p) const { return p.length() >= glitchLimit_ || p.kept; }
  size_t wholeBits(std::span<Bit> bits);
  Bit bitOf(const Period& p) const;
  Bit bitOf(double start, double end, size_t mark) const;
  bool isGap(double length) const;
  // Joins glitches' pieces at the front of the window; false when there
  // is no period left.
  bool settleWindow();
  void setClasses(double zero, double one);
  double fit(double length) const;

  EdgeSource& edges_;
  size_t searchFrom_ = 0;  // the edge the next tone search starts at
  size_t boundary_ = 0;    // the edge that starts the next raw period
  bool fallingEdge_ = false;
  bool ended_ = false;
  Classes classes_;
  double glitchLimit_ = 0;
  Window window_;
  size_t glitches_ = 0;
  // The lengths of the last tone bits of each class, for the classes.
  std::array<std::deque<double>, 2> learnt_;
  std::array<double, 2> learntSum_{};
  bool finalGap_ = false;  // the pause from the last edge to the end was read
};

// The bits of a byte stream, most significant first, positions in bytes:
// a raw load stream as tonebin -r writes it, read in blocks.
class StreamBits : public BitReader {
 public:
  // fetch fills its span with the next bytes and returns how many it put
  // there, 0 at the end.
  using Fetch = std::function<size_t(std::span<uint8_t>)>;
  explicit StreamBits(Fetch fetch) : fetch_(std::move(fetch)) {}
  explicit StreamBits(std::vector<uint8_t> bytes);
  bool findTone() override;
  bool next(Bit& b) override;
  size_t nextBits(std::span<Bit> bits) override;
  void searchAfter(const Bit& b) override;
  double end() const override { return static_cast<double>(base_ + held()); }
  // A byte.
  double endSlack(const Classes&) const override { return 1.0; }

 private:
  // Bit i of the stream (i not below the bytes released); false past the end.
  bool bit(size_t i, uint8_t& value);
  bool fetchBlock();
  void release(size_t bitIndex);
  size_t held() const { return buffer_.size() - head_; }
  Fetch fetch_;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;  // where the first byte still held is in buffer_
  size_t base_ = 0;  // its stream offset
  bool ended_ = false;
  size_t at_ = 0;  // the next bit to read
};
