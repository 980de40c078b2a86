#include "cli/options.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "cart/schemes.h"
#include "cli/names.h"
#include "cli/search.h"
#include "cli/values.h"
#include "plan/timing.h"

// The version comes from the build (the project's version in CMake).
#define TONEBIN_VERSION_LINE "Tonebin " TONEBIN_VERSION " - August 18, 2001\n"

const char* const versionText = TONEBIN_VERSION_LINE;

namespace {

// The scheme names as -b takes them, in table order: "2K,CV,...,MB".
std::string schemeNames() {
  std::string names;
  for (const Scheme& s : kSchemes) {
    if (!names.empty()) names += ',';
    names += s.name;
  }
  return names;
}

}  // namespace

const std::string& usageText() {
  static const std::string text =
      "\n" TONEBIN_VERSION_LINE
      " Usage: tonebin [flags] singleLd.bin [multiLd1[+multiLd2...+multiLdn]] \n"
      " Flags:\n"
      "     -b<MODE> Set bankswitch mode:\n"
      "              " +
      schemeNames() +
      "\n"
      "     -cxx     Set control byte (2 digit hex, overrides control byte\n"
      "              determined by -b)\n"
      "     -d#      Diagnostics detail level (0 - 3)\n"
      "     -f#      Speed of load (0 - 4, Default=1)\n"
      "     -h#      Set header tone length in seconds (default = 1.0)\n"
      "     -i#      Set clearing tone length in seconds (default = 0.1)\n"
      "     -k#      Frequency: 0=22khz, 1(Default)=44khz, 2=16-bit stereo 44khz\n"
      "     -mxx     Set multiload byte (2 digit hex)\n"
      "     -o       Output File (Default = <singleLd.wav> or <multiLd1.wav>)\n"
      "     -p       Force \"blank pages\" to be transferred\n"
      "     -r       Create raw data file instead of a .wav file\n"
      "     -sxxxx   Set start address (4 digit hex)\n"
      "     -t<TYPE> c=Cuttle Cart (Default) or s=Supercharger\n"
      "     -v#      Set volume level of .wav file (1-10 tenths of full scale, Default=0.98)\n"
      "     -w#      Wave form type: 0 (Default) for square or 1 for sine\n"
      "     -0#      Length of zero bit in samples (overrides -f)\n"
      "     -1#      Length of one bit in samples (overrides -f)\n";
  return text;
}

const char* const longOptionsText =
    " Long options (before the names; values after \"=\"):\n"
    "     --channels=both|left  16-bit stereo with the signal on both channels, or on\n"
    "                           the left only (for a mono plug in a stereo socket)\n"
    "     --invert              Mirror every sample about the midline\n"
    "     --format=wav|flac|mp3 Audio file format (Default=wav)\n"
    "     --stdout              Write the output to standard output (as -o-)\n"
    "     --play                Play the load through the sound server, no file\n"
    "     --split               A file per load of a multi-load game, NAME-1.wav ...,\n"
    "                           and NAME.m3u, a playlist of them in order\n"
    "     --cue=NAME.cue        A cue sheet of the files written, a track per load,\n"
    "                           for an audio CD (with -k2)\n"
    "     --help                This text\n"
    "     --version             The version\n";

