#include "check/check.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "check/audio_input.h"
#include "check/images.h"
#include "check/loads.h"
#include "check/plot.h"
#include "check/signal.h"
#include "check/unusable.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/resolve.h"

const char* const tonecheckUsage =
    "usage: tonecheck [OPTION...] FILE [IMAGE ...]\n"
    "Decodes every load in FILE (any audio file: WAV, FLAC, Ogg Vorbis, Opus,\n"
    "MP3, AIFF and more; \"-\" for standard input, a WAV or a raw stream),\n"
    "checks every checksum and, given the images the loads were made from,\n"
    "that each of their pages arrived intact.\n"
    "  --raw             FILE is a raw load stream, as tonebin -r writes it\n"
    "  --channel=WHICH   the channel to listen to: left, right or mix (the\n"
    "                    mean of all channels; the default)\n"
    "  --extract=OUT     write what arrived as a Supercharger load image\n"
    "                    (8448 bytes a load, loads of at most 24 pages)\n"
    "  --plot=FILE.svg   draw the timeline of the loads with their faults\n"
    "                    and a histogram of the bits' period lengths\n"
    "  --version         print the version\n"
    "  --help            print this text\n"
    "Exit status: 0 every load clean, 1 a fault found, 2 unusable input.\n";

std::string clockTime(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  return clockTimeFromTenths(static_cast<long long>(std::floor(seconds * 10 + 0.5)));
}

namespace {

// A multi-load byte tells at most 256 loads apart; a file of more (a raw
// stream of tiny loads, 17 bytes each) would make an extract 500 times
// its own size.
constexpr size_t kMaxExtractLoads = 256;
// The largest image read: 64K of cartridge.
constexpr size_t kMaxImageBytes = 65536;
// A load whose worst bit clears the threshold by less than this share of
// its class's distance is marginal.
constexpr double kMarginal = 0.25;

struct Options {
  bool raw = false;
  Channel channel = Channel::mix;
  std::optional<std::string> extract, plot;
  std::string file;
  std::vector<std::string> images;
};

std::optional<std::string> valueOf(const std::string& arg, const std::string& name) {
  if (arg.compare(0, name.size() + 1, name + "=") != 0) return std::nullopt;
  return arg.substr(name.size() + 1);
}

Options parseOptions(int argc, const char* const argv[]) {
  Options o;
  std::vector<std::string> names;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      names.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--extract") {
      // The old spelling, the file's name in the next argument.
      if (i + 1 >= argc) throw Unusable{"--extract needs the name of the file to write", true};
      o.extract = argv[++i];
    } else if (auto v = valueOf(a, "--extract")) {
      if (v->empty()) throw Unusable{"--extract needs the name of the file to write", true};
      o.extract = *v;
    } else if (auto p = valueOf(a, "--plot")) {
      if (p->empty()) throw Unusable{"--plot needs the name of the file to write", true};
      o.plot = *p;
    } else if (auto c = valueOf(a, "--channel")) {
      if (*c == "left")
        o.channel = Channel::left;
      else if (*c == "right")
        o.channel = Channel::right;
      else if (*c == "mix")
        o.channel = Channel::mix;
      else
        throw Unusable{"--channel takes left, right or mix, not \"" + *c + "\"", true};
    } else {
      throw Unusable{"unknown option " + a, true};
    }
  }
  if (names.empty()) throw Unusable{"no file to check", true};
  o.file = names.front();
  o.images.assign(names.begin() + 1, names.end());
  return o;
}

std::string plural(size_t n, const char* one, const char* many) {
  return sformat("%zu %s", n, n == 1 ? one : many);
}

struct Image {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Every image, read and judged before the audio is.
std::vector<Image> readImages(const std::vector<std::string>& names) {
  std::vector<Image> images;
  for (const std::string& name : names) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Unusable{"cannot read image " + name + ": it is a directory"};
    std::optional<InputFile> f = readInputFile(name, kMaxImageBytes + 1);
    if (!f) throw Unusable{"cannot read image " + name};
    std::string problem = imageSizeProblem(f->size);
    if (!problem.empty()) throw Unusable{"image " + name + ": " + problem};
    images.push_back({name, std::move(f->bytes)});
  }
  return images;
}

