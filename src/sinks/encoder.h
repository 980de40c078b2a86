// Compressed audio files: FLAC, encoded through libsndfile, and MP3,
// through LAME.
//
// The frames arrive as the renderer makes them (8-bit unsigned mono or
// 16-bit little-endian stereo) and are encoded in memory, so the finished
// file can go to its place whole (or to a pipe) like a WAV file.  FLAC is
// lossless; MP3 goes at a constant 192 kbps (160 kbps below 32 kHz, the
// format's limit there), the lowest rate every setting's load survived.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/riff.h"
#include "io/byte_sink.h"
#include "plan/settings.h"

// Whether this build can write the format.
bool canEncode(AudioFormat format);

class EncodingSink : public ByteSink {
 public:
  // title: the game's name part, for the player's display.  channels tells
  // how 16-bit stereo was made: the same signal on both channels goes into
  // MP3 as joint stereo (their sum gets the whole bitrate: as plain stereo,
  // 96 kbps each, a speed-3 square-wave load failed), a left-only pair
  // as plain stereo (each channel apart, the right stays silent).
  EncodingSink(AudioFormat format, const riff::PcmFormat& pcm, const std::string& title,
               Channels channels = Channels::Both);
  ~EncodingSink() override;
  void write(std::span<const uint8_t> frames) override;
  // The whole encoded file; a failure of the encoder ends the run.
  std::vector<uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