namespace {

// The longest header and clearing tones, and the shortest clearing tone, in
// seconds.  The clearing tone's lower bound is the double 0.1, which the
// float nearest 0.1 lies just above, so "-i0.1" is accepted.
constexpr double kMaxToneSeconds = 10.0;
constexpr double kMinClearingSeconds = 0.1;

// A whole decimal number that choice takes, or the option's message.
template <typename Choice>
auto numbered(std::string_view value, Choice choice, const char* message) {
  std::optional<long long> v = wholeDecimal(afterSpace(value));
  if (!v) fail(message);
  auto chosen = choice(*v);
  if (!chosen) fail(message);
  return *chosen;
}

std::optional<int> detailNumbered(long long number) {
  if (number < 0 || number > 3) return std::nullopt;
  return static_cast<int>(number);
}

// A bit length: its first message when it is missing or malformed, its
// second when out of range.
int bitLength(std::string_view value, const char* missing, const char* bad) {
  std::optional<long long> v = wholeDecimal(afterSpace(value));
  if (!v) fail(missing);
  if (*v < 1 || *v > kMaxBitSamples) fail(bad);
  return static_cast<int>(*v);
}

float seconds(std::string_view value, const char* missing) {
  std::optional<float> v = wholeFraction(afterSpace(value));
  if (!v) fail(missing);
  return *v;
}

uint8_t hexByte(std::string_view value, const char* message) {
  std::optional<unsigned> v = hexDigits(value, 2);
  if (!v) fail(message);
  return static_cast<uint8_t>(*v);
}

void readTones(char letter, std::string_view value, Settings& s) {
  if (letter == 'h') {
    s.headerSeconds = seconds(value, "Illegal header length!\n");
    if (!(s.headerSeconds > 0) || s.headerSeconds > kMaxToneSeconds) fail("Bad header length!\n");
  } else {
    s.clearingSeconds = seconds(value, "Illegal clearing tone length!\n");
    if (s.clearingSeconds > kMaxToneSeconds || !(s.clearingSeconds > kMinClearingSeconds))
      fail("Bad clearing tone length!\n");
  }
}

void readBytes(char letter, std::string_view value, CommandLine& c) {
  Settings& s = c.settings;
  if (letter == 'c') {
    uint8_t control = hexByte(value, "Illegal control byte value!\n");
    // A control byte of 00 means none.
    s.controlByte = control ? std::optional<uint8_t>(control) : std::nullopt;
    c.confirmations.push_back(sformat("Control byte set to %.2x\n", control));
  } else if (letter == 'm') {
    s.multiLoadByte = hexByte(value, "Illegal multi-byte value!\n");
    c.confirmations.push_back(sformat("Multi-load byte is $%.2x\n", *s.multiLoadByte));
  } else {
    std::optional<unsigned> start = hexDigits(value, 4);
    if (!start) fail("Illegal start address!\n");
    s.startAddress = static_cast<uint16_t>(*start);
  }
}

// A flag that takes no value.  False when the letter is not one.
bool readSwitch(char letter, Settings& s) {
  switch (letter) {
    case 'p':
      s.sendBlankPages = true;
      return true;
    case 'r':
      s.output = OutputKind::Raw;
      return true;
    default:
      return false;
  }
}

// A flag whose value is a decimal number.  False when the letter is not one.
bool readDecimalOption(char letter, std::string_view value, Settings& s) {
  switch (letter) {
    case 'd':
      s.detail = numbered(value, detailNumbered, "Illegal detail level!\n");
      return true;
    case 'f':
      s.speed = numbered(value, speedNumbered, "Illegal .wav speed!\n");
      return true;
    case 'v':
      s.volumeTenths = numbered(value, volumeNumbered, "Illegal volume value, must be 1-10\n");
      return true;
    case 'w':
      s.waveform = numbered(value, waveformNumbered, "Illegal wave form type\n");
      return true;
    case '0':
      s.zeroBitSamples = bitLength(value, "Zero-bit length must be provided for 0 flag!\n",
                                   "Bad zero-bit length!\n");
      return true;
    case '1':
      s.oneBitSamples = bitLength(value, "One-bit length must be provided for 1 flag!\n",
                                  "Bad one-bit length!\n");
      return true;
    default:
      return false;
  }
}

// A flag whose value is a name: a scheme, a file or a target.  False when
// the letter is not one.
bool readNamedOption(char letter, std::string_view value, Settings& s) {
  switch (letter) {
    case 'b':
      s.scheme = schemeNamed(value);
      if (!s.scheme) fail("Illegal bankswitch type!\n");
      return true;
    case 'o':
      s.outputName = std::string(afterSpace(value));
      if (s.outputName.empty()) fail("Output filename required for o flag\n");
      s.toStandardOutput = s.outputName == "-";
      return true;
    case 't':
      if (value != "s" && value != "c")
        fail("Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n");
      s.target = value == "s" ? Target::Supercharger : Target::CuttleCart;
      return true;
    default:
      return false;
  }
}

// One option argument: arg holds everything after the dash, its letter
// first.
void readOption(std::string_view arg, CommandLine& c) {
  Settings& s = c.settings;
  char letter = arg.empty() ? '\0' : arg[0];
  std::string_view value = arg.empty() ? arg : arg.substr(1);
  switch (letter) {
    case 'c':
    case 'm':
    case 's':
      readBytes(letter, value, c);
      return;
    case 'h':
    case 'i':
      readTones(letter, value, s);
      return;
    case 'k':
      s.format = numbered(value, sampleFormatNumbered, "Illegal .wav format!\n");
      c.formatGiven = true;
      return;
  }
  if (readSwitch(letter, s) || readDecimalOption(letter, value, s) ||
      readNamedOption(letter, value, s))
    return;
  if (letter == '\0') fail("Unknown flag -\n");
  fail(std::string("Unknown flag ") + letter + "\n");
}

// A long option: "--name" or "--name=value".
void readLongOption(std::string_view arg, CommandLine& c) {
  Settings& s = c.settings;
  size_t equals = arg.find('=');
  std::string_view name = arg.substr(0, equals);
  bool hasValue = equals != std::string_view::npos;
  std::string_view value = hasValue ? arg.substr(equals + 1) : std::string_view();
  auto needValue = [&] {
    if (value.empty()) fail(sformat("Option %s needs a value\n", std::string(name).c_str()));
  };
  auto noValue = [&] {
    if (hasValue) fail(sformat("Option %s takes no value\n", std::string(name).c_str()));
  };
  if (name == "--channels") {
    needValue();
    if (value != "both" && value != "left") fail("Option --channels takes both or left\n");
    c.channels = value == "left" ? Channels::Left : Channels::Both;
  } else if (name == "--format") {
    needValue();
    auto named = std::find_if(kAudioFormatNames.begin(), kAudioFormatNames.end(),
                              [&](const AudioFormatName& f) { return value == f.option; });
    if (named == kAudioFormatNames.end()) fail("Option --format takes wav, flac or mp3\n");
    s.audioFormat = named->format;
    c.audioFormatGiven = true;
  } else if (name == "--invert") {
    noValue();
    s.invert = true;
  } else if (name == "--stdout") {
    noValue();
    s.toStandardOutput = true;
  } else if (name == "--play") {
    noValue();
    s.play = true;
  } else if (name == "--cue") {
    needValue();
    s.cueName = std::string(value);
  } else if (name == "--split") {
    noValue();
    s.split = true;
  } else {
    fail(sformat("Unknown option %s\n", std::string(arg).c_str()));
  }
}

// The audio format whose extension ends name, in any case.
const AudioFormatName* formatEnding(const std::string& name) {
  for (const AudioFormatName& f : kAudioFormatNames) {
    std::string_view ext = f.extension;
    if (name.size() <= ext.size()) continue;
    std::string_view end = std::string_view(name).substr(name.size() - ext.size());
    if (std::equal(end.begin(), end.end(), ext.begin(),
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; }))
      return &f;
  }
  return nullptr;
}

