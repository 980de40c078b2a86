// Compressed audio files: FLAC, encoded through libsndfile, and MP3,
// through LAME.
//
// The frames arrive as the renderer makes them (8-bit unsigned mono or
// 16-bit little-endian stereo) and are encoded block by block into the
// output, so a load of any length takes the same memory.  Both formats
// finish their first bytes once every frame is seen (FLAC's stream info:
// the length and the checksum of the samples; MP3's info frame: the length
// and the encoder's delay and padding).  In a file they are written over;
// on a pipe FLAC keeps its first stream info (length and checksum
// unknown), and MP3 goes without the info frame.  FLAC is lossless; MP3
// goes at a constant 192 kbps (160 kbps below 32 kHz, the format's limit
// there), the lowest rate every setting's load survived.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "format/riff.h"
#include "io/byte_sink.h"
#include "plan/settings.h"

// Whether this build can write the format, and its library is installed
// (which the first call loads).
bool canEncode(AudioFormat format);
// Loads the format's library; where it is not installed, or this build
// cannot write the format, ends the run saying what to install.
void requireEncoder(AudioFormat format);

class EncodingSink : public ByteSink {
 public:
  // title: the game's name part, for the player's display.  channels tells
  // how 16-bit stereo was made: the same signal on both channels goes into
  // MP3 as joint stereo (their sum gets the whole bitrate: as plain stereo,
  // 96 kbps each, a speed-3 square-wave load failed), a left-only pair
  // as plain stereo (each channel apart, the right stays silent).
  // out: where the encoded file goes, written over at the end where it
  // can be.
  EncodingSink(AudioFormat format, const riff::PcmFormat& pcm, const std::string& title,
               ByteSink& out, Channels channels = Channels::Both);
  ~EncodingSink() override;
  void write(std::span<const uint8_t> frames) override;
  // Writes the rest of the encoded file; a failure of the encoder ends the
  // run.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
