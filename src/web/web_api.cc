// The web page's way into the converter: one entry (the chosen images in
// order) and the settings in, the WAV file and what the program would have
// said about it out.  The entry is planned by the program's own entry
// driver (planEntry) and written with writeEntry; the texts are the
// program's own report functions.  The settings the page offers are the
// command line's option rows (pageSettings), and its choices are read by
// them as the options are.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audio/renderer.h"
#include "audio/waveform.h"
#include "base/error.h"
#include "base/text.h"
#include "cli/names.h"
#include "cli/options.h"
#include "format/load_format.h"
#include "format/riff.h"
#include "io/byte_sink.h"
#include "plan/entry.h"
#include "plan/settings.h"
#include "plan/timing.h"
#include "report/report.h"

using emscripten::val;

namespace {

// The page's choices (choices.settings: each of its settings by its
// field's name, as text), read as the command line reads their options.
Settings readSettings(const val& chosen) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const PageSetting& setting : pageSettings()) {
    val v = chosen[setting.name];
    if (v.isUndefined() || v.isNull()) continue;
    if (!v.isString()) fail(sformat("ERROR: setting %s is not a text\n", setting.name.c_str()));
    values.emplace_back(setting.name, v.as<std::string>());
  }
  Settings s = readPageSettings(values);
  s.detail = 2;  // the page shows the -d2 report
  return s;
}

std::vector<EntryMember> readMembers(const val& images) {
  std::vector<EntryMember> members;
  auto count = images["length"].as<unsigned>();
  for (unsigned i = 0; i < count; ++i) {
    val image = images[i];
    EntryMember m;
    m.name = image["name"].as<std::string>();
    // A file of a size no image has comes with its size alone: the page
    // does not read it.
    if (image["bytes"].isUndefined()) {
      m.size = static_cast<uint64_t>(image["size"].as<double>());
    } else {
      m.bytes = emscripten::convertJSArrayToNumberVector<uint8_t>(image["bytes"]);
      m.size = m.bytes.size();
    }
    if (m.bytes.size() > kMaxImageBytes) m.bytes.resize(kMaxImageBytes);
    members.push_back(std::move(m));
  }
  return members;
}

// The output file, held whole for the page, which it tells how far the
// writing has come (a hundredth at a time) when it asks to know.
class MemorySink : public ByteSink {
 public:
  MemorySink(uint64_t expected, val progress) : expected_(expected), progress_(std::move(progress)) {
    data.reserve(expected);
  }
  void write(std::span<const uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    if (progress_.isUndefined() || data.size() < next_) return;
    progress_(static_cast<double>(data.size()), static_cast<double>(expected_));
    next_ = data.size() + expected_ / 100;
  }
  std::vector<uint8_t> data;

 private:
  uint64_t expected_;
  val progress_;
  uint64_t next_ = 0;
};

std::string howFound(const LoadPlan& p) {
  if (!p.identification) return "a Supercharger image, by its size";
  switch (p.identification->source) {
    case SchemeSource::ImageSize:
      return "by the image's size";
    case SchemeSource::ExtraRamFill:
      return "by looking for the extra RAM's fill";
    case SchemeSource::KnownImage:
      return "a known image: " + std::string(p.identification->known->name);
    case SchemeSource::Named:
      break;
  }
  return "as chosen";
}

// A warning as a record the page words: what the image's code suggests
// and where it stands, with the program's own line for it.
val warningObject(const std::string& imageName, const PlanWarning& warning) {
  val o = val::object();
  o.set("text", warningText(imageName, warning));
  if (auto* hint = std::get_if<SchemeHint>(&warning)) {
    o.set("kind", std::string("scheme"));
    o.set("scheme", std::string(schemeOf(hint->scheme).name));
    o.set("sentAs", std::string(schemeOf(hint->sentAs).name));
    // Whether choosing the scheme takes this image, or its scheme is of
    // another size.
    o.set("schemeTakesImage", hintedSchemeTakesImage(*hint));
    o.set("schemeSize", static_cast<double>(schemeOf(hint->scheme).imageBytes));
    o.set("bytes", hexBytes(hint->signature));
    o.set("offset", static_cast<double>(hint->offset));
  } else if (auto* access = std::get_if<ControlRegisterHint>(&warning)) {
    o.set("kind", std::string("controlRegister"));
    o.set("address", access->address);
    o.set("bytes", hexBytes(access->signature));
    o.set("offset", static_cast<double>(access->offset));
  } else {
    const auto& cut = std::get<PageCountCut>(warning);
    o.set("kind", std::string("pageCount"));
    o.set("named", cut.named);
    o.set("sent", cut.sent);
  }
  return o;
}

