// The conversion, as a story: read the command line, answer what it asks
// for, expand the names, check the outputs, then for each entry read its
// images, plan their loads and write them.
#include "tonebin/run.h"

#include <filesystem>
#include <istream>
#include <new>
#include <ostream>
#include <map>
#include <set>
#include <variant>

#include "audio/renderer.h"
#include "base/error.h"
#include "base/text.h"
#include "cli/entries.h"
#include "cli/names.h"
#include "cli/options.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/resolve.h"
#include "plan/entry.h"
#include "plan/load_stream.h"
#include "plan/plan.h"
#include "plan/timing.h"
#include "platform/system.h"
#include "report/report.h"
#include "sinks/encoder.h"
#include "sinks/sound_server.h"
#include "tonebin/cue.h"
#include "tonebin/parts.h"

namespace {

std::optional<sys::FileId> fileId(const std::string& name) {
  std::optional<sys::FileInfo> info = sys::fileInfo(name);
  if (!info) return std::nullopt;
  return info->id;
}

// The output files' extension, from their format.
std::string extensionOf(const Settings& s) { return audioFormatName(s.audioFormat).extension; }

// What a conversion holds from its first entry to its last: the console,
// the settings and what they give, and what the entries so far have told.
struct Conversion {
  Console& con;
  const Settings& settings;
  Timing timing;
  Renderer renderer;
  int outputCount = 0;
  // Raised once an MB image is planned: every later image sends its blank
  // pages too.
  bool blankPagesForced = false;
  int images = 0;
  int skipped = 0;
  // The files the run's image names named at its start, and the names that
  // named no file then, so that no output replaces an input.
  std::set<sys::FileId> imageFiles;
  // (Those by the place they would put their file: see outputKey().)
  std::set<OutputKey> missingImages;

  int level() const { return settings.detail; }
  // The play line takes the meter's place while playing.
  bool meter() const {
    return con.outIsTerminal && !settings.play && (level() == 1 || level() == 2);
  }
  std::string extension() const { return extensionOf(settings); }
  // What the output file holds, as a failed write names it.
  std::string outputKind() const {
    if (settings.output == OutputKind::Raw) return "raw file";
    return audioFormatName(settings.audioFormat).fileKind;
  }
  std::string outputFor(const std::string& entry) const {
    return outputName(entry, outputCount, settings.outputName, extension());
  }
  // The files written so far, for the cue sheet.
  std::vector<CueFile> cueFiles;
  void listOnCue(const std::string& name, std::vector<CueTrack> tracks) {
    if (settings.cueName.empty()) return;
    cueFiles.push_back({nameFromCueSheet(name, settings.cueName),
                        settings.audioFormat == AudioFormat::Mp3, std::move(tracks)});
  }
  // Whether the entry goes out as a file per load.
  bool splits(size_t loads) const { return settings.split && loads > 1; }
  // The files an entry writes: its output, or a part per load and their
  // playlist.
  std::vector<std::string> outputsFor(const std::string& entry) const {
    std::string out = outputFor(entry);
    size_t loads = splitEntry(entry).size();
    if (!splits(loads)) return {out};
    std::vector<std::string> names;
    for (size_t i = 1; i <= loads; ++i) names.push_back(partName(out, static_cast<int>(i), extension()));
    names.push_back(playlistName(out, extension()));
    return names;
  }
};

// Prints the image lines and the meter or page lines as the loads go out.
class ConsoleProgress : public StreamProgress {
 public:
  ConsoleProgress(const Conversion& run, const std::vector<LoadPlan>& plans)
      : run_(run), plans_(plans) {}

  void headerSent(size_t i) override {
    const LoadPlan& p = plans_[i];
    if (run_.level() > 0) run_.con.out << identificationText(p, i == 0);
    // The image's line is complete before its warnings, on a terminal too.
    if (!p.warnings.empty()) run_.con.out.flush();
    for (const PlanWarning& w : p.warnings) run_.con.err << warningText(p.imageName, w);
    if (run_.level() > 1) printImageReport(run_.con.out, p);
  }
  void pageStarting(size_t i, const PageToSend& page) override {
    if (run_.meter())
      drawMeter(run_.con.out, static_cast<int>(page.index), plans_[i].pagesSent(), kMeterWidth);
    if (run_.level() > 2) printPageLine(run_.con.out, page);
  }

