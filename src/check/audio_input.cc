#include "check/audio_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "base/text.h"
#include "check/image_sizes.h"
#include "check/sndfile_reading.h"
#include "check/unusable.h"
#include "check/wav_reader.h"
#include "format/riff.h"
#include "io/library.h"
#include "platform/system.h"

namespace {

constexpr size_t kHeadBytes = 12;
// The most samples (frames times channels) libsndfile hands over at once.
constexpr size_t kMaxBlockSamples = size_t{1} << 18;

// The names a user knows the formats by: a container, and the sample
// width or codec inside it.
struct FormatWord {
  int format;
  const char* name;
};

constexpr FormatWord kSampleWidths[] = {
    {SF_FORMAT_PCM_S8, "8-bit "},        {SF_FORMAT_PCM_U8, "8-bit "},
    {SF_FORMAT_PCM_16, "16-bit "},       {SF_FORMAT_PCM_24, "24-bit "},
    {SF_FORMAT_PCM_32, "32-bit "},       {SF_FORMAT_FLOAT, "32-bit float "},
    {SF_FORMAT_DOUBLE, "64-bit float "},
};

constexpr FormatWord kContainers[] = {
    {SF_FORMAT_WAV, "WAV"},   {SF_FORMAT_WAVEX, "WAV"},  {SF_FORMAT_AIFF, "AIFF"},
    {SF_FORMAT_FLAC, "FLAC"}, {SF_FORMAT_W64, "Wave64"}, {SF_FORMAT_RF64, "RF64"},
    {SF_FORMAT_CAF, "CAF"},   {SF_FORMAT_AU, "AU"},
};

// Compressed formats are named whole, by container and codec.
struct CodecName {
  int major;
  int sub;  // 0: any other codec in the container
  const char* name;
};

constexpr CodecName kCodecs[] = {
    {SF_FORMAT_OGG, SF_FORMAT_OPUS, "Ogg Opus"},
    {SF_FORMAT_OGG, SF_FORMAT_VORBIS, "Ogg Vorbis"},
    {SF_FORMAT_OGG, 0, "Ogg"},
    {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, "MP3"},
    {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_II, "MPEG layer II"},
    {SF_FORMAT_MPEG, 0, "MPEG layer I"},
};

// A table's word for format, or what libsndfile calls it, or fallback.
std::string wordFor(const SndfileReading& sf, std::span<const FormatWord> table, int format,
                    const std::string& suffix, const char* fallback) {
  for (const FormatWord& w : table)
    if (w.format == format) return w.name;
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf.command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
    return std::string(info.name) + suffix;
  return fallback;
}

std::string formatName(const SndfileReading& sf, int format) {
  const int major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
  for (const CodecName& c : kCodecs)
    if (c.major == major && (c.sub == sub || c.sub == 0)) return c.name;
  return wordFor(sf, kSampleWidths, sub, " ", "") + wordFor(sf, kContainers, major, "", "audio");
}

class SndfileSource : public SampleSource {
 public:
  SndfileSource(const SndfileReading& sf, SNDFILE* file, const SF_INFO& info, SourceChannel channel)
      : sf_(sf), file_(file), channel_(channel) {
    sampleRate = static_cast<unsigned>(info.samplerate);
    channels = static_cast<unsigned>(info.channels);
    meter.setChannels(channels);
    std::string layout = channels == 1   ? "mono"
                         : channels == 2 ? "stereo"
                                         : sformat("%u-channel", channels);
    std::string name = formatName(sf, info.format);
    // "16-bit stereo FLAC", "MP3 stereo": the width goes first where there is one.
    size_t space = name.rfind(' ');
    description = space == std::string::npos
                      ? name + " " + layout
                      : name.substr(0, space) + " " + layout + name.substr(space);
    description += sformat(" at %u Hz", sampleRate);
  }
  ~SndfileSource() override { sf_.close(file_); }

  size_t read(std::span<float> out) override {
    size_t frames = std::min(out.size(), kMaxBlockSamples / channels);
    buffer_.resize(frames * channels);
    sf_count_t got = sf_.readf_float(file_, buffer_.data(), static_cast<sf_count_t>(frames));
    if (got <= 0) return 0;
    auto n = static_cast<size_t>(got);
    const float* in = buffer_.data();
    const size_t width = channels;
    pickChannel(
        channel_, channels, out.first(n),
        [in, width](size_t i, unsigned c) { return heldSample(in[i * width + c]); }, meter);
    return n;
  }