val loadObject(const LoadPlan& p) {
  val o = val::object();
  o.set("name", p.imageName);
  o.set("scheme", p.typeName);
  o.set("found", howFound(p));
  o.set("size", static_cast<double>(p.imageBytes));
  o.set("multiLoadByte", p.header.multiLoadByte);
  o.set("pageCount", p.header.pageCount);
  o.set("blankPages", (p.filePages - p.pagesSent()) & 0xFF);
  val warnings = val::array();
  for (const PlanWarning& w : p.warnings) warnings.call<void>("push", warningObject(p.imageName, w));
  o.set("warnings", warnings);
  return o;
}

// What a refusal is about, for the page to word and to show beside the
// setting that caused it: "scheme" (the chosen scheme does not take an
// image's size), "target" (the Supercharger does not take a size the Cuttle
// Cart does) or "image" (no loader takes it); the image's name and size.
val refusalObject(const EntryRefusal& refusal, const Settings& settings,
                  const std::vector<std::pair<std::string, uint64_t>>& members) {
  val o = val::object();
  std::string cause = "image";
  for (const auto& [name, size] : members) {
    bool taken = refusal.kind == EntryRefusal::Kind::EndRun
                     ? settings.scheme && schemeOf(*settings.scheme).imageBytes == size
                     : targetTakesSize(settings.target, size);
    if (taken) continue;
    if (refusal.kind == EntryRefusal::Kind::EndRun) cause = "scheme";
    else if (targetTakesSize(Target::CuttleCart, size)) cause = "target";
    o.set("name", name);
    o.set("size", static_cast<double>(size));
    break;
  }
  o.set("cause", cause);
  if (settings.scheme) {
    o.set("scheme", std::string(schemeOf(*settings.scheme).name));
    o.set("schemeSize", static_cast<double>(schemeOf(*settings.scheme).imageBytes));
  }
  return o;
}

// A result that carries the program's message instead of a file.
val refused(val result, const std::string& message) {
  result.set("error", message);
  return result;
}

// The loads' records for the page.
val loadObjects(const std::vector<LoadPlan>& plans) {
  val loads = val::array();
  for (const LoadPlan& p : plans) loads.call<void>("push", loadObject(p));
  return loads;
}

std::string warningsText(const std::vector<LoadPlan>& plans) {
  std::string text;
  for (const LoadPlan& p : plans)
    for (const PlanWarning& w : p.warnings) text += warningText(p.imageName, w);
  return text;
}

// The player's clock for every whole second of the file, 0 up to its
// length rounded to the nearest second: the page shows a position as
// clock[elapsed], and the time left as clock[length - elapsed], so the two
// always add up to the length it shows.
val clockTexts(uint64_t frames, unsigned rate) {
  val clock = val::array();
  uint64_t seconds = (frames + rate / 2) / rate;
  for (uint64_t s = 0; s <= seconds; ++s)
    clock.call<void>("push", clockTimeFromSeconds(static_cast<long long>(s)));
  return clock;
}

// Each load as a WAV file of its own: its frames, its 44-byte header and
// where its samples lie in the whole file, which the page slices.
val partObjects(const FrameLayout& layout, const riff::PcmFormat& pcm,
                const std::string& outputName) {
  val parts = val::array();
  std::vector<FrameSpan> spans = loadParts(layout);
  uint64_t frame = pcm.blockAlign();
  for (size_t i = 0; i < spans.size(); ++i) {
    const FrameSpan& r = spans[i];
    const uint64_t end = r.first + r.count;
    uint64_t dataBytes = r.count * frame;
    riff::PcmHeader header = riff::pcmHeader(pcm, static_cast<uint32_t>(dataBytes));
    val o = val::object();
    o.set("name", partName(outputName, static_cast<int>(i + 1), ".wav"));
    o.set("firstFrame", static_cast<double>(r.first));
    o.set("endFrame", static_cast<double>(end));
    o.set("header", val(emscripten::typed_memory_view(header.size(), header.data())).call<val>("slice"));
    o.set("from", static_cast<double>(riff::kHeaderBytes + r.first * frame));
    o.set("to", static_cast<double>(riff::kHeaderBytes + end * frame));
    parts.call<void>("push", o);
  }
  return parts;
}

// The square wave's levels and the sine's peak at a volume, for the line
// beside the report.
std::string levelsText(std::optional<int> volumeTenths) {
  SquareLevels square = squareLevels(volumeTenths);
  int tenths = volumeTenths ? *volumeTenths : 0;
  std::string sine = volumeTenths ? sformat("%d.%d", tenths / 10, tenths % 10)
                                  : sformat("%.2f", sineAmplitude(volumeTenths));
  return sformat("square %d/%d, sine %s of full scale", square.high, square.low, sine.c_str());
}