// An -o name ending in ".flac" or ".mp3" asks for that format, unless
// --format chose one, which a name ending in another format's extension
// contradicts.  A raw file stays raw whatever its name.
void chooseFormatByName(CommandLine& c) {
  Settings& s = c.settings;
  if (s.output == OutputKind::Raw) return;
  const AudioFormatName* ending = formatEnding(s.outputName);
  if (!ending || ending->format == s.audioFormat) return;
  if (!c.audioFormatGiven) {
    s.audioFormat = ending->format;
    return;
  }
  const AudioFormatName& chosen = audioFormatName(s.audioFormat);
  fail(sformat("ERROR: --format=%s writes %s files, but the output name %s ends in %s\n",
               chosen.option, chosen.label, s.outputName.c_str(),
               s.outputName.substr(s.outputName.size() - std::strlen(ending->extension)).c_str()));
}

// Options that cannot go together.
void checkCombinations(CommandLine& c) {
  Settings& s = c.settings;
  if (c.channels) {
    if (auto problem = chooseChannels(s, *c.channels, c.formatGiven)) fail(*problem);
  }
  if (s.output == OutputKind::Raw && (c.audioFormatGiven || c.channels || s.invert))
    fail(
        "ERROR: -r writes the raw load stream, which is not audio: no --format, --channels or "
        "--invert\n");
  if (s.play) {
    if (!s.outputName.empty() || s.toStandardOutput)
      fail("ERROR: --play writes no file: no -o or --stdout\n");
    if (s.output == OutputKind::Raw) fail("ERROR: --play plays audio: no -r\n");
    if (c.audioFormatGiven) fail("ERROR: --play writes no file: no --format\n");
    if (s.split) fail("ERROR: --play writes no file: no --split\n");
  }
  if (!s.cueName.empty()) {
    if (s.play) fail("ERROR: --play writes no file: no --cue\n");
    if (s.output == OutputKind::Raw) fail("ERROR: --cue lists audio tracks: no -r\n");
    if (s.format != SampleFormat::Stereo16)
      fail("ERROR: --cue needs -k2 (16-bit stereo at 44100 Hz, what an audio CD holds)\n");
  }
  if (s.split && s.output == OutputKind::Raw)
    fail("ERROR: --split writes an audio file per load: no -r\n");
  chooseFormatByName(c);
}