 private:
  const SndfileReading& sf_;
  SNDFILE* file_;
  SourceChannel channel_;
  std::vector<float> buffer_;
};

bool printable(std::span<const uint8_t> b) {
  return !b.empty() && std::all_of(b.begin(), b.end(), [](uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t';
  });
}

// What a file is that no reader takes, when its first bytes or its size
// say so without one: empty, another codec's file, a cartridge image, text.
std::optional<std::string> recognisedNonAudio(std::span<const uint8_t> head, uint64_t size) {
  if (size == 0) return "it is empty";
  const std::string convert =
      "which tonecheck does not read: convert it to WAV or FLAC first "
      "(ffmpeg -i FILE out.wav)";
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0)
    return "it is AAC audio (ADTS), " + convert;
  if (head.size() >= 8 && riff::idAt(head, 4, "ftyp"))
    return "it is an MP4 file (an .m4a holds AAC audio), " + convert;
  if (head.size() >= 12 && riff::idAt(head, 0, riff::kRiffId) &&
      !riff::idAt(head, 8, riff::kWaveId))
    return "it is a RIFF file but not WAVE audio";
  if (isImageSize(size))
    return sformat(
        "it is not audio: its %ju bytes are the size of a cartridge or Supercharger image "
        "(for a raw load stream use --raw)",
        static_cast<uintmax_t>(size));
  if (printable(head)) return "it is text, not audio";
  return std::nullopt;
}

}  // namespace

std::string describeNonAudio(std::span<const uint8_t> head, uint64_t size) {
  if (std::optional<std::string> known = recognisedNonAudio(head, size)) return *known;
  return "it is not audio in a format tonecheck reads (WAV, FLAC, Ogg Vorbis, Opus, MP3, AIFF and "
         "the other "
         "formats of libsndfile; for a raw load stream use --raw)";
}

namespace {

// No player sends audio below 1000 Hz or above 768000 Hz; a header that
// says so is refused before the reconstruction sizes anything from it.
constexpr uint64_t kMinSampleRate = 1000, kMaxSampleRate = 768000;

bool isAudioRate(uint64_t rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

[[noreturn]] void refuseRate(const ByteInput& in, uint64_t rate) {
  unusable(sformat("%s: a sample rate of %ju Hz is not audio", in.label().c_str(),
                   static_cast<uintmax_t>(rate)));
}

// libsndfile, or the end of the run where it is not installed.  A file
// that is plainly no audio is still said to be what it is.
const SndfileReading& requireSndfile(const ByteInput& in, std::span<const uint8_t> head) {
  if (const SndfileReading* sf = sndfileReading()) return *sf;
  if (std::optional<std::string> known = recognisedNonAudio(head, in.size()))
    unusable(in.label() + ": " + *known);
  unusable(in.label() + ": " + libraryNeeded("reading it", kSndfileLibrary) +
           " (WAV files of integer or float samples are read without it)");
}

// Every format but the WAV files tonecheck reads itself, from a file.
std::unique_ptr<SampleSource> openWithSndfile(ByteInput& in, std::span<const uint8_t> head,
                                              SourceChannel channel) {
  const SndfileReading& sf = requireSndfile(in, head);
  // libsndfile reads the file from its start, on a descriptor of its own.
  in.seek(0);
  int fd = sys::duplicate(in.fd());
  if (fd < 0) unusable("cannot read " + in.label());
  SF_INFO info{};
  SNDFILE* file = sf.open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file) unusable(in.label() + ": " + describeNonAudio(head, in.size()));
  if (info.samplerate <= 0 || info.channels <= 0 ||
      info.channels > static_cast<int>(kMaxChannels)) {
    sf.close(file);
    unusable(in.label() + ": its header gives no usable sample rate or channel count");
  }
  if (!isAudioRate(static_cast<uint64_t>(info.samplerate))) {
    sf.close(file);
    refuseRate(in, static_cast<uint64_t>(info.samplerate));
  }
  return std::make_unique<SndfileSource>(sf, file, info, channel);
}

}  // namespace

std::unique_ptr<SampleSource> openAudio(ByteInput& in, SourceChannel channel) {
  std::array<uint8_t, kHeadBytes> head{};
  size_t got = in.read(head);
  if (got == kHeadBytes && riff::idAt(head, 0, riff::kRiffId) &&
      riff::idAt(head, 8, riff::kWaveId)) {
    WavLayout layout = readWavLayout(in, head);
    if (!layout.unusable.empty()) unusable(in.label() + ": " + layout.unusable);
    if (!isAudioRate(layout.format.sampleRate)) refuseRate(in, layout.format.sampleRate);
    if (!layout.otherEncoding) return wavSource(in, std::move(layout), channel);
  }
  if (!in.seekable()) {
    if (got == 0) unusable(in.label() + ": it is empty");
    unusable(in.label() +
             ": it is not a WAV file; a stream can carry only a WAV or, with --raw, a raw load "
             "stream (other formats are read from files)");
  }
  return openWithSndfile(in, std::span(head).first(got), channel);
}