 protected:
  const Conversion& run_;
  const std::vector<LoadPlan>& plans_;
};

// For a multi-load file, where each load starts: the player is paused after
// each load and resumed when the game asks for the next.
void printLoadTimes(const Conversion& r, const std::vector<LoadPlan>& plans,
                    const FrameLayout& layout) {
  if (plans.size() < 2 || r.level() == 0 || r.settings.output == OutputKind::Raw) return;
  printLoadTimes(r.con.out, plans, layout.loadStarts, layout.totalFrames, r.timing.sampleRate);
}

// The files the run will write: each entry's output, or its parts and
// their playlist, and the cue sheet.
int filesToWrite(const Entries& entries, const Conversion& r) {
  if (r.settings.play) return 0;
  size_t files = r.settings.cueName.empty() ? 0 : 1;
  for (const std::string& entry : entries.queued) files += r.outputsFor(entry).size();
  return static_cast<int>(files);
}

// More than four files are written only when the user agrees.
void confirmFileCount(const Conversion& r, int files) {
  if (files <= 4) return;
  r.con.out.flush();
  r.con.err << sformat("Warning! %d .wav files will be created, Continue? (Y/N)", files);
  r.con.err.flush();
  char answer = 0;
  if (!r.con.in.get(answer) || (answer != 'y' && answer != 'Y')) endRun(1);
}

// Outputs are told apart by the file they lead to (links, "." and "..",
// another name of the folder), not by their spelling.
void checkCollisions(const Entries& entries, const Conversion& r) {
  struct Writer {
    const std::string* entry;
    std::string output;
  };
  std::map<std::variant<OutputKey, std::string>, Writer> writer;
  FolderLookups folders;
  for (const std::string& entry : entries.queued) {
    for (const std::string& out : r.outputsFor(entry)) {
      std::optional<OutputKey> key = outputKey(out, &folders);
      auto [at, fresh] = key ? writer.emplace(*key, Writer{&entry, out})
                             : writer.emplace(out, Writer{&entry, out});
      if (!fresh)
        fail(sformat("ERROR: %s and %s would both write %s\n",
                     shownName(*at->second.entry).c_str(), shownName(entry).c_str(),
                     shownName(at->second.output).c_str()));
    }
  }
}

// Messages on standard error, or a second file after the end of an old one,
// would be mixed into a load; such an output is refused before anything.
void checkStandardStreams(const Entries& entries, const Conversion& r) {
  if (r.settings.play) return;
  auto refuse = [](const std::string& output) {
    if (std::optional<std::string> clash = streamClash(output, "load"))
      fail("ERROR: " + *clash + "\n");
  };
  if (r.settings.toStandardOutput) {
    refuse("/dev/stdout");
    return;
  }
  for (const std::string& entry : entries.queued) refuse(r.outputFor(entry));
}

// A cue sheet lists files a CD can hold: no more tracks than it has, and
// not one of the run's own files.
void checkCueSheet(const Entries& entries, const Conversion& r) {
  const std::string& cue = r.settings.cueName;
  if (cue.empty()) return;
  if (r.settings.toStandardOutput)
    fail("ERROR: --cue lists the files written: not standard output\n");
  size_t tracks = 0;
  for (const std::string& entry : entries.queued) {
    tracks += splitEntry(entry).size();
    for (const std::string& out : r.outputsFor(entry))
      if (sameOutputFile(out, cue))
        fail(sformat("ERROR: %s and --cue=%s would both write %s\n", shownName(entry).c_str(),
                     shownName(cue).c_str(), shownName(out).c_str()));
  }
  if (tracks > static_cast<size_t>(kMaxCdTracks))
    fail(sformat("ERROR: --cue: a CD holds at most %d tracks, and the run has %zu loads\n",
                 kMaxCdTracks, tracks));
}

void collectImages(Conversion& r, const Entries& entries) {
  FolderLookups folders;
  for (const std::string& entry : entries.queued) {
    for (std::string& name : splitEntry(entry)) {
      if (std::optional<sys::FileId> id = fileId(name))
        r.imageFiles.insert(*id);
      else if (std::optional<OutputKey> key = outputKey(name, &folders))
        r.missingImages.insert(std::move(*key));
    }
  }
}

void checkNotAnInput(const Conversion& r, const std::string& output) {
  std::optional<sys::FileId> out = fileId(output);
  // A name that named no file at the start names this one when both put
  // their file in one place, a link to nowhere included.
  std::optional<OutputKey> key = outputKey(output);
  if ((out && r.imageFiles.count(*out)) || (key && r.missingImages.count(*key)))
    fail(sformat("ERROR: output file %s would overwrite an input image\n",
                 shownName(output).c_str()));
}

// The members of an entry as read, up to the first that cannot be sent:
// that one skips the entry, and those after it are not read.
std::vector<EntryMember> readMembers(const std::vector<std::string>& names, Target target) {
  std::vector<EntryMember> members;
  for (const std::string& name : names) {
    EntryMember m{name, false, {}, 0, ""};
    if (std::optional<InputFile> f = readInputFile(name, kMaxImageBytes, &m.unreadable)) {
      m.readable = true;
      m.bytes = std::move(f->bytes);
      m.size = f->size;
    }
    bool usable = m.readable && targetTakesSize(target, m.size);
    members.push_back(std::move(m));
    if (!usable) break;
  }
  return members;
}

void writeEntryFile(Conversion& r, const std::string& entry, const std::vector<LoadPlan>& plans,
                    const FrameLayout& layout) {
  bool toStdout = r.settings.toStandardOutput;
  std::string name = toStdout ? "/dev/stdout" : r.outputFor(entry);
  checkNotAnInput(r, name);
  OutputFile output;
  openOrFail(output, name, r.outputKind());
  if (r.level() > 0) r.con.out << (toStdout ? "standard output" : shownName(name));

  ConsoleProgress progress(r, plans);
  if (r.settings.audioFormat == AudioFormat::Wav) {
    writeEntry(plans, r.timing, r.renderer, layout, output, name, &progress);
  } else {
    EncodingSink encoder(r.settings.audioFormat, r.renderer.pcmFormat(), outputNamePart(entry),
                         output, r.settings.channels);
    writeEntryFrames(plans, r.timing, r.renderer, encoder, &progress);
    encoder.finish();
  }
  output.commit();
  std::vector<CueTrack> tracks;
  std::vector<FrameSpan> parts = loadParts(layout);
  for (size_t i = 0; i < parts.size(); ++i)
    tracks.push_back({plans.size() == 1 ? outputNamePart(entry)
                                        : partTitle(outputNamePart(entry), static_cast<int>(i + 1),
                                                    static_cast<int>(plans.size())),
                      parts[i].first});
  r.listOnCue(name, std::move(tracks));
}

// A file per load, then the playlist; the entry's line names the
// playlist, and a line per load its part.
void writeEntryParts(Conversion& r, const std::string& entry, const std::vector<LoadPlan>& plans,
                     const FrameLayout& layout) {
  std::vector<std::string> names = r.outputsFor(entry);
  std::string playlist = names.back();
  for (const std::string& name : names) checkNotAnInput(r, name);
  std::vector<FrameSpan> spans = loadParts(layout);
  std::vector<PartFile> parts;
  int count = static_cast<int>(spans.size());
  for (int i = 0; i < count; ++i)
    parts.push_back({names[i], partTitle(outputNamePart(entry), i + 1, count), spans[i]});
  if (r.level() > 0) r.con.out << shownName(playlist);

  ConsoleProgress progress(r, plans);
  PartFiles files(r.settings, r.renderer.pcmFormat(), parts);
  writeEntryFrames(plans, r.timing, r.renderer, files, &progress);
  files.finish();
  writeTextFile(playlist, playlistText(parts, r.timing.sampleRate), "playlist");
  for (const PartFile& part : parts) r.listOnCue(part.name, {{part.title, 0}});
  if (r.meter()) clearMeter(r.con.out, kMeterWidth);
  if (r.level() == 0) return;
  for (int i = 0; i < count; ++i)
    r.con.out << sformat("   load %d: %s in %s, %s\n", i + 1, shownName(plans[i].imageName).c_str(),
                         shownName(parts[i].name).c_str(),
                         minutesAndSeconds(spans[i].count, r.timing.sampleRate).c_str());
}

// While playing: the elapsed and total time, the load and the page, on a
// terminal; and between the loads of a group, a pause for the game.
class PlayProgress : public ConsoleProgress {
 public:
  PlayProgress(Conversion& r, const std::vector<LoadPlan>& plans, SoundServerSink& player,
               uint64_t totalFrames)
      : ConsoleProgress(r, plans), r_(r), player_(player), total_(totalFrames) {}
  // A play that ends early (the output ran dry or failed) says why on a
  // line of its own.
  ~PlayProgress() override { endLine(); }

