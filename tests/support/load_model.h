// An independent model of the files tonebin writes, for comparing exact
// bytes: the load stream worked out from an image with plain arithmetic of
// its own (tones, sync byte, header block, page records), and that stream
// laid out as a raw file or a WAV file.
//
// Nothing here calls the code that writes loads; only the sample periods a
// bit is drawn with come from the waveform functions, whose values the
// waveform tests pin.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "plan/settings.h"
#include "support/e2e.h"

namespace model {

struct Record {
  uint8_t pageBank;
  Bytes data;  // 256 bytes
};

// One load as its header block and records carry it.
struct Load {
  uint16_t start = 0;
  uint8_t control = 0;
  uint8_t multi = 0;
  int nonBlank = 0;  // pages found not blank: the speed bytes count these
  std::vector<Record> records;
  int pageCount = -1;  // the header's page count; -1: one per record
};

// Page p of an image, and whether its 256 bytes are all one value.
Bytes page(const Bytes& image, size_t p);
bool isBlank(const Bytes& image, size_t p);

// The page&bank byte of page pageInBank of 2K bank bank: bits 0-1 the bank
// mod 4, bits 2-4 the page, bits 5-7 the bank / 4.
uint8_t pageBank(unsigned bank, unsigned pageInBank);

// The load of a cartridge image: page p goes to 2K bank firstBank + p / 8;
// blank pages stay out unless allPages; the start address is the reset
// vector at offset 0xFC of page startPage (-1: the last page of the first
// 4K, or of a 2K image).
struct Cartridge {
  uint8_t control;
  unsigned firstBank = 0;
  bool allPages = false;
  int startPage = -1;
};
Load cartridgeLoad(const Bytes& image, const Cartridge& c);
inline Load cartridgeLoad(const Bytes& image, uint8_t control, unsigned firstBank = 0,
                          bool allPages = false) {
  return cartridgeLoad(image, Cartridge{control, firstBank, allPages});
}

// The load of a Supercharger image with a header page (8448 or 32767
// bytes): its start, control and multi-load bytes, its page count (24 at
// most) and page&bank list.
Load headerPageLoad(const Bytes& image, bool allPages = false);
// The load of a 6144-byte image: the three banks in order, the start from
// the top of bank 2, control byte 0x1D.
Load bareImageLoad(const Bytes& image, bool allPages = false);

// The header block of a load, its checksum made.
Bytes headerBlock(const Load& load);

// Tone lengths in stream bytes.
struct Tones {
  int header = 688;
  int interLoad = 1377;
  int closing = 343;
};
// The tones of a rate, bit lengths and header time, by the rules: a byte
// rate of rate / (zero + one) / 4, a header tone of floor(rate x h) - 1
// bytes, an inter-load tone of ceil(2 x rate x h) - 1, a closing tone of
// rate / 2 - 1.
Tones tonesFor(int sampleRate, int zeroSamples, int oneSamples, double headerSeconds = 1.0);

// The stream after the clearing tone: per load its header tone, sync byte,
// header block and records, then the inter-load tone, after the last the
// closing tone.
Bytes stream(const std::vector<Load>& loads, const Tones& tones = {});

// How a stream is drawn: the output bytes of a zero bit, a one bit and one
// clearing period, how many clearing periods open a file, and the format.
struct Audio {
  int channels = 1;
  int sampleRate = 44100;
  int bitsPerSample = 8;
  Bytes zero, one, clearing;
  int clearingPeriods = 86;
};
Audio audioFor(SampleFormat format = SampleFormat::Mono44100, int zeroSamples = 6,
               int oneSamples = 10, Waveform waveform = Waveform::Square,
               std::optional<int> volumeTenths = std::nullopt);

// Stream bytes as bit periods, most significant bit first.
Bytes render(const Bytes& stream, const Audio& audio);
// The 44-byte header of a PCM WAV file of dataBytes.
Bytes wavHeader(const Audio& audio, uint32_t dataBytes);

Bytes clearingTone(const Audio& audio);
// A raw file: the clearing tone's periods, then the stream bytes.
Bytes rawFile(const std::vector<Load>& loads, const Audio& audio = audioFor(),
              const Tones& tones = {});
// A WAV file: header, clearing tone, the stream drawn.
Bytes wavFile(const std::vector<Load>& loads, const Audio& audio = audioFor(),
              const Tones& tones = {});

}  // namespace model
