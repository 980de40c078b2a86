/*
 * Builds the header in memory, sends it ahead of the stream and fills in both sizes once flength
 * is final. writeWavHeader must be the first write to the file, because the patches go to absolute
 * offsets, and patchWavSizes must run before the sink is closed.
 */
#include "audio/wav.h"

#include <algorithm>

#include "report/console.h"
#include "report/format.h"

namespace {

void put16(WavHeader& h, int at, uint16_t v) {
  h[at] = static_cast<uint8_t>(v);
  h[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(WavHeader& h, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An id is four letters; the fifth element is the literal's closing NUL, which is not copied.
void putId(WavHeader& h, int at, const char (&id)[5]) { std::copy_n(id, 4, h.begin() + at); }

}  // namespace

WavHeader wavHeaderTemplate(int index) {
  // at throws for an index outside 0 to 2.
  const WavFormat& f = wavFormats.at(static_cast<size_t>(index));
  uint16_t blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  WavHeader h{};
  putId(h, 0, "RIFF");
  put32(h, kRiffSizeOffset, 0x80808080);  // placeholder until the patch
  putId(h, 8, "WAVE");
  putId(h, 12, "fmt ");
  put32(h, 16, 16);  // format chunk size
  put16(h, 20, 1);   // PCM
  put16(h, 22, f.channels);
  put32(h, 24, f.sampleRate);
  // Bytes per second: for stereo 44100 * 4 = 176400.
  put32(h, 28, f.sampleRate * blockAlign);
  put16(h, 32, blockAlign);
  put16(h, 34, f.bitsPerSample);
  putId(h, 36, "data");
  put32(h, kDataSizeOffset, 0);  // placeholder until the patch
  return h;
}

void writeWavHeader(Sink& wavFile, int index) { wavFile.writeUncounted(wavHeaderTemplate(index)); }

void patchWavSizes(Sink& wavFile) {
  // The size fields hold 32 bits; a longer file would announce a wrong size.
  if (wavFile.flength > 0xFFFFFFFFull - 36)
    fatal(sformat("ERROR: wavFile %s is too long for a .wav file\n", wavFile.name().c_str()));
  auto flength = static_cast<uint32_t>(wavFile.flength);
  // 36 is the 44-byte header less the 8 bytes of the RIFF id and size; the check above keeps this
  // sum from wrapping.
  uint32_t wavFlength = flength + 36;
  wavFile.patch32(kDataSizeOffset, flength);
  wavFile.patch32(kRiffSizeOffset, wavFlength);
}
