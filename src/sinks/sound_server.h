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
  // Blocks while the server takes the frames; a failure ends the run, and
  // so does an underrun: where the server found the stream empty before
  // the end of what it was given, it played silence into the load, and
  // the run ends with "ERROR: the sound output ran dry at M:SS.T; play the
  // load again".
  void write(std::span<const uint8_t> frames) override;
  // Waits until the last frame written has been played (an underrun there
  // ends the run as in write); the stream may then run empty, between two
  // loads, without ending it.
  void drain();
  // Frames handed to the server so far.
  uint64_t framesWritten() const { return bytes_ / frameBytes_; }

  struct State;

 private:
  void checkNotDry();
  [[noreturn]] void failed(const char* when, const std::string& why);

  std::unique_ptr<State> state_;
  uint64_t bytes_ = 0;
  size_t frameBytes_ = 1;
  int rate_ = 1;
};
