#include "check/check.h"

#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cart/schemes.h"
#include "check/command_line.h"
#include "check/decode/bits.h"
#include "check/decode/loads.h"
#include "check/input/audio_input.h"
#include "check/input/image_sizes.h"
#include "check/input/unusable.h"
#include "check/report/report.h"
#include "check/signal/edge_source.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/resolve.h"
#include "platform/system.h"

namespace {

// Every image, read and judged before the audio is.
std::vector<Image> readImages(const std::vector<std::string>& names) {
  std::vector<Image> images;
  for (const std::string& name : names) {
    std::optional<sys::FileInfo> info = sys::fileInfo(name);
    if (info && info->kind == sys::FileKind::Directory)
      unusable("cannot read image " + shownName(name) + ": it is a directory");
    std::optional<InputFile> f = readInputFile(name, kMaxImageBytes + 1);
    if (!f) unusable("cannot read image " + shownName(name));
    std::string problem = imageSizeProblem(f->size);
    if (!problem.empty()) unusable("image " + shownName(name) + ": " + problem);
    images.push_back({name, std::move(f->bytes)});
  }
  return images;
}

// An output must not be one of the files read: writing it would destroy
// what is being checked.
void refuseSameFile(const std::string& option, const std::string& target, const ByteInput& input,
                    const Options& o) {
  std::optional<sys::FileInfo> t = sys::fileInfo(target);
  if (!t) return;
  if (t->id == input.file() && (!input.isStandardInput() || t->kind == sys::FileKind::Regular))
    unusable(sformat("%s=%s is the same file as the input %s", option.c_str(),
                     shownName(target).c_str(),
                     input.label().c_str()));
  for (const std::string& name : o.images) {
    std::optional<sys::FileInfo> i = sys::fileInfo(name);
    if (i && i->id == t->id)
      unusable(sformat("%s=%s is the same file as the image %s", option.c_str(),
                       shownName(target).c_str(), shownName(name).c_str()));
  }
}

// The report's text on standard error, or a second file after the end of
// an old one, would be mixed into an extract or a plot.
void refuseMixedStreams(const std::string& what, const std::string& target) {
  if (std::optional<std::string> clash = streamClash(target, what)) unusable(*clash);
}

// Neither output may overwrite a file being read, nor the other output.
void refuseOutputClashes(const Options& o, const ByteInput& input) {
  if (o.extract) refuseMixedStreams("extract", *o.extract);
  if (o.plot) refuseMixedStreams("plot", *o.plot);
  if (o.extract) refuseSameFile("--extract", *o.extract, input, o);
  if (o.plot) {
    refuseSameFile("--plot", *o.plot, input, o);
    if (o.extract && sameOutputFile(*o.extract, *o.plot))
      unusable("--extract and --plot name the same file " + shownName(*o.extract));
  }
}

// The chain from the input to its bits: a raw stream is bits already,
// audio goes through its samples and their edges first.
struct BitChain {
  // The order of the members matters: edges is built on *audio and bits on *edges, and members are
  // destroyed in reverse, so none outlives what it was built on. The objects sit on the heap, so
  // their addresses hold when the chain is returned. A raw stream sets bits alone and leaves rate
  // at 1.
  std::unique_ptr<SampleSource> audio;
  std::unique_ptr<EdgeSource> edges;
  std::unique_ptr<BitReader> bits;
  double rate = 1;
};

BitChain openRawStream(ByteInput& input, std::ostream& out) {
  out << sformat("%s: raw load stream\n", input.label().c_str());
  BitChain chain;
  // The reader keeps this pointer, so input must outlive the chain; check() declares input first
  // for that.
  ByteInput* in = &input;
  chain.bits =
      std::make_unique<StreamBits>([in](std::span<uint8_t> block) { return in->read(block); });
  return chain;
}

BitChain openAudioStream(ByteInput& input, const Options& o, std::ostream& out) {
  const SourceChannel channel = o.channel;
  BitChain chain;
  chain.audio = openAudio(input, channel);
  chain.rate = chain.audio->sampleRate;
  std::string which;
  if (chain.audio->channels > 1 && channel != SourceChannel::mix)
    which = channel == SourceChannel::left ? ", left channel" : ", right channel";
  out << sformat("%s: %s%s\n", input.label().c_str(), chain.audio->description.c_str(),
                 which.c_str());
  if (chain.audio->streamedSizes) out << "  sizes not set (streamed)\n";
  chain.edges = std::make_unique<EdgeSource>(*chain.audio, false, o.invert);
  chain.bits = std::make_unique<AudioBits>(*chain.edges);
  return chain;
}

size_t printContainerFaults(const std::vector<std::string>& problems, std::ostream& out) {
  for (const std::string& p : problems) out << "container fault: " << p << '\n';
  return problems.size();
}

// Whether a name is the file standard output writes to: "-", or any name
// of the same file, as the writing programs tell it.
bool namesStandardOutput(const std::string& name) {
  return name == "-" || isStandardOutput(name);
}

// An output on standard output is written there by that name, so that it
// is not put in place of the file the stream writes to.
bool moveToStandardOutput(std::optional<std::string>& output) {
  if (!output || !namesStandardOutput(*output)) return false;
  output = "/dev/stdout";
  return true;
}

int check(Options o, Console& con) {
  // A plot or an extract on standard output has that stream to itself; the
  // report goes to standard error.
  if (o.plot && o.extract && sameOutputFile(*o.extract, *o.plot))
    unusable("--extract and --plot name the same file " + shownName(*o.extract));
  const bool plotOnStdout = moveToStandardOutput(o.plot);
  const bool extractOnStdout = moveToStandardOutput(o.extract);
  std::ostream& out = plotOnStdout || extractOnStdout ? con.err : con.out;
  std::vector<Image> images = readImages(o.images);
  std::unique_ptr<ByteInput> input = ByteInput::open(o.file);
  refuseOutputClashes(o, *input);

  BitChain chain = o.raw ? openRawStream(*input, out) : openAudioStream(*input, o, out);
  size_t faults = chain.audio ? printContainerFaults(chain.audio->problems, out) : 0;

  Listening listening{o.raw, chain.rate, o.channel, chain.audio ? chain.audio->channels : 1,
                      o.invert};
  if (!o.images.empty()) listening.image = o.images.front();
  SignalMeter* meter = chain.edges ? &chain.edges->meter() : nullptr;
  Report report(out, o, listening, meter, images.size());
  if (chain.edges) report.listenAsLoader(&chain.edges->loaderLoads());
  PlotData& plot = report.plot();
  plot.title = "tonecheck " + input->label();
  plot.raw = o.raw;
  plot.rate = chain.rate;
  DecodeEvents events;
  events.load = [&](Load&& l) { report.load(std::move(l)); };
  if (o.plot) events.period = [&](double length) { plot.histogram.add(length); };
  DecodeSummary summary = decodeLoads(*chain.bits, events);
  faults += report.faults();

  if (meter) meter->finish();
  faults += reportRunEnd(summary, report, o.raw, meter, listening, out);
  if (meter)
    for (const std::string& line : signalLines(*meter, listening)) out << line << '\n';
  if (chain.audio) faults += printContainerFaults(chain.audio->lateProblems(), out);
  out << "length " << report.span(summary.end) << '\n';
  faults += matchImages(images, report.kept(), o.verbose, out);

  if (o.extract) report.writeExtract(*o.extract);
  if (o.plot) drawPlot(*o.plot, plot, summary, out);
  return printVerdict(faults, report.loads(), !images.empty(), out);
}

}  // namespace

int tonecheckMain(int argc, const char* const argv[], Console& con) {
  try {
    // Help and version are recognised only as the sole argument; other command lines go to
    // parseOptions.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      con.out << tonecheckUsage;
      return kCheckClean;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
      con.out << "tonecheck " TONEBIN_VERSION "\n";
      return kCheckClean;
    }
    return check(parseOptions(argc, argv), con);
  } catch (const RunEnd& end) {
    // Flushing first keeps the report lines already printed ahead of the message when both streams
    // go to one place.
    con.out.flush();
    con.err << end.message;
    return end.status;
  } catch (const std::bad_alloc&) {
    con.out.flush();
    // A fixed text is written, since building a string might need the memory that has just run
    // out.
    con.err << "tonecheck: out of memory\n";
    return kCheckUnusable;
  }
}