// An output must not be one of the files read: writing it would destroy
// what is being checked.
void refuseSameFile(const std::string& option, const std::string& target, const ByteInput& input,
                    const Options& o) {
  struct stat t;
  if (::stat(target.c_str(), &t) != 0) return;
  auto same = [&](dev_t dev, ino_t ino) { return t.st_dev == dev && t.st_ino == ino; };
  if (same(input.device(), input.inode()) && (!input.isStandardInput() || S_ISREG(t.st_mode)))
    throw Unusable{sformat("%s=%s is the same file as the input %s", option.c_str(), target.c_str(),
                           input.label().c_str())};
  for (const std::string& name : o.images) {
    struct stat i;
    if (::stat(name.c_str(), &i) == 0 && same(i.st_dev, i.st_ino))
      throw Unusable{sformat("%s=%s is the same file as the image %s", option.c_str(),
                             target.c_str(), name.c_str())};
  }
}

void writeWhole(const std::string& target, std::span<const uint8_t> bytes) {
  OutputFile f;
  if (!f.open(target))
    throw Unusable{"cannot write " + target + (f.refusal().empty() ? "" : ": " + f.refusal())};
  try {
    f.write(bytes);
    f.commit();
  } catch (const RunEnd&) {
    throw Unusable{"cannot write " + target};
  }
}

// Prints the loads as they arrive and keeps what the end of the run needs.
class Report {
 public:
  Report(std::ostream& out, const Options& o, double rate, size_t images)
      : out_(out), o_(o), rate_(rate), images_(images) {}

  std::string at(double position) const {
    return o_.raw ? sformat("at byte %.0f", std::floor(position))
                  : "at " + clockTime(position / rate_);
  }
  std::string span(double length) const {
    return o_.raw ? plural(static_cast<size_t>(std::floor(length + 0.5)), "byte", "bytes")
                  : clockTime(length / rate_);
  }

  void load(Load&& l) {
    const size_t number = ++count_;
    out_ << sformat("load %zu %s, %s long\n", number, at(l.start).c_str(),
                    span(l.end - l.start).c_str());
    if (!o_.raw) {
      const Classes& c = l.classes;
      const BitStats& b = l.stats;
      out_ << sformat(
          "  zero bit %.2f samples (%.2f to %.2f), one bit %.2f samples (%.2f to %.2f), "
          "threshold %.2f, bits start on a %s edge\n",
          c.zero, b.zeros ? b.minZero : 0, b.maxZero, c.one, b.ones ? b.minOne : 0, b.maxOne,
          c.threshold, l.fallingEdge ? "falling" : "rising");
    }
    const auto& h = l.header;
    out_ << sformat(
        "  start address %04X, control byte %02X, %s, multi-load byte %02X, speed bytes %02X "
        "%02X\n",
        l.startAddress(), h[2], plural(static_cast<size_t>(l.pageRecords), "page", "pages").c_str(),
        h[5], h[6], h[7]);
    PlotLoad p{l.start, l.syncPosition,      l.headerPosition, l.end, {},
               {},      l.classes.threshold, l.clean()};
    size_t faults = 0;
    if (!l.headerOk) {
      std::string what = sformat("header block checksum failed %s", at(l.headerPosition).c_str());
      out_ << "  " << what << ": the values above are not to be trusted\n";
      p.faults.push_back({l.headerPosition, what});
      ++faults;
    }
    for (size_t j = 0; j < l.records.size(); j += 16) {
      out_ << (j == 0 ? "  page&bank:" : "            ");
      for (size_t k = j; k < l.records.size() && k < j + 16; ++k)
        out_ << sformat(" %02X", l.records[k].pgBank);
      out_ << '\n';
    }
    for (size_t j = 0; j < l.records.size(); ++j) {
      const Record& r = l.records[j];
      if (o_.plot) p.records.push_back(r.position);
      if (r.ok) continue;
      std::string what = sformat("record %zu (page&bank %02X) checksum failed %s", j + 1, r.pgBank,
                                 at(r.position).c_str());
      out_ << "  " << what << '\n';
      p.faults.push_back({r.position, what});
      ++faults;
    }
    if (l.truncated || l.brokenOff) {
      std::string what = sformat("the %s inside this load %s, after %zu of %d records",
                                 l.truncated ? "file ends" : "signal stops", at(l.end).c_str(),
                                 l.records.size(), l.pageRecords);
      out_ << "  " << what << '\n';
      p.faults.push_back({l.end, what});
      ++faults;
    }
    if (l.glitches > 0)
      out_ << sformat("  %s passed over\n", plural(l.glitches, "glitch", "glitches").c_str());
    std::string verdict = faults == 0 ? "clean" : plural(faults, "fault", "faults");
    if (o_.raw) {
      out_ << "  " << verdict << '\n';
    } else {
      double margin = std::isfinite(l.stats.worstMargin) ? l.stats.worstMargin : 0;
      bool marginal = margin < kMarginal;
      auto percent = static_cast<int>(std::lround(std::min(margin, 9.99) * 100));
      out_ << "  " << verdict << (marginal ? (faults == 0 ? " but marginal" : ", marginal") : "")
           << sformat(", margin %d %%\n", percent);
    }
    faults_ += faults;
    if (o_.plot) plot_.loads.push_back(std::move(p));
    if (o_.extract) keepForExtract(l);
    if (kept_.size() < images_) kept_.push_back(std::move(l));
  }

