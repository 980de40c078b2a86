// The RIFF/WAVE container around the samples.
//
// A 44-byte header (RIFF chunk, "fmt " chunk, "data" chunk) is written from
// a template as soon as the file exists, with placeholders in its two size
// fields, and patched once the last load of the file is written.  All
// numbers are little-endian.
#pragma once

#include <array>
#include <cstdint>

#include "audio/sink.h"

inline constexpr int kWavHeaderBytes = 44;
inline constexpr uint32_t kRiffSizeOffset = 4;
inline constexpr uint32_t kDataSizeOffset = 40;

using WavHeader = std::array<uint8_t, kWavHeaderBytes>;

// The three output formats, by kflag + stereoFlag: 0 = 8-bit mono 22050 Hz,
// 1 = 8-bit mono 44100 Hz, 2 = 16-bit stereo 44100 Hz.
struct WavFormat {
  uint16_t channels;
  uint32_t sampleRate;
  uint16_t bitsPerSample;
};
inline constexpr std::array<WavFormat, 3> wavFormats = {{
    {1, 22050, 8},
    {1, 44100, 8},
    {2, 44100, 16},
}};

// The header template of a format, size fields holding their placeholders.
WavHeader wavHeaderTemplate(int index);

// Writes the template at the start of a new file; not counted in flength.
void writeWavHeader(Sink& wavFile, int index);

// Writes the data size (flength) and the RIFF size (flength + 36).
void patchWavSizes(Sink& wavFile);
