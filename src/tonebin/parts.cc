/*
 * Cuts one stream of PCM bytes into several output files, by byte count alone. PartFiles opens a
 * part when its first bytes arrive and closes it when left_ reaches zero, so a boundary may fall
 * anywhere in a block passed to write. WAV parts get their header up front from the known length;
 * other formats go through an encoder. The caller must end with finish, as the destructor does not
 * check that every part was written.
 */
#include "tonebin/parts.h"

#include <memory>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "format/riff.h"
#include "platform/system.h"
#include "sinks/encoder.h"

std::string partTitle(const std::string& game, int part, int parts) {
  // The dash is an en dash, U+2013, in UTF-8.
  return sformat("%s \xE2\x80\x93 load %d of %d", game.c_str(), part, parts);
}

void openOrFail(OutputFile& output, const std::string& name, const std::string& kind,
                const char* what) {
  output.holds(kind);
  if (output.open(name)) return;
  // A refusal of the program's own is said on the line; the system's
  // reason goes on a line of its own.
  std::string why = !output.refusal().empty() ? ": " + output.refusal()
                    : output.reason().empty() ? ""
                                              : "\n  " + output.reason();
  fail(sformat("ERROR: unable to create %s %s%s\n", what, shownName(name).c_str(), why.c_str()));
}

void writeTextFile(const std::string& name, const std::string& text, const char* what) {
  OutputFile file;
  openOrFail(file, name, what, what);
  file.write(std::vector<uint8_t>(text.begin(), text.end()));
  file.commit();
}

struct PartFiles::Open {
  OutputFile file;
  // Declared after file, so it is destroyed first, while the file it writes into still exists.
  std::optional<EncodingSink> encoder;
  ByteSink& sink() { return encoder ? static_cast<ByteSink&>(*encoder) : file; }
};

// settings is kept by reference and must outlive this object.
PartFiles::PartFiles(const Settings& settings, const riff::PcmFormat& pcm,
                     std::vector<PartFile> parts)
    : settings_(settings), pcm_(pcm), parts_(std::move(parts)) {}

PartFiles::~PartFiles() = default;

void PartFiles::openNext() {
  // Moves next_ past the part being opened; callers check first that one remains.
  const PartFile& part = parts_[next_++];
  open_ = std::make_unique<Open>();
  const AudioFormatName& format = audioFormatName(settings_.audioFormat);
  openOrFail(open_->file, part.name, format.fileKind);
  // In PCM bytes, even for encoded formats: 1000 frames of 16-bit stereo make 4000.
  left_ = part.frames.count * pcm_.blockAlign();
  if (settings_.audioFormat == AudioFormat::Wav) {
    // Checked before the cast below, which would cut a longer length to 32 bits.
    if (left_ > riff::kMaxDataBytes)
      fail(sformat("ERROR: wavFile %s is too long for a .wav file\n", shownName(part.name).c_str()));
    open_->file.write(riff::pcmHeader(pcm_, static_cast<uint32_t>(left_)));
  } else {
    open_->encoder.emplace(settings_.audioFormat, pcm_, part.title, open_->file,
                           settings_.channels);
  }
}

void PartFiles::closeCurrent() {
  // The encoder finishes before the commit, so that its last output is in the file.
  if (open_->encoder) open_->encoder->finish();
  open_->file.commit();
  open_.reset();
}

void PartFiles::write(std::span<const uint8_t> frames) {
  while (!frames.empty()) {
    if (!open_) {
      if (next_ == parts_.size()) fail("ERROR: more frames than the parts hold\n");
      openNext();
    }
    // With 100 bytes left and 250 given, 100 end this part and the loop puts 150 into the next.
    size_t take = static_cast<size_t>(std::min<uint64_t>(left_, frames.size()));
    open_->sink().write(frames.first(take));
    frames = frames.subspan(take);
    left_ -= take;
    if (left_ == 0) closeCurrent();
  }
}

void PartFiles::finish() {
  // A part of no frames (none arise from a load) is still a file.
  while (!open_ && next_ < parts_.size() && parts_[next_].frames.count == 0) {
    openNext();
    closeCurrent();
  }
  // An open part is short of frames; a remaining next_ means one was never started.
  if (open_ || next_ != parts_.size()) fail("ERROR: the parts were not written whole\n");
}

std::string playlistText(const std::vector<PartFile>& parts, uint32_t sampleRate) {
  std::string text = "#EXTM3U\n";
  for (const PartFile& part : parts) {
    // Adding sampleRate - 1 rounds up: at 44100 Hz, 44101 frames give 2 seconds.
    uint64_t seconds = (part.frames.count + sampleRate - 1) / sampleRate;
    text += sformat("#EXTINF:%llu,%s\n", static_cast<unsigned long long>(seconds),
                    part.title.c_str());
    text += part.name.substr(sys::fileNameStart(part.name)) + "\n";
  }
  return text;
}
