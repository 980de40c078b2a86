// Playing a load through the system's sound server (PulseAudio, or PipeWire
// speaking its protocol) instead of writing a file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "format/riff.h"
#include "io/byte_sink.h"

// Whether this build can play, and the sound server's client library is
// installed (which the first call loads).
bool canPlay();
// Loads the client library; where it is not installed, or this build
// cannot play, ends the run saying what to install.
void requirePlayer();

class SoundServerSink : public ByteSink {
 public:
  // Ends the run as requirePlayer() does where the run cannot play.
  SoundServerSink();
  ~SoundServerSink() override;
  // Connects to the default output for the format; false (with the
  // server's reason in error) when no sound output can be opened.
  bool open(const riff::PcmFormat& pcm, const std::string& title, std::string& error);
  // Blocks while the server takes the frames; a failure ends the run.
  void write(std::span<const uint8_t> frames) override;
  // Waits until the last frame written has been played.
  void drain();
  // Frames handed to the server so far.
  uint64_t framesWritten() const { return frames_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint64_t frames_ = 0;
  size_t frameBytes_ = 1;
};
