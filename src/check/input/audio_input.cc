/*
 * Opens an input as a source of samples, or says why it cannot. openAudio reads the first bytes
 * once and chooses by them: plain WAV is read in order, so it works from a stream too, while
 * everything else needs a seekable input and goes to openOtherFormat. The describing functions
 * work from the head and the size alone and read nothing themselves.
 */
#include "check/input/audio_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "base/text.h"
#include "check/input/image_sizes.h"
#include "check/input/other_formats.h"
#include "check/input/unusable.h"
#include "check/input/wav_reader.h"
#include "format/riff.h"

namespace {

// Just enough for the RIFF id at 0, the chunk size at 4 and the WAVE id at 8.
constexpr size_t kHeadBytes = 12;

bool printable(std::span<const uint8_t> b) {
  return !b.empty() && std::all_of(b.begin(), b.end(), [](uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t';
  });
}

}  // namespace

std::optional<std::string> recognisedNonAudio(std::span<const uint8_t> head, uint64_t size) {
  if (size == 0) return "it is empty";
  const std::string convert =
      "which tonecheck does not read: convert it to WAV or FLAC first "
      "(ffmpeg -i FILE out.wav)";
  // The mask keeps the two layer bits, which are zero in ADTS but not in MP3: FF F1 gives F0 and
  // matches, FF FB gives F2 and does not.
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0)
    return "it is AAC audio (ADTS), " + convert;
  if (head.size() >= 8 && riff::idAt(head, 4, "ftyp"))
    return "it is an MP4 file (an .m4a holds AAC audio), " + convert;
  if (head.size() >= 12 && riff::idAt(head, 0, riff::kRiffId) &&
      !riff::idAt(head, 8, riff::kWaveId))
    return "it is a RIFF file but not WAVE audio";
  // Judged by size alone, and before the text test, so an image whose first bytes happen to be
  // printable is still named an image.
  if (isImageSize(size))
    return sformat(
        "it is not audio: its %ju bytes are the size of a cartridge or Supercharger image "
        "(for a raw load stream use --raw)",
        static_cast<uintmax_t>(size));
  if (printable(head)) return "it is text, not audio";
  return std::nullopt;
}

std::string describeNonAudio(std::span<const uint8_t> head, uint64_t size) {
  if (std::optional<std::string> known = recognisedNonAudio(head, size)) return *known;
  return "it is not audio in a format tonecheck reads (WAV, FLAC, Ogg Vorbis, Opus, MP3, AIFF and "
         "the other "
         "formats of libsndfile; for a raw load stream use --raw)";
}

bool isAudioRate(uint64_t rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

[[noreturn]] void refuseRate(const ByteInput& in, uint64_t rate) {
  unusable(sformat("%s: a sample rate of %ju Hz is not audio", in.label().c_str(),
                   static_cast<uintmax_t>(rate)));
}

std::unique_ptr<SampleSource> openAudio(ByteInput& in, SourceChannel channel) {
  std::array<uint8_t, kHeadBytes> head{};
  size_t got = in.read(head);
  if (got == kHeadBytes && riff::idAt(head, 0, riff::kRiffId) &&
      riff::idAt(head, 8, riff::kWaveId)) {
    // The head is handed on because a stream cannot go back to it.
    WavLayout layout = readWavLayout(in, head);
    if (!layout.unusable.empty()) unusable(in.label() + ": " + layout.unusable);
    if (!isAudioRate(layout.format.sampleRate)) refuseRate(in, layout.format.sampleRate);
    // A WAV in another encoding falls through and is treated like the other formats.
    if (!layout.otherEncoding) return wavSource(in, std::move(layout), channel);
  }
  if (!in.seekable()) {
    if (got == 0) unusable(in.label() + ": it is empty");
    unusable(in.label() +
             ": it is not a WAV file; a stream can carry only a WAV or, with --raw, a raw load "
             "stream (other formats are read from files)");
  }
  // Only the bytes that were read are passed on; in a short input the rest of head is just its
  // zero filling.
  return openOtherFormat(in, std::span(head).first(got), channel);
}
