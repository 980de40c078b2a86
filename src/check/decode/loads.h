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
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "check/decode/bits.h"
#include "format/load_format.h"

// The spread of the periods of a load's bits and their worst margin: for
// each bit its distance from the threshold as a share of the distance
// between its class's mean and the threshold (1 = on the mean, 0 = on the
// threshold).
struct BitStats {
  size_t zeros = 0, ones = 0;
  double minZero = std::numeric_limits<double>::infinity(), maxZero = 0;
  double minOne = std::numeric_limits<double>::infinity(), maxOne = 0;
  double worstMargin = std::numeric_limits<double>::infinity();
  // The sum of the margins and of their squares, for their spread.
  double marginSum = 0, marginSquares = 0;
  void add(const Bit& b, const Classes& c);
  // The same as adding each of them in turn.
  void add(std::span<const Bit> bits, const Classes& c);
  size_t bits() const { return zeros + ones; }
  double meanMargin() const { return bits() ? marginSum / static_cast<double>(bits()) : 0; }
  double marginSpread() const;
};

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
