// RIFF/WAVE fields: little-endian integers, chunk ids and format tags.
//
// A WAV file is a "RIFF" chunk whose form is "WAVE", holding a "fmt " chunk
// (format tag, channels, rate, byte rate, block alignment, bits per sample)
// and a "data" chunk with the frames.  Each chunk is a 4-character id, a
// 32-bit little-endian size and that many bytes (padded to an even count).
// tonebin writes the canonical 44-byte header of integer PCM; tonecheck
// reads any well-formed file and checks the size fields of ours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace riff {

inline constexpr std::string_view kRiffId = "RIFF";
inline constexpr std::string_view kWaveId = "WAVE";
inline constexpr std::string_view kFormatId = "fmt ";
inline constexpr std::string_view kDataId = "data";

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatFloat = 3;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;

inline constexpr size_t kChunkHeaderBytes = 8;
inline constexpr size_t kFormatFieldBytes = 16;  // the fields every "fmt " chunk has
inline constexpr size_t kHeaderBytes = 44;       // RIFF, "fmt " and "data" headers of PCM
inline constexpr size_t kRiffSizeOffset = 4;
inline constexpr size_t kDataSizeOffset = 40;
// The RIFF size counts everything after its own field: 36 header bytes
// and the data.
inline constexpr uint32_t kRiffSizeOverData = kHeaderBytes - 8;

inline uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void putLe16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline bool idAt(std::span<const uint8_t> b, size_t at, std::string_view id) {
  if (at + id.size() > b.size()) return false;
  for (size_t i = 0; i < id.size(); ++i)
    if (b[at + i] != static_cast<uint8_t>(id[i])) return false;
  return true;
}

struct PcmFormat {
  uint16_t channels;
  uint32_t sampleRate;
  uint16_t bitsPerSample;
  uint16_t blockAlign() const { return static_cast<uint16_t>(channels * bitsPerSample / 8); }
};

// The largest data chunk whose RIFF size still fits its 32-bit field.
inline constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kRiffSizeOverData;

using PcmHeader = std::array<uint8_t, kHeaderBytes>;
// The 44-byte header of a PCM file of dataBytes bytes of frames (at most
// kMaxDataBytes).
PcmHeader pcmHeader(const PcmFormat& format, uint32_t dataBytes);

}  // namespace riff