  void loadStarting(size_t i) override {
    if (i == 0 || !r_.con.inIsTerminal) return;
    r_.renderer.flush();
    player_.drain();
    endLine();
    r_.con.err << sformat("Load %d sent. Press Enter when the game asks for the next load.",
                          static_cast<int>(i));
    r_.con.err.flush();
    std::string line;
    if (!std::getline(r_.con.in, line)) {
      r_.con.err << '\n';
      fail(sformat("Stopped before load %d\n", static_cast<int>(i + 1)));
    }
  }
  void pageStarting(size_t i, const PageToSend& page) override {
    ConsoleProgress::pageStarting(i, page);
    if (!r_.con.errIsTerminal) return;
    // The renderer holds large blocks: hand the server what comes before
    // the page, so the line shows the page as it goes out.
    r_.renderer.flush();
    r_.con.err << sformat("\r%s / %s  load %d of %d  page %d of %d ",
                          minutesAndSeconds(player_.framesWritten(), r_.timing.sampleRate).c_str(),
                          minutesAndSeconds(total_, r_.timing.sampleRate).c_str(),
                          static_cast<int>(i + 1), static_cast<int>(plans_.size()), ++pages_,
                          plans_[i].pagesSent());
    r_.con.err.flush();
    lineShown_ = true;
  }
  void endLine() {
    if (lineShown_) r_.con.err << '\n';
    lineShown_ = false;
    pages_ = 0;
  }