  void keepForExtract(const Load& l) {
    const size_t number = count_;
    if (number > kMaxExtractLoads) {
      if (number == kMaxExtractLoads + 1)
        extractNotes_.push_back(
            sformat("load %zu and those after it not extracted: an extract holds at most %zu "
                    "loads",
                    number, kMaxExtractLoads));
      return;
    }
    if (l.pageRecords > supercharger::kRamPages) {
      extractNotes_.push_back(
          sformat("load %zu has %d pages, more than a Supercharger load holds: not extracted",
                  number, l.pageRecords));
      return;
    }
    std::vector<uint8_t> one = loadImage(l);
    extract_.insert(extract_.end(), one.begin(), one.end());
    ++extracted_;
  }

  size_t count_ = 0, faults_ = 0;
  std::vector<Load> kept_;
  std::vector<uint8_t> extract_;
  size_t extracted_ = 0;
  std::vector<std::string> extractNotes_;
  PlotData plot_;

 private:
  std::ostream& out_;
  const Options& o_;
  double rate_;
  size_t images_;
};

// Neither output may overwrite a file being read, nor the other output.
void refuseOutputClashes(const Options& o, const ByteInput& input) {
  if (o.extract) refuseSameFile("--extract", *o.extract, input, o);
  if (o.plot) {
    refuseSameFile("--plot", *o.plot, input, o);
    if (o.extract && sameOutputFile(*o.extract, *o.plot))
      throw Unusable{"--extract and --plot name the same file " + *o.extract};
  }
}

// The chain from the input to its bits: a raw stream is bits already,
// audio goes through its samples and their edges first.
struct BitChain {
  std::unique_ptr<SampleSource> audio;
  std::unique_ptr<EdgeSource> edges;
  std::unique_ptr<BitReader> bits;
  double rate = 1;
};

BitChain openRawStream(ByteInput& input, std::ostream& out) {
  out << sformat("%s: raw load stream\n", input.label().c_str());
  BitChain chain;
  ByteInput* in = &input;
  chain.bits =
      std::make_unique<StreamBits>([in](std::span<uint8_t> block) { return in->read(block); });
  return chain;
}

BitChain openAudioStream(ByteInput& input, Channel channel, std::ostream& out) {
  BitChain chain;
  chain.audio = openAudio(input, channel);
  chain.rate = chain.audio->sampleRate;
  std::string which;
  if (chain.audio->channels > 1 && channel != Channel::mix)
    which = channel == Channel::left ? ", left channel" : ", right channel";
  out << sformat("%s: %s%s\n", input.label().c_str(), chain.audio->description.c_str(),
                 which.c_str());
  if (chain.audio->streamedSizes) out << "  sizes not set (streamed)\n";
  chain.edges = std::make_unique<EdgeSource>(*chain.audio);
  chain.bits = std::make_unique<AudioBits>(*chain.edges);
  return chain;
}

size_t printContainerFaults(const std::vector<std::string>& problems, std::ostream& out) {
  for (const std::string& p : problems) out << "container fault: " << p << '\n';
  return problems.size();
}

// What follows the last load: a missing load is a fault, trailing data
// only worth a mention.
size_t reportRunEnd(const DecodeSummary& summary, const Options& o, double rate,
                    const Report& report, std::ostream& out) {
  size_t faults = 0;
  if (summary.loads == 0) {
    out << "no load found: no header tone with a sync byte after it\n";
    ++faults;
  }
  if (summary.trailing) {
    out << sformat("trailing %s ignored: %s from %s on\n", o.raw ? "bytes" : "audio",
                   report.span(summary.end - summary.trailingFrom).c_str(),
                   o.raw ? sformat("byte %.0f", std::floor(summary.trailingFrom)).c_str()
                         : clockTime(summary.trailingFrom / rate).c_str());
  }
  return faults;
}

