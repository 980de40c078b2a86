/*
 * Turns the argument list into an Options value in one pass from left to right. Options and names
 * may be mixed in any order; names are gathered aside and split only after the loop, the first as
 * the file to check and the rest as its images. The helpers above parseOptions judge single
 * values, and a fault found anywhere leaves by the same exception, so no half-filled Options
 * reaches the caller.
 */
#include "check/command_line.h"

#include "check/input/unusable.h"

const char* const tonecheckUsage =
    "usage: tonecheck [OPTION...] FILE [IMAGE ...]\n"
    "Decodes every load in FILE (any audio file: WAV, FLAC, Ogg Vorbis, Opus,\n"
    "MP3, AIFF and more; \"-\" for standard input, a WAV or a raw stream),\n"
    "checks every checksum and, given the images the loads were made from,\n"
    "that each of their pages arrived intact.\n"
    "  --raw             FILE is a raw load stream, as tonebin -r writes it\n"
    "  --invert          listen as through a player that inverts the signal\n"
    "  --verbose         list every record's page&bank byte, every failed record\n"
    "                    and every page that differs from its image\n"
    "  --channel=WHICH   the channel to listen to: left, right or mix (the\n"
    "                    mean of all channels; the default)\n"
    "  --extract=OUT     write what arrived as a Supercharger load image\n"
    "                    (8448 bytes a load, loads of at most 24 pages)\n"
    "  --plot=FILE.svg   draw the timeline of the loads with their faults\n"
    "                    and a histogram of the bits' period lengths\n"
    "  --version         print the version\n"
    "  --help            print this text\n"
    "Exit status: 0 every load clean, 1 a fault found, 2 unusable input.\n";

namespace {

// Never returns, so callers need no error path of their own after calling it.
[[noreturn]] void usageError(const std::string& why) {
  throw RunEnd{kCheckUnusable, "tonecheck: " + why + "\n" + tonecheckUsage};
}

// The comparison takes in the "=", so "--plotter=x" does not match "--plot". "--plot=" gives an
// empty string rather than nullopt, and "--plot=a=b" gives "a=b".
std::optional<std::string> valueOf(const std::string& arg, const std::string& name) {
  if (arg.compare(0, name.size() + 1, name + "=") != 0) return std::nullopt;
  return arg.substr(name.size() + 1);
}

std::string outputName(const std::string& option, const std::string& value) {
  if (value.empty()) usageError(option + " needs the name of the file to write");
  return value;
}

SourceChannel channelNamed(const std::string& name) {
  if (name == "left") return SourceChannel::left;
  if (name == "right") return SourceChannel::right;
  // Past this line the name can only be "mix".
  if (name != "mix") usageError("--channel takes left, right or mix, not \"" + name + "\"");
  return SourceChannel::mix;
}

}  // namespace

Options parseOptions(int argc, const char* const argv[]) {
  Options o;
  std::vector<std::string> names;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A lone "-" is too short to be an option and so counts as a name, as does an empty argument.
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      names.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--invert") {
      o.invert = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--extract") {
      // The old spelling, the file's name in the next argument.
      o.extract = outputName(a, i + 1 < argc ? argv[++i] : "");
    } else if (auto v = valueOf(a, "--extract")) {
      o.extract = outputName("--extract", *v);
    } else if (auto p = valueOf(a, "--plot")) {
      // A repeated option overwrites the earlier value, so the last one holds.
      o.plot = outputName("--plot", *p);
    } else if (auto c = valueOf(a, "--channel")) {
      o.channel = channelNamed(*c);
    } else {
      usageError("unknown option " + a);
    }
  }
  // Tested after the loop, so a bad option is reported ahead of a missing file. It also keeps
  // front() and begin() + 1 below valid; a single name leaves images empty.
  if (names.empty()) usageError("no file to check");
  o.file = names.front();
  o.images.assign(names.begin() + 1, names.end());
  return o;
}
