// From periods to loads: the sync byte, the header block and the page
// records, with every checksum checked.
//
// A load is a header tone of 0x55 bytes, the sync byte 0x54, eight header
// bytes (start address low and high, control byte, page count, checksum,
// multi-load byte, two speed bytes) and one record per page (page&bank
// byte, checksum, 256 data bytes).  Every checksum makes the bytes it
// covers sum to 0x55.  The tone's bits alternate 0, 1, 0, 1 and the sync
// byte ends them with 0, 0: the two equal periods at the end of the tone
// are zeros, which settles both the byte boundary and which of the two
// lengths is the zero bit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/stream.h"

// Symbols in the order they arrived: one of two period classes (0 the
// shorter) or, for a raw stream, the bits themselves, each with its start
// as a position in the file (seconds for audio, a byte offset for a raw
// stream).
// The decoder reads an audio or raw input through views that work out each
// symbol when asked, so it holds no copy of it; this one holds its symbols.
struct Track {
  std::vector<uint8_t> symbol;
  std::vector<double> position;
  size_t size() const { return symbol.size(); }
  uint8_t symbolAt(size_t i) const { return symbol[i]; }
  double positionAt(size_t i) const { return position[i]; }
};

struct Record {
  uint8_t pgBank = 0;
  uint8_t checksum = 0;
  std::array<uint8_t, kPageBytes> data{};
  double position = 0;
  bool ok = false;  // the 258 bytes sum to 0x55
};

struct Load {
  double position = 0;  // where the header block starts
  std::array<uint8_t, kHeaderBlockBytes> header{};
  bool headerOk = false;
  int pageRecords = 0;          // as the header announces them
  std::vector<Record> records;  // the complete records that arrived
  double endPosition = 0;       // where the input ended, when it ended inside the load
  bool truncated = false;
  uint8_t zeroSymbol = 0;  // the symbol that stood for a zero bit
  // How the audio carried it (zero for a raw stream).
  bool fallingEdge = false;
  double zeroLength = 0, oneLength = 0;  // learned, in samples

  unsigned startAddress() const { return header[0] | header[1] << 8; }
  bool clean() const {
    if (!headerOk || truncated) return false;
    for (const Record& r : records)
      if (!r.ok) return false;
    return true;
  }
};

// Reads the next load from symbol `at` on: finds the sync byte within the
// tone that starts there, then the header and records.  Leaves `at` after
// the load, or where the tone ended when it found no sync byte.
bool readLoad(const Track& track, size_t& at, Load& load);

// Every load in an audio signal, or in the bytes of a raw stream.
std::vector<Load> decodeAudio(std::span<const float> samples, unsigned sampleRate);
std::vector<Load> decodeRaw(std::span<const uint8_t> stream);
