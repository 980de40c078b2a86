// Where the input comes from, read once from start to end in blocks.
//
// A name is a file or "-" for standard input.  A WAV file of integer or
// float samples is read by tonecheck itself, which also checks its
// container (wav_reader.h); every other audio file goes through libsndfile
// (FLAC, Ogg Vorbis, Opus, MP3, AIFF, WAV of other encodings and more).  A
// pipe on standard input can carry a WAV or, with --raw, a raw load stream;
// other formats need a file, since their readers seek.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/meter.h"

// A file or standard input, read in order; an ordinary file can also be
// read at any offset.
class ByteInput {
 public:
  // Ends the run as unusable when the name cannot be opened or is a directory.
  static std::unique_ptr<ByteInput> open(const std::string& name);
  ~ByteInput();
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  // Reads until out is full or the input ends; the bytes read.  Ends the run
  // as unusable on a read error.
  size_t read(std::span<uint8_t> out);
  // Passes over n bytes; false when the input ended first.
  bool skip(uint64_t n);
  uint64_t position() const { return position_; }

  // An ordinary file (also standard input redirected from one): its size
  // is known and it can be read anywhere.
  bool seekable() const { return seekable_; }
  uint64_t size() const { return size_; }
  bool readAt(uint64_t offset, std::span<uint8_t> out) const;
  void seek(uint64_t offset);

  int fd() const { return fd_; }
  bool isStandardInput() const { return standardInput_; }
  const std::string& name() const { return name_; }    // as given
  const std::string& label() const { return label_; }  // for messages
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  ByteInput() = default;
  int fd_ = -1;
  bool standardInput_ = false;
  bool seekable_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t base_ = 0;  // where the input starts in its file
  std::string name_, label_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

enum class SourceChannel { mix, left, right };

// Samples beyond this are held to it, and one that is no number is 0: a
// float file may hold anything.
inline constexpr float kMaxMagnitude = 16.0f;
inline float heldSample(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -kMaxMagnitude, kMaxMagnitude);
}

// The one channel of each frame the check listens to: the one asked for,
// or the mean of all (a mono file's one channel either way).  Every
// channel is measured on the way.  sample(i, c) is channel c of frame i.
template <typename Sample>
void pickChannel(SourceChannel channel, unsigned channels, std::span<float> out, Sample sample,
                 SignalMeter& meter) {
  const bool mix = channel == SourceChannel::mix && channels > 1;
  const unsigned pick = channel == SourceChannel::right && channels > 1 ? 1 : 0;
  const uint64_t first = meter.frames();
  // A channel at a time, each measured as a whole stretch: the first into
  // out, each other one beside it and then into out.
  const float scale = 1.0f / static_cast<float>(channels);
  std::span<float> other = meter.room(channels > 1 ? out.size() : 0);
  for (unsigned c = 0; c < channels; ++c) {
    const bool into = c == 0 || (!mix && c == pick);
    std::span<float> samples = into ? out : other;
    for (size_t i = 0; i < out.size(); ++i) samples[i] = sample(i, c);
    meter.channel(c, samples, first);
    if (mix && c > 0 && c + 1 < channels)
      for (size_t i = 0; i < out.size(); ++i) out[i] += other[i];
    if (mix && c > 0 && c + 1 == channels)
      for (size_t i = 0; i < out.size(); ++i) out[i] = (out[i] + other[i]) * scale;
  }
  meter.listened(out);
}

// One channel of audio as floats on the scale of full scale = 1.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills out with the next frames; fewer only at the end, 0 after it.
  virtual size_t read(std::span<float> out) = 0;
  // Container faults that only the end of a stream shows.
  virtual std::vector<std::string> lateProblems() { return {}; }

  std::string description;  // "8-bit mono WAV at 44100 Hz"
  unsigned sampleRate = 0;
  unsigned channels = 0;
  std::vector<std::string> problems;  // container faults known at the start
  bool streamedSizes = false;         // a stream whose size fields were left unset
  SignalMeter meter;                  // what the samples read so far measure
};

// Opens the audio of an input whose first bytes have not been read yet.
// Ends the run as unusable when it is no audio that can be read, naming what it is.
std::unique_ptr<SampleSource> openAudio(ByteInput& input, SourceChannel channel);

// What a file that is no audio seems to be, for the message that says so.
std::string describeNonAudio(std::span<const uint8_t> head, uint64_t size);
