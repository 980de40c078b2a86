// The settings of a run, as the command line or the page gives them, and
// the rules they follow whoever gives them.  Read-only once made: what a
// run learns from its images lives in the load plans.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cart/schemes.h"

enum class Target { CuttleCart, Supercharger };
// -k0, -k1, -k2: 8-bit mono at 22050 or 44100 Hz, or 16-bit stereo at 44100 Hz.
enum class SampleFormat { Mono22050, Mono44100, Stereo16 };
enum class Waveform { Square, Sine };
enum class OutputKind { Wav, Raw };
// The channels of 16-bit stereo: the signal on both, or on the left only
// with digital silence on the right (for a mono plug in a stereo socket,
// which shorts the right channel to ground).
enum class Channels { Both, Left };
enum class AudioFormat { Wav, Flac, Mp3 };
// Each audio format as the program names it: --format's word, the output
// files' extension, what a message calls such a file, and the format's
// own name.
struct AudioFormatName {
  AudioFormat format;
  const char* option;
  const char* extension;
  const char* fileKind;
  const char* label;
};
inline constexpr std::array<AudioFormatName, 3> kAudioFormatNames = {{
    {AudioFormat::Wav, "wav", ".wav", "WAV file", "WAV"},
    {AudioFormat::Flac, "flac", ".flac", "FLAC file", "FLAC"},
    {AudioFormat::Mp3, "mp3", ".mp3", "MP3 file", "MP3"},
}};
constexpr const AudioFormatName& audioFormatName(AudioFormat format) {
  for (const AudioFormatName& name : kAudioFormatNames)
    if (name.format == format) return name;
  return kAudioFormatNames[0];
}
// MP3 goes at a constant 192 kbps, or 160 kbps (MPEG-2's highest) below
// 32 kHz: the encoder writes at this rate and the banner names it.
constexpr int mp3Kbps(uint32_t sampleRate) { return sampleRate >= 32000 ? 192 : 160; }

struct Settings {
  int detail = 1;  // 0 quiet, 1 progress, 2 image reports, 3 page lines
  int speed = 1;   // 0 slowest to 4 fastest
  SampleFormat format = SampleFormat::Mono44100;
  Waveform waveform = Waveform::Square;
  Target target = Target::CuttleCart;
  OutputKind output = OutputKind::Wav;
  bool sendBlankPages = false;
  Channels channels = Channels::Both;
  bool invert = false;  // every sample mirrored about the midline
  AudioFormat audioFormat = AudioFormat::Wav;
  std::optional<SchemeId> scheme;  // -b
  std::optional<uint8_t> controlByte;
  std::optional<uint8_t> multiLoadByte;
  std::optional<uint16_t> startAddress;
  std::optional<int> zeroBitSamples;  // 1 to 80; else from the speed table
  std::optional<int> oneBitSamples;
  std::optional<int> volumeTenths;  // 1 to 10; else 0.98 of full scale
  float headerSeconds = 1.0f;
  float clearingSeconds = 0.1f;   // the float nearest 0.1
  std::string outputName;         // -o: a file, or a directory for several
  bool toStandardOutput = false;  // -o- or --stdout
  bool play = false;              // --play: to the sound server, no file
  bool split = false;             // --split: a file per load and a playlist
  std::string cueName;            // --cue=NAME: a cue sheet of the files written

  bool operator==(const Settings&) const = default;
};

// The numbered choices of -f, -k, -w and -v as both shells number them;
// nothing for a number out of range.
inline constexpr int kSlowestSpeed = 0, kFastestSpeed = 4;
inline constexpr int kLowestVolume = 1, kHighestVolume = 10;
std::optional<int> speedNumbered(long long number);
std::optional<SampleFormat> sampleFormatNumbered(long long number);
std::optional<Waveform> waveformNumbered(long long number);
std::optional<int> volumeNumbered(long long number);

// Chooses the channels of 16-bit stereo: naming them asks for 16-bit
// stereo, so a format given apart must be that.  The message when it is
// another.
std::optional<std::string> chooseChannels(Settings& s, Channels channels, bool formatGiven);