// Each image is compared with the load that arrived in its place.
size_t matchImages(const std::vector<Image>& images, const std::vector<Load>& kept,
                   std::ostream& out) {
  size_t faults = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    const char* name = images[i].name.c_str();
    if (i >= kept.size()) {
      out << sformat("%s: no load arrived for it\n", name);
      ++faults;
      continue;
    }
    Match m = matchImage(images[i].bytes, kept[i]);
    if (m.faults.empty()) {
      out << sformat("%s: %s intact, in %s\n", name,
                     m.pages == 1 ? "its page" : sformat("all %zu pages", m.pages).c_str(),
                     m.placement.c_str());
      continue;
    }
    out << sformat("%s: %zu of %zu pages not intact in %s\n", name, m.faults.size(), m.pages,
                   m.placement.c_str());
    for (const std::string& f : m.faults) out << "  " << f << '\n';
    faults += m.faults.size();
  }
  return faults;
}

void writeExtract(const std::string& target, const Report& report, std::ostream& out) {
  for (const std::string& n : report.extractNotes_) out << n << '\n';
  if (report.extract_.empty()) {
    out << "nothing to extract\n";
    return;
  }
  writeWhole(target, report.extract_);
  out << sformat("extracted %s to %s\n", plural(report.extracted_, "load", "loads").c_str(),
                 target.c_str());
}

void drawPlot(const std::string& target, PlotData& plot, const DecodeSummary& summary,
              std::ostream& out) {
  plot.length = summary.end;
  plot.trailing = summary.trailing;
  plot.trailingFrom = summary.trailingFrom;
  std::string svg = renderSvg(plot);
  writeWhole(target, std::span(reinterpret_cast<const uint8_t*>(svg.data()), svg.size()));
  out << sformat("drew %s\n", target.c_str());
}

int printVerdict(size_t faults, const DecodeSummary& summary, bool withImages, std::ostream& out) {
  if (faults == 0) {
    out << sformat("OK: %s decoded cleanly%s\n", plural(summary.loads, "load", "loads").c_str(),
                   withImages ? ", images matched" : "");
    return kCheckClean;
  }
  out << sformat("FAILED: %s\n", plural(faults, "fault", "faults").c_str());
  return kCheckFault;
}

int check(const Options& o, Console& con) {
  std::ostream& out = con.out;
  std::vector<Image> images = readImages(o.images);
  std::unique_ptr<ByteInput> input = ByteInput::open(o.file);
  refuseOutputClashes(o, *input);

  BitChain chain = o.raw ? openRawStream(*input, out) : openAudioStream(*input, o.channel, out);
  size_t faults = chain.audio ? printContainerFaults(chain.audio->problems, out) : 0;

  Report report(out, o, chain.rate, images.size());
  report.plot_.title = "tonecheck " + input->label();
  report.plot_.raw = o.raw;
  report.plot_.rate = chain.rate;
  DecodeEvents events;
  events.load = [&](Load&& l) { report.load(std::move(l)); };
  if (o.plot) events.period = [&](double length) { report.plot_.histogram.add(length); };
  DecodeSummary summary = decodeLoads(*chain.bits, events);
  faults += report.faults_;

  faults += reportRunEnd(summary, o, chain.rate, report, out);
  if (chain.audio) faults += printContainerFaults(chain.audio->lateProblems(), out);
  out << "length " << report.span(summary.end) << '\n';
  faults += matchImages(images, report.kept_, out);

  if (o.extract) writeExtract(*o.extract, report, out);
  if (o.plot) drawPlot(*o.plot, report.plot_, summary, out);
  return printVerdict(faults, summary, !images.empty(), out);
}

}  // namespace

int tonecheckMain(int argc, const char* const argv[], Console& con) {
  try {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      con.out << tonecheckUsage;
      return kCheckClean;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
      con.out << "tonecheck " TONEBIN_VERSION "\n";
      return kCheckClean;
    }
    return check(parseOptions(argc, argv), con);
  } catch (const Unusable& u) {
    con.out.flush();
    con.err << "tonecheck: " << u.message << '\n';
    if (u.showUsage) con.err << tonecheckUsage;
    return kCheckUnusable;
  } catch (const std::bad_alloc&) {
    con.out.flush();
    con.err << "tonecheck: out of memory\n";
    return kCheckUnusable;
  }
}
