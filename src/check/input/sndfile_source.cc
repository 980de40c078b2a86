// Every format but the WAV files tonecheck reads itself, through
// libsndfile, loaded when a file needs it.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "base/text.h"
#include "check/input/audio_input.h"
#include "check/input/other_formats.h"
#include "check/input/sndfile_reading.h"
#include "check/input/unusable.h"
#include "check/input/wav_reader.h"
#include "io/library.h"
#include "platform/system.h"

namespace {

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

std::unique_ptr<SampleSource> openOtherFormat(ByteInput& in, std::span<const uint8_t> head,
                                              SourceChannel channel) {
  return openWithSndfile(in, head, channel);
}