// Options belong before the names, and every member of a group has a name.
void checkNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.empty() && name[0] == '-' && !isOrdinaryFile(name))
      fail(sformat("ERROR: option %s must come before the image names\n", shownName(name).c_str()));
  }
  for (const std::string& name : names) {
    if (name.find('+') == std::string::npos) continue;
    for (const std::string& member : splitEntry(name, true))
      if (member.empty()) fail(sformat("ERROR: empty image name in %s\n", shownName(name).c_str()));
  }
}

// Whether next, written right after the option's letter, is a value the
// option takes.  A name that begins with a dash is another option, not an
// output name, but for "-" itself.
bool takesValue(char letter, const char* next) {
  if (letter == 'o' && next[0] == '-' && next[1] != '\0') return false;
  CommandLine scratch;
  try {
    readOption(std::string(1, letter) + next, scratch);
  } catch (const RunEnd&) {
    return false;
  }
  return true;
}

// What follows the error of an option given no value: the way to attach
// the value that the next argument holds, or, for -h, where the usage is.
std::string valueHint(std::string_view option, const char* next) {
  char letter = option.empty() ? '\0' : option[0];
  bool empty = option.size() == 1;
  if (empty && next && takesValue(letter, next))
    return sformat("  write the value right after the option: -%c%s\n", letter, next);
  if (letter == 'h' && (empty || option == "help"))
    return "  --help shows the usage; -h takes the header tone's length in seconds, as in -h2\n";
  return "";
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const argv[]) {
  CommandLine c;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    std::string_view option = argv[arg] + 1;
    if (option == "-help" || option == "-version") {
      c.answer = option == "-help" ? CommandLine::Answer::Help : CommandLine::Answer::Version;
      return c;
    }
    if (!option.empty() && option[0] == '-')
      readLongOption(argv[arg], c);
    else
      try {
        readOption(option, c);
      } catch (RunEnd& end) {
        end.message += valueHint(option, arg + 1 < argc ? argv[arg + 1] : nullptr);
        throw;
      }
  }
  checkCombinations(c);
  if (auto problem = bitLengthProblem(c.settings)) fail(*problem);
  c.names.assign(argv + arg, argv + argc);
  checkNames(c.names);
  return c;
}