// Renders the planned loads into a WAV file that JavaScript owns (a Blob),
// with what the program prints about them and where each load starts.  A
// file larger than the page's maxBytes is not made: the result says how
// large it would be instead.
void renderEntry(const std::vector<LoadPlan>& plans, const Settings& settings, const val& choices,
                 val& result, const val& progress) {
  Timing timing = timingFor(settings);
  Renderer renderer(settings, timing);
  FrameLayout layout = frameLayout(plans, timing, renderer);
  riff::PcmFormat pcm = renderer.pcmFormat();
  const std::vector<uint64_t>& startFrames = layout.loadStarts;
  uint64_t frames = layout.totalFrames;

  val loads = loadObjects(plans);
  for (size_t i = 0; i < plans.size(); ++i) {
    loads[i].set("startSeconds", static_cast<double>(startFrames[i]) / pcm.sampleRate);
    loads[i].set("startFrame", static_cast<double>(startFrames[i]));
  }
  result.set("loads", loads);
  result.set("totalFrames", static_cast<double>(frames));
  result.set("totalSeconds", static_cast<double>(frames) / pcm.sampleRate);
  result.set("report",
             entryReportText(plans, startFrames, frames, static_cast<int>(pcm.sampleRate)));
  result.set("warnings", warningsText(plans));
  result.set("clock", clockTexts(frames, pcm.sampleRate));
  result.set("levels", levelsText(settings.volumeTenths));
  uint64_t bytes = riff::kHeaderBytes + frames * pcm.blockAlign();
  val limit = choices["maxBytes"];
  if (limit.isNumber() && static_cast<double>(bytes) > limit.as<double>()) {
    result.set("tooLarge", static_cast<double>(bytes));
    return;
  }

  MemorySink sink(bytes, progress);
  writeEntry(plans, timing, renderer, layout, sink, result["outputName"].as<std::string>());
  result.set("sampleRate", pcm.sampleRate);
  result.set("channels", pcm.channels);
  result.set("bitsPerSample", pcm.bitsPerSample);
  result.set("parts", partObjects(layout, pcm, result["outputName"].as<std::string>()));
  // The file as a Blob, which copies it out of this module's memory while
  // the sink still holds it: the browser keeps one copy, not two.
  val parts = val::array();
  parts.call<void>("push", val(emscripten::typed_memory_view(sink.data.size(), sink.data.data())));
  val type = val::object();
  type.set("type", std::string("audio/wav"));
  result.set("file", val::global("Blob").new_(parts, type));
}

val convertEntry(const val& images, const val& choices, const val& progress) {
  val result = val::object();
  result.set("error", std::string());
  Settings settings = readSettings(choices["settings"]);
  std::vector<EntryMember> members = readMembers(images);
  if (members.empty()) return refused(result, "ERROR: no image chosen\n");
  result.set("outputName", outputName(members.front().name, 1, ""));
  result.set("title", outputNamePart(members.front().name));
  int count = static_cast<int>(members.size());
  std::vector<std::pair<std::string, uint64_t>> sizes;
  for (const EntryMember& m : members) sizes.emplace_back(m.name, m.size);
  EntryPlan entry = planEntry(std::move(members), settings, false);
  if (entry.refusal) {
    // A skipped entry is the run's only one: all its images are skipped.
    std::string message = entry.refusal->message;
    if (entry.refusal->kind == EntryRefusal::Kind::Skip) message += skippedText(count, count);
    result.set("refusal", refusalObject(*entry.refusal, settings, sizes));
    return refused(result, message);
  }
  renderEntry(entry.loads, settings, choices, result, progress);
  return result;
}

val convert(val images, val choices, val progress) {
  try {
    return convertEntry(images, choices, progress);
  } catch (const RunEnd& end) {
    val result = val::object();
    result.set("error", end.message);
    return result;
  } catch (const std::bad_alloc&) {
    val result = val::object();
    result.set("error", std::string("ERROR: out of memory\n"));
    return result;
  }
}

}  // namespace

// The settings the page offers, from the options' rows (see
// pageSettings()): each with its field's name, label, choices and default.
val settingsTable() {
  val table = val::array();
  for (const PageSetting& setting : pageSettings()) {
    val choices = val::array();
    for (const PageChoice& c : setting.choices) {
      val o = val::object();
      o.set("value", c.value);
      o.set("label", c.label);
      o.set("size", static_cast<double>(c.imageBytes));
      o.set("mayNotLoad", c.mayNotLoad);
      choices.call<void>("push", o);
    }
    val o = val::object();
    o.set("name", setting.name);
    o.set("label", setting.label);
    o.set("choices", choices);
    o.set("default", setting.defaultValue);
    table.call<void>("push", o);
  }
  return table;
}

// Every size an image may have, cartridge or Supercharger, smallest first:
// the page reads no file of another size.
val imageSizes() {
  std::vector<size_t> sizes = cartridgeSizes();
  sizes.insert(sizes.end(), std::begin(supercharger::kImageSizes), std::end(supercharger::kImageSizes));
  std::sort(sizes.begin(), sizes.end());
  val list = val::array();
  for (size_t size : sizes) list.call<void>("push", static_cast<double>(size));
  return list;
}

EMSCRIPTEN_BINDINGS(tonebin) {
  emscripten::function("convert", &convert);
  emscripten::function("settings", &settingsTable);
  emscripten::function("imageSizes", &imageSizes);
}
