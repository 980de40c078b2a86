/*
 * Fills in the 44-byte PCM header field by field at fixed offsets, deriving block alignment and
 * byte rate from the format.
 */
#include "format/riff.h"

namespace riff {

namespace {

void putId(PcmHeader& h, size_t at, std::string_view id) {
  for (size_t i = 0; i < id.size(); ++i) h[at + i] = static_cast<uint8_t>(id[i]);
}

}  // namespace

PcmHeader pcmHeader(const PcmFormat& f, uint32_t dataBytes) {
  PcmHeader h{};
  putId(h, 0, kRiffId);
  // Wraps if dataBytes exceeds kMaxDataBytes.
  putLe32(h, kRiffSizeOffset, dataBytes + kRiffSizeOverData);
  putId(h, 8, kWaveId);
  putId(h, 12, kFormatId);
  putLe32(h, 16, kFormatFieldBytes);
  putLe16(h, 20, kFormatPcm);
  putLe16(h, 22, f.channels);
  putLe32(h, 24, f.sampleRate);
  // For 16-bit stereo at 44100 Hz, 44100 * 4 = 176400.
  putLe32(h, 28, f.sampleRate * f.blockAlign());
  putLe16(h, 32, f.blockAlign());
  putLe16(h, 34, f.bitsPerSample);
  putId(h, 36, kDataId);
  putLe32(h, kDataSizeOffset, dataBytes);
  return h;
}

}  // namespace riff