 private:
  Conversion& r_;  // the renderer is flushed before each pause
  SoundServerSink& player_;
  uint64_t total_;
  int pages_ = 0;
  bool lineShown_ = false;
};

// Opened before the entry's line is printed, so that a sound output that
// cannot be opened is said on a line of its own.
void openPlayer(const Conversion& r, const std::string& entry, SoundServerSink& player) {
  std::string why;
  if (!player.open(r.renderer.pcmFormat(), outputNamePart(entry), why))
    fail(sformat("ERROR: no sound output can be opened: %s\n", why.c_str()));
}

void playEntry(Conversion& r, SoundServerSink& player, const std::vector<LoadPlan>& plans,
               const FrameLayout& layout) {
  if (r.level() > 0) r.con.out << "the sound output";
  PlayProgress progress(r, plans, player, layout.totalFrames);
  writeEntryFrames(plans, r.timing, r.renderer, player, &progress);
  player.drain();
  progress.endLine();
}

void convertEntry(Conversion& r, const std::string& entry) {
  std::vector<std::string> names = splitEntry(entry);
  r.images += static_cast<int>(names.size());
  EntryPlan planned = planEntry(readMembers(names, r.settings.target), r.settings, r.blankPagesForced);
  if (planned.refusal && planned.refusal->kind == EntryRefusal::Kind::EndRun)
    fail(planned.refusal->message);
  std::optional<SoundServerSink> player;
  if (r.settings.play) openPlayer(r, entry, player.emplace());
  if (r.level() > 0) r.con.out << shownName(entry) << " -> ";
  if (planned.refusal) {
    if (r.level() > 0) r.con.out << "skipped\n";
    r.con.out.flush();
    r.con.err << planned.refusal->message;
    r.skipped += static_cast<int>(names.size());
    return;
  }
  r.blankPagesForced = planned.blankPagesForced;
  const std::vector<LoadPlan>& plans = planned.loads;

  // Counted once: the WAV sizes, the play line's total and the load times.
  FrameLayout layout = frameLayout(plans, r.timing, r.renderer);
  if (player) {
    playEntry(r, *player, plans, layout);
  } else if (r.splits(plans.size())) {
    writeEntryParts(r, entry, plans, layout);
    return;
  } else {
    writeEntryFile(r, entry, plans, layout);
    if (r.meter()) clearMeter(r.con.out, kMeterWidth);
  }
  printLoadTimes(r, plans, layout);
}

int finish(const Conversion& r) {
  if (!r.cueFiles.empty()) {
    checkNotAnInput(r, r.settings.cueName);
    writeTextFile(r.settings.cueName, cueSheetText(r.cueFiles, r.timing.sampleRate), "cue sheet");
  }
  r.con.out.flush();
  if (r.skipped == 0) return 0;
  r.con.err << skippedText(r.skipped, r.images);
  return 1;
}

// A run that needs a library that is not installed says so before
// anything.
void checkBuildCanDo(const Settings& s) {
  if (s.audioFormat != AudioFormat::Wav) requireEncoder(s.audioFormat);
  if (s.play) requirePlayer();
}

// Standard output carries the audio; every text goes to standard error.
Console textOnStandardError(const Console& con) {
  return Console{con.err,           con.err,           con.in,
                 con.errIsTerminal, con.errIsTerminal, con.inIsTerminal};
}

// The one place that decides whether the run writes standard output: -o-
// or --stdout, an -o name of the file descriptor 1 writes to (standard
// output by any name gets the load alone, as -o- does), or an output the
// entries would write by their own names (or into the -o folder) that is
// that file: "tonebin g.bin > g.wav" would otherwise write its text into
// the file it then replaces.
bool writesStandardOutput(const Settings& s, const Entries& entries) {
  if (s.toStandardOutput) return true;
  if (s.play) return false;
  if (!s.outputName.empty() && isStandardOutput(s.outputName)) return true;
  const int count = static_cast<int>(entries.queued.size());
  for (const std::string& entry : entries.queued)
    if (isStandardOutput(outputName(entry, count, s.outputName, extensionOf(s)))) return true;
  return false;
}

int convertEntries(const CommandLine& cl, const Entries& entries, Console& con) {
  const Timing timing = timingFor(cl.settings);
  Conversion r{con, cl.settings, timing, Renderer(cl.settings, timing), 0, false, 0, 0, {}, {}, {}};
  r.outputCount = static_cast<int>(entries.queued.size());
  if (r.outputCount > 1 && r.settings.toStandardOutput)
    fail("ERROR: standard output takes one output file\n");
  if (r.outputCount > 1 && r.settings.play) fail("ERROR: --play takes one output file\n");
  if (r.settings.split && r.settings.toStandardOutput)
    fail("ERROR: --split writes a file per load: not standard output\n");
  checkCueSheet(entries, r);
  checkCollisions(entries, r);
  checkStandardStreams(entries, r);
  if (r.level() > 0)
    for (const std::string& line : cl.confirmations) con.out << line;
  if (cl.names.empty()) {
    con.out << usageText();
    return 0;
  }
  r.images = static_cast<int>(entries.unmatched.size());
  r.skipped = r.images;
  if (entries.queued.empty()) return finish(r);

  confirmFileCount(r, filesToWrite(entries, r));
  if (r.level() > 0) printBanner(con.out, r.settings, r.timing, r.outputCount);
  collectImages(r, entries);
  for (const std::string& entry : entries.queued) convertEntry(r, entry);
  return finish(r);
}

int convert(const CommandLine& given, Console& con) {
  checkBuildCanDo(given.settings);
  Entries entries = expandNames(given.names, con.err);
  if (!writesStandardOutput(given.settings, entries)) return convertEntries(given, entries, con);
  // A closed descriptor 1 stands on /dev/null: the load would vanish.
  if (standardOutputWasClosed()) fail("ERROR: standard output is closed\n");
  CommandLine cl = given;
  cl.settings.toStandardOutput = true;
  Console text = textOnStandardError(con);
  return convertEntries(cl, entries, text);
}

int endedRun(const RunEnd& end, Console& con) {
  // What the run printed so far comes first.
  con.out.flush();
  con.err << end.message;
  con.err.flush();
  return end.status;
}

}  // namespace

int tonebinMain(int argc, const char* const argv[], Console& con) {
  try {
    CommandLine cl = readCommandLine(argc, argv);
    if (cl.answer == CommandLine::Answer::Help) con.out << usageText() << longOptionsText();
    if (cl.answer == CommandLine::Answer::Version) con.out << versionText;
    if (cl.answer != CommandLine::Answer::Convert) return 0;
    return runConversion(cl, con);
  } catch (const RunEnd& end) {
    return endedRun(end, con);
  }
}

int runConversion(const CommandLine& given, Console& con) {
  try {
    return convert(given, con);
  } catch (const RunEnd& end) {
    return endedRun(end, con);
  } catch (const std::bad_alloc&) {
    return endedRun({1, "ERROR: out of memory\n"}, con);
  }
}
