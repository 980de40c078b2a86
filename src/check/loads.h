// From bits to loads: the tone, the sync byte, the header block and the
// page records, with every checksum checked.
//
// A load is a header tone of 0x55 bytes, the sync byte 0x54, eight header
// bytes (start address low and high, control byte, page count, checksum,
// multi-load byte, two speed bytes) and one record per page (page&bank
// byte, checksum, 256 data bytes).  Every checksum makes the bytes it
// covers sum to 0x55.  The tone's bits alternate 0, 1, 0, 1 and the sync
// byte ends them with 0, 0: the two equal periods at the end of the tone
// are zeros, which settles both the byte boundary and which of the two
// lengths is the zero bit.
//
// A load begins only where a tone of at least 32 periods runs straight
// into the sync byte: the sync byte's first period starts where the tone's
// last one ends, every period of it falls clearly into one of the two
// classes, and a whole header block follows.  Whatever else follows a
// load's closing tone (silence, noise, a codec's padding, the rest of a
// recording) is no load and no fault: it is told apart as trailing audio.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "format/load_format.h"

// One bit as it arrived: its value, where it starts and how long its
// period is (samples of the input; for a raw stream, positions count
// bytes and lengths are 0), and where the reader can search again from it.
struct Bit {
  uint8_t value = 0;
  double start = 0;
  double length = 0;
  size_t mark = 0;
};

// The two period lengths a tone taught, and the threshold between them.
struct Classes {
  double zero = 0, one = 0, threshold = 0;
};

// The spread of the periods of a load's bits and their worst margin: for
// each bit its distance from the threshold as a share of the distance
// between its class's mean and the threshold (1 = on the mean, 0 = on the
// threshold).
struct BitStats {
  size_t zeros = 0, ones = 0;
  double minZero = std::numeric_limits<double>::infinity(), maxZero = 0;
  double minOne = std::numeric_limits<double>::infinity(), maxOne = 0;
  double worstMargin = std::numeric_limits<double>::infinity();
  void add(const Bit& b, const Classes& c);
};

// The share of the class distance by which a bit clears the threshold.
double bitMargin(const Bit& b, const Classes& c);

struct Record {
  uint8_t pageBank = 0;
  uint8_t checksum = 0;
  std::array<uint8_t, load::kPageBytes> data{};
  double position = 0;
  bool ok = false;  // the 258 bytes sum to 0x55
};

struct Load {
  double start = 0;           // where the tone that leads into it begins
  double syncPosition = 0;    // where the sync byte starts
  double headerPosition = 0;  // where the header block starts
  double end = 0;             // where its last record ends, or where it broke off
  std::array<uint8_t, load::kHeaderBlockBytes> header{};
  bool headerOk = false;
  int pageRecords = 0;          // as the header announces them
  std::vector<Record> records;  // the complete records that arrived
  bool truncated = false;       // the input ends inside it
  bool brokenOff = false;       // the signal stops inside it
  // How the audio carried it (unset for a raw stream).
  bool fallingEdge = false;
  Classes classes;
  BitStats stats;
  size_t glitches = 0;

  unsigned startAddress() const { return header[0] | header[1] << 8; }
  bool clean() const {
    if (!headerOk || truncated || brokenOff) return false;
    for (const Record& r : records)
      if (!r.ok) return false;
    return true;
  }
};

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
  // The next search starts after this bit.
  virtual void searchAfter(const Bit& b) = 0;
  // A bit of a tone that is being followed: the classes follow the tone.
  virtual void toneBit(const Bit&) {}
  // Whether a bit falls clearly into its class, and whether it is no bit
  // at all but a pause in the signal.
  virtual bool clear(const Bit&) const { return true; }
  // Whether a bit of a sync byte sits close to its class's mean, and
  // whether the tone before it held its two lengths steady: what sets a
  // load's start apart from sound that merely resembles a tone.
  virtual bool sharp(const Bit&) const { return true; }
  virtual bool steady() const { return true; }
  virtual bool gap(const Bit&) const { return false; }
  virtual bool isAudio() const { return false; }
  virtual Classes classes() const { return {}; }
  virtual bool fallingEdge() const { return false; }
  // Short periods joined to their neighbours since the last call.
  virtual size_t takeGlitches() { return 0; }
  // Where the input ended (valid once next() or findTone() returned false).
  virtual double end() const = 0;
};

// What the decoder tells as it goes.
struct DecodeEvents {
  std::function<void(Load&&)> load;
  // A period of the loads' bits, for the histogram.
  std::function<void(double length)> period;
};

struct DecodeSummary {
  size_t loads = 0;
  double end = 0;  // where the input ended
  // What follows the last load's closing tone, when it is more than the
  // end of that tone's last period.
  bool trailing = false;
  double trailingFrom = 0;
};

// Every load of the input, in order.
DecodeSummary decodeLoads(BitReader& reader, const DecodeEvents& events);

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
  void searchAfter(const Bit& b) override;
  double end() const override { return static_cast<double>(base_ + buffer_.size()); }

 private:
  // Bit i of the stream (i not below the bytes released); false past the end.
  bool bit(size_t i, uint8_t& value);
  void release(size_t bitIndex);
  Fetch fetch_;
  std::deque<uint8_t> buffer_;
  size_t base_ = 0;  // stream offset of buffer_.front()
  bool ended_ = false;
  size_t at_ = 0;  // the next bit to read
  std::vector<uint8_t> block_;
};

// The tone's shortest length in periods, before the sync byte.
inline constexpr size_t kMinTonePeriods = 32;
