// WAV files made to order: a canonical file of PCM frames, and the chunks
// of one built piece by piece, for files with faults tonebin never writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/riff.h"
#include "support/bytes.h"

namespace wav {

inline void putLittleEndian(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A chunk: its id, the size its header says (size), the body and a pad
// byte after an odd body.
inline Bytes chunk(const std::string& id, const Bytes& body, uint32_t size) {
  Bytes b(id.begin(), id.end());
  putLittleEndian(b, size, 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}
inline Bytes chunk(const std::string& id, const Bytes& body) {
  return chunk(id, body, static_cast<uint32_t>(body.size()));
}

// The body of a "fmt " chunk, each field as given.
inline Bytes fmtBody(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t blockAlign,
                     uint32_t rate = 22050) {
  Bytes b;
  putLittleEndian(b, tag, 2);
  putLittleEndian(b, channels, 2);
  putLittleEndian(b, rate, 4);
  putLittleEndian(b, rate * blockAlign, 4);
  putLittleEndian(b, blockAlign, 2);
  putLittleEndian(b, bits, 2);
  return b;
}

// A RIFF/WAVE file of these chunks in this order.
inline Bytes riffFile(const std::vector<Bytes>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("RIFF", body);
}

// A canonical PCM file of these frames, under the 44-byte header tonebin
// writes.
inline Bytes pcmFile(const riff::PcmFormat& pcm, const Bytes& frames) {
  riff::PcmHeader h = riff::pcmHeader(pcm, static_cast<uint32_t>(frames.size()));
  Bytes b(h.size() + frames.size());
  std::copy(h.begin(), h.end(), b.begin());
  std::copy(frames.begin(), frames.end(), b.begin() + static_cast<long>(h.size()));
  return b;
}

}  // namespace wav
