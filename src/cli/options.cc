#include "cli/options.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
    // The comma goes before each name but the first, so the list has none at its end.
    if (!names.empty()) names += ',';
    names += s.name;
  }
  return names;
}

}  // namespace

namespace {

// The longest header and clearing tones, and the shortest clearing tone, in
// seconds.  The clearing tone's lower bound is the double 0.1, which the
// float nearest 0.1 lies just above, so "-i0.1" is accepted.
constexpr double kMaxToneSeconds = 10.0;
constexpr double kMinClearingSeconds = 0.1;

// A whole decimal number that choice takes, or the option's message.
template <typename Choice>
auto numbered(std::string_view value, Choice choice, const char* message) {
  // Space between the letter and the number is passed over, so "-f 0" reads as 0.
  std::optional<long long> v = wholeDecimal(afterSpace(value));
  if (!v) fail(message);
  // The choice function holds the range: it returns an empty result for a number it does not
  // accept. A malformed number and one out of range therefore end with the same message, unlike in
  // bitLength.
  auto chosen = choice(*v);
  if (!chosen) fail(message);
  return *chosen;
}

std::optional<int> detailNumbered(long long number) {
  // The range is tested on the long long, before the cast, so a huge number cannot wrap into it:
  // 4294967297 would otherwise become 1 in a 32-bit int.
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
  // Only the syntax is checked here; readTones applies the limits, which differ for the two tones.
  std::optional<float> v = wholeFraction(afterSpace(value));
  if (!v) fail(missing);
  return *v;
}

uint8_t hexByte(std::string_view value, const char* message) {
  std::optional<unsigned> v = hexDigits(value, 2);
  if (!v) fail(message);
  return static_cast<uint8_t>(*v);
}

void readHeaderSeconds(std::string_view value, CommandLine& c) {
  Settings& s = c.settings;
  s.headerSeconds = seconds(value, "Illegal header length!\n");
  if (!(s.headerSeconds > 0) || s.headerSeconds > kMaxToneSeconds) fail("Bad header length!\n");
}

void readClearingSeconds(std::string_view value, CommandLine& c) {
  Settings& s = c.settings;
  s.clearingSeconds = seconds(value, "Illegal clearing tone length!\n");
  if (s.clearingSeconds > kMaxToneSeconds || !(s.clearingSeconds > kMinClearingSeconds))
    fail("Bad clearing tone length!\n");
}

void readControlByte(std::string_view value, CommandLine& c) {
  uint8_t control = hexByte(value, "Illegal control byte value!\n");
  // A control byte of 00 means none.
  c.settings.controlByte = control ? std::optional<uint8_t>(control) : std::nullopt;
  c.confirmations.push_back(sformat("Control byte set to %.2x\n", control));
}

void readMultiLoadByte(std::string_view value, CommandLine& c) {
  c.settings.multiLoadByte = hexByte(value, "Illegal multi-byte value!\n");
  c.confirmations.push_back(sformat("Multi-load byte is $%.2x\n", *c.settings.multiLoadByte));
}

void readStartAddress(std::string_view value, CommandLine& c) {
  std::optional<unsigned> start = hexDigits(value, 4);
  if (!start) fail("Illegal start address!\n");
  c.settings.startAddress = static_cast<uint16_t>(*start);
}

void readScheme(std::string_view value, CommandLine& c) {
  c.settings.scheme = schemeNamed(value);
  if (!c.settings.scheme) fail("Illegal bankswitch type!\n");
}

void readOutputName(std::string_view value, CommandLine& c) {
  Settings& s = c.settings;
  s.outputName = std::string(afterSpace(value));
  if (s.outputName.empty()) fail("Output filename required for o flag\n");
  s.toStandardOutput = s.outputName == "-";
}

void readTarget(std::string_view value, CommandLine& c) {
  if (value != "s" && value != "c")
    fail("Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n");
  c.settings.target = value == "s" ? Target::Supercharger : Target::CuttleCart;
}

void readSampleFormat(std::string_view value, CommandLine& c) {
  c.settings.format = numbered(value, sampleFormatNumbered, "Illegal .wav format!\n");
  c.formatGiven = true;
}

using Choices = std::vector<PageChoice>;

// What the web page offers for an option (see PageSetting): its field's
// name, its label, the choice that stands for the option not given, and
// the choices (none for a switch).
struct PageOffer {
  const char* name = nullptr;  // none: the page does not offer the option
  const char* label = nullptr;
  const char* defaultValue = "";
  Choices (*choices)() = nullptr;
};

// Each scheme by its name, with its size where the name does not say it:
// "2K", "E0 (8K)".
Choices schemeChoices() {
  Choices choices{{"", "Found from the image (default)"}};
  for (const Scheme& s : kSchemes) {
    std::string name(s.name);
    std::string size = std::to_string(s.imageBytes / 1024) + "K";
    choices.push_back({name, name == size ? name : name + " (" + size + ")", s.imageBytes});
  }
  return choices;
}

// The lowest volume that loaded as the default does through every player
// and cable measured: from 7 down, noise and phones make loads fail.
constexpr int kLowestSafeVolume = 8;

// A volume by its number first, then what it is for.
std::string volumeLabel(int volume) {
  if (volume == 10) return "10 – full scale";
  if (volume == 9) return "9 – for an input that overloads";
  if (volume == 8) return "8 – for a player that distorts";
  return std::to_string(volume) + " – quieter, may not load";
}

// The default first, then from full scale down.
Choices volumeChoices() {
  Choices choices{{"0", "Default – for most players"}};
  for (int v = kHighestVolume; v >= kLowestVolume; --v)
    choices.push_back({std::to_string(v), volumeLabel(v), 0, v < kLowestSafeVolume});
  return choices;
}

// One option letter: its lines of the usage text, how it reads its value
// (the rest of its argument; a switch ignores it), what the page offers
// for it, and what follows its error when it was given no value and the
// next argument is none for it.
struct ShortOption {
  char letter;
  const char* usage;
  void (*read)(std::string_view value, CommandLine& c);
  PageOffer page = {};
  const char* noValueHint = nullptr;
  const char* mistakenFor = nullptr;  // a word the option and its value may be meant as
};

// In the order of the usage text.  "{schemes}" stands for the scheme names.
const ShortOption kShortOptions[] = {
    {'b', "     -b<MODE> Set bankswitch mode:\n              {schemes}\n", readScheme,
     {"scheme", "Bankswitch scheme", "", schemeChoices}},
    {'c',
     "     -cxx     Set control byte (2 digit hex, overrides control byte\n"
     "              determined by -b)\n",
     readControlByte},
    {'d', "     -d#      Diagnostics detail level (0 - 3)\n",
     [](std::string_view v, CommandLine& c) {
       c.settings.detail = numbered(v, detailNumbered, "Illegal detail level!\n");
     }},
    {'f', "     -f#      Speed of load (0 - 4, Default=1)\n",
     [](std::string_view v, CommandLine& c) {
       c.settings.speed = numbered(v, speedNumbered, "Illegal .wav speed!\n");
     },
     {"speed", "Speed", "1",
      [] {
        return Choices{{"0", "0 (slowest)"}, {"1", "1 (default)"}, {"2", "2"}, {"3", "3"},
                       {"4", "4 (fastest)"}};
      }}},
    {'h', "     -h#      Set header tone length in seconds (default = 1.0)\n", readHeaderSeconds,
     {},
     "  --help shows the usage; -h takes the header tone's length in seconds, as in -h2\n",
     "help"},
    {'i', "     -i#      Set clearing tone length in seconds (default = 0.1)\n",
     readClearingSeconds},
    {'k', "     -k#      Frequency: 0=22khz, 1(Default)=44khz, 2=16-bit stereo 44khz\n",
     readSampleFormat,
     {"format", "Rate and format", "1",
      [] {
        return Choices{{"0", "8-bit mono, 22050 Hz"},
                       {"1", "8-bit mono, 44100 Hz (default)"},
                       {"2", "16-bit stereo, 44100 Hz"}};
      }}},
    {'m', "     -mxx     Set multiload byte (2 digit hex)\n", readMultiLoadByte},
    {'o', "     -o       Output File (Default = <singleLd.wav> or <multiLd1.wav>)\n",
     readOutputName},
    {'p', "     -p       Force \"blank pages\" to be transferred\n",
     [](std::string_view, CommandLine& c) { c.settings.sendBlankPages = true; }},
    {'r', "     -r       Create raw data file instead of a .wav file\n",
     [](std::string_view, CommandLine& c) { c.settings.output = OutputKind::Raw; }},
    {'s', "     -sxxxx   Set start address (4 digit hex)\n", readStartAddress},
    {'t', "     -t<TYPE> c=Cuttle Cart (Default) or s=Supercharger\n", readTarget,
     {"target", "Loader", "c",
      [] { return Choices{{"c", "Cuttle Cart"}, {"s", "Supercharger"}}; }}},
    {'v',
     "     -v#      Set volume level of .wav file (1-10 tenths of full scale, Default=0.98)\n",
     [](std::string_view v, CommandLine& c) {
       c.settings.volumeTenths = numbered(v, volumeNumbered, "Illegal volume value, must be 1-10\n");
     },
     {"volume", "Volume", "0", volumeChoices}},
    {'w', "     -w#      Wave form type: 0 (Default) for square or 1 for sine\n",
     [](std::string_view v, CommandLine& c) {
       c.settings.waveform = numbered(v, waveformNumbered, "Illegal wave form type\n");
     },
     {"waveform", "Waveform", "0",
      [] { return Choices{{"0", "Square (default)"}, {"1", "Sine"}}; }}},
    {'0', "     -0#      Length of zero bit in samples (overrides -f)\n",
     [](std::string_view v, CommandLine& c) {
       c.settings.zeroBitSamples =
           bitLength(v, "Zero-bit length must be provided for 0 flag!\n", "Bad zero-bit length!\n");
     }},
    {'1', "     -1#      Length of one bit in samples (overrides -f)\n",
     [](std::string_view v, CommandLine& c) {
       c.settings.oneBitSamples =
           bitLength(v, "One-bit length must be provided for 1 flag!\n", "Bad one-bit length!\n");
     }},
};

const ShortOption* shortOption(char letter) {
  for (const ShortOption& o : kShortOptions)
    if (o.letter == letter) return &o;
  return nullptr;
}

// Whether next, written right after the option's letter, is a value the
// option takes.  An argument that begins with a dash is another option,
// not a value, but for "-" itself (standard output, for -o).
bool takesValue(const ShortOption& o, const char* next) {
  if (next[0] == '-' && next[1] != '\0') return false;
  CommandLine scratch;
  try {
    o.read(next, scratch);
  } catch (const RunEnd&) {
    return false;
  }
  return true;
}

// What follows the error of an option: when it was given no value (or
// was taken for the word its row names), the way to attach the value the
// next argument holds, or else the row's own hint.
std::string valueHint(const ShortOption& o, std::string_view value, const char* next) {
  if (value.empty() && next && takesValue(o, next))
    return sformat("  write the value right after the option: -%c%s\n", o.letter, next);
  bool mistaken = o.mistakenFor && o.mistakenFor[0] == o.letter &&
                  value == std::string_view(o.mistakenFor + 1);
  if (o.noValueHint && (value.empty() || mistaken)) return o.noValueHint;
  return "";
}

// One option argument: arg holds everything after the dash, its letter
// first; next is the argument after it, if any, for the hint after an
// error.
void readOption(std::string_view arg, const char* next, CommandLine& c) {
  char letter = arg.empty() ? '\0' : arg[0];
  const ShortOption* o = shortOption(letter);
  if (!o) {
    if (letter == '\0') fail("Unknown flag -\n");
    fail(std::string("Unknown flag ") + letter + "\n");
  }
  try {
    o->read(arg.substr(1), c);
  } catch (RunEnd& end) {
    end.message += valueHint(*o, arg.substr(1), next);
    throw;
  }
}

void readChannels(std::string_view value, CommandLine& c) {
  if (value != "both" && value != "left") fail("Option --channels takes both or left\n");
  c.channels = value == "left" ? Channels::Left : Channels::Both;
}

void readAudioFormat(std::string_view value, CommandLine& c) {
  auto named = std::find_if(kAudioFormatNames.begin(), kAudioFormatNames.end(),
                            [&](const AudioFormatName& f) { return value == f.option; });
  if (named == kAudioFormatNames.end()) fail("Option --format takes wav, flac or mp3\n");
  c.settings.audioFormat = named->format;
  c.audioFormatGiven = true;
}

// One long option: its name, whether it takes a value after "=", its
// lines of the usage text, how it reads its value and what the page offers
// for it; --help and --version are answered before any other is read.
struct LongOption {
  const char* name;
  bool takesValue;
  const char* usage;
  void (*read)(std::string_view value, CommandLine& c);
  PageOffer page = {};
};

const LongOption kLongOptions[] = {
    {"--channels", true,
     "     --channels=both|left  16-bit stereo with the signal on both channels, or on\n"
     "                           the left only (for a mono plug in a stereo socket)\n",
     readChannels,
     {"channels", "Channels", "both",
      [] { return Choices{{"both", "Both (default)"}, {"left", "Left only (16-bit stereo)"}}; }}},
    {"--invert", false, "     --invert              Mirror every sample about the midline\n",
     [](std::string_view, CommandLine& c) { c.settings.invert = true; },
     {"invert", "Invert the signal"}},
    {"--format", true, "     --format=wav|flac|mp3 Audio file format (Default=wav)\n",
     readAudioFormat},
    {"--stdout", false, "     --stdout              Write the output to standard output (as -o-)\n",
     [](std::string_view, CommandLine& c) { c.settings.toStandardOutput = true; }},
    {"--play", false,
     "     --play                Play the load through the sound server, no file\n",
     [](std::string_view, CommandLine& c) { c.settings.play = true; }},
    {"--split", false,
     "     --split               A file per load of a multi-load game, NAME-1.wav ...,\n"
     "                           and NAME.m3u, a playlist of them in order\n",
     [](std::string_view, CommandLine& c) { c.settings.split = true; }},
    {"--cue", true,
     "     --cue=NAME.cue        A cue sheet of the files written, a track per load,\n"
     "                           for an audio CD (with -k2)\n",
     [](std::string_view v, CommandLine& c) { c.settings.cueName = std::string(v); }},
    {"--help", false, "     --help                This text\n", nullptr},
    {"--version", false, "     --version             The version\n", nullptr},
};

// A long option: "--name" or "--name=value".
void readLongOption(std::string_view arg, CommandLine& c) {
  size_t equals = arg.find('=');
  std::string_view name = arg.substr(0, equals);
  bool hasValue = equals != std::string_view::npos;
  std::string_view value = hasValue ? arg.substr(equals + 1) : std::string_view();
  auto row = std::find_if(std::begin(kLongOptions), std::end(kLongOptions),
                          [&](const LongOption& o) { return name == o.name && o.read; });
  if (row == std::end(kLongOptions))
    fail(sformat("Unknown option %s\n", shownName(std::string(arg)).c_str()));
  if (row->takesValue && value.empty())
    fail(sformat("Option %s needs a value\n", row->name));
  if (!row->takesValue && hasValue) fail(sformat("Option %s takes no value\n", row->name));
  row->read(value, c);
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
  if (auto problem = bitLengthProblem(s)) fail(*problem);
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

// An option the page offers: what it offers, the option as written and
// its reader.
struct PageRow {
  const PageOffer* offer;
  std::string option;
  void (*read)(std::string_view value, CommandLine& c);
};

std::vector<PageRow> pageRows() {
  std::vector<PageRow> rows;
  for (const ShortOption& o : kShortOptions)
    if (o.page.name) rows.push_back({&o.page, std::string("-") + o.letter, o.read});
  for (const LongOption& o : kLongOptions)
    if (o.page.name) rows.push_back({&o.page, o.name, o.read});
  return rows;
}

}  // namespace

const std::vector<PageSetting>& pageSettings() {
  static const std::vector<PageSetting> settings = [] {
    std::vector<PageSetting> table;
    for (const PageRow& row : pageRows()) {
      const PageOffer& o = *row.offer;
      table.push_back({o.name, row.option, o.label, o.choices ? o.choices() : Choices{},
                       o.defaultValue});
    }
    return table;
  }();
  return settings;
}

Settings readPageSettings(const std::vector<std::pair<std::string, std::string>>& chosen) {
  CommandLine c;
  const std::vector<PageRow> rows = pageRows();
  for (const auto& choice : chosen) {
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const PageRow& r) { return choice.first == r.offer->name; });
    if (row == rows.end())
      fail(sformat("ERROR: the page has no setting %s\n", shownName(choice.first).c_str()));
    if (choice.second != row->offer->defaultValue) row->read(choice.second, c);
  }
  checkCombinations(c);
  return c.settings;
}

const std::string& usageText() {
  static const std::string text = [] {
    std::string t = "\n" TONEBIN_VERSION_LINE
                    " Usage: tonebin [flags] singleLd.bin [multiLd1[+multiLd2...+multiLdn]] \n"
                    " Flags:\n";
    for (const ShortOption& o : kShortOptions) t += o.usage;
    t.replace(t.find("{schemes}"), 9, schemeNames());
    return t;
  }();
  return text;
}

const std::string& longOptionsText() {
  static const std::string text = [] {
    std::string t = " Long options (before the names; values after \"=\"):\n";
    for (const LongOption& o : kLongOptions) t += o.usage;
    return t;
  }();
  return text;
}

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
      readOption(option, arg + 1 < argc ? argv[arg + 1] : nullptr, c);
  }
  checkCombinations(c);
  c.names.assign(argv + arg, argv + argc);
  checkNames(c.names);
  return c;
}
