// Reading a RIFF/WAVE file of integer or float samples, and checking its
// container.
//
// tonebin writes 8-bit unsigned mono and 16-bit signed stereo; recorders
// and converters write 16, 24 or 32-bit integers or 32 or 64-bit floats,
// plain or in the extensible format, in any number of channels.  All of
// these are read here, in blocks, from a file or a stream.  Besides the
// samples the container itself is checked: a size field that disagrees
// with the file, or format fields that disagree with each other, are what
// makes some players refuse a file or stop early.
//
// A stream writer cannot know the sizes when it writes the header and
// leaves them 0 or 0xFFFFFFFF; on standard input that is no fault, and the
// samples run to the end of the stream.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "check/input/byte_input.h"
#include "check/input/samples.h"

struct WavFormat {
  uint16_t formatTag = 0;  // as the file gives it
  bool isFloat = false;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  size_t frameBytes() const { return static_cast<size_t>(channels) * (bitsPerSample / 8); }
};

struct WavLayout {
  WavFormat format;
  bool unbounded = false;  // samples run to the end of the input
  uint64_t dataBytes = 0;  // else the bytes of samples to read
  uint32_t dataSizeField = 0, riffSizeField = 0;
  uint64_t dataStart = 0;  // offset of the first sample
  std::vector<std::string> problems;
  bool streamedSizes = false;
  bool otherEncoding = false;  // samples neither integer PCM nor float: libsndfile's
  std::string unusable;        // why the file cannot be read, when it cannot
};

// The most channels a file may have.
inline constexpr unsigned kMaxChannels = 1024;

// Reads the chunk headers of a WAV whose first 12 bytes, already read, are
// head, and leaves the input at its first sample.
WavLayout readWavLayout(ByteInput& input, std::span<const uint8_t, 12> head);

// The samples of a WAV laid out so, as one channel.
std::unique_ptr<SampleSource> wavSource(ByteInput& input, WavLayout layout, SourceChannel channel);

// Converts whole frames of bytes into one channel each, measuring them;
// no value is out of range or not finite afterwards.
void convertFrames(std::span<const uint8_t> bytes, const WavFormat& format, SourceChannel channel,
                   std::span<float> out, SignalMeter& meter);
