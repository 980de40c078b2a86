// Reading the audio a load arrives in: a RIFF/WAVE file of integer PCM.
//
// tonebin writes 8-bit unsigned mono and 16-bit signed stereo; recordings
// of a player come in 16-bit, mono or stereo, at whatever rate the sound
// card ran.  Any of 8 or 16 bits with one or two channels is read.  The
// channels are averaged into one signal, since the device has a single
// input, and the samples keep the 8-bit scale (a 16-bit sample is divided
// by 256) centred on zero.
//
// Besides the samples, the container itself is checked: a size field that
// disagrees with the file, or format fields that disagree with each other,
// are what makes some players refuse a file or stop early.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct WavAudio {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  std::vector<float> samples;         // one per frame, centred on 0, 8-bit scale
  std::vector<std::string> problems;  // container faults; the samples are still usable
  std::string unusable;               // set when the file cannot be read as audio at all
};

// The most frames a file may hold: each costs about 24 bytes of memory
// while it is decoded.
inline constexpr size_t kMaxWavFrames = size_t{1} << 26;

WavAudio readWav(std::span<const uint8_t> file);
