#include "check/report/report.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/text.h"
#include "check/decode/images.h"
#include "check/input/unusable.h"
#include "check/report/load_faults.h"
#include "io/output_file.h"

namespace {

// A multi-load byte tells at most 256 loads apart; a file of more (a raw
// stream of tiny loads, 17 bytes each) would make an extract 500 times
// its own size.
constexpr size_t kMaxExtractLoads = 256;
// A load whose worst bit clears the threshold by less than this share of
// its class's distance is marginal.
constexpr double kMarginal = 0.25;
// The differing pages of an image listed one by one; a wrong image would
// list all of its pages.
constexpr size_t kListedPageFaults = 5;
// Failed records a load names before it counts the rest.
constexpr size_t kListedRecordFaults = 5;
// Page&bank bytes on one line.
constexpr size_t kPageBanksPerLine = 32;

std::string plural(size_t n, const char* one, const char* many) {
  return sformat("%zu %s", n, n == 1 ? one : many);
}

}  // namespace

void writeWhole(const std::string& target, std::span<const uint8_t> bytes) {
  OutputFile f;
  if (!f.open(target))
    unusable("cannot write " + shownName(target) + (f.refusal().empty() ? "" : ": " + f.refusal()));
  try {
    f.write(bytes);
    f.commit();
  } catch (const RunEnd&) {
    unusable("cannot write " + shownName(target));
  }
}

std::string Report::at(double position) const { return positionText(position, listening_); }

std::string Report::span(double length) const {
  return o_.raw ? plural(static_cast<size_t>(std::floor(length + 0.5)), "byte", "bytes")
                : clockTime(length / listening_.rate);
}

void Report::load(Load&& l) {
  // A load needs a header block whose checksum holds: sound that merely
  // resembles a tone and a sync byte (noise, a codec's smear) is none,
  // and whatever its "header" says is not to be reported as a load.
  if (!l.headerOk) {
    if (o_.verbose)
      out_ << sformat("a header tone and sync byte %s, but a header block that fails its "
                      "checksum: no load\n",
                      at(l.syncPosition).c_str());
    if (meter_) meter_->release(l.end);
    return;
  }
  const size_t number = ++count_;
  // Edges as the player sends them.
  if (o_.invert) l.fallingEdge = !l.fallingEdge;
  LoaderOutcome loader;
  if (loaderLoads_) loader = takeLoaderLoad(*loaderLoads_, l);
  printSummary(l, number);
  std::vector<PlotFault> faults = printFaults(l, loader);
  lastFailed_ = !faults.empty();
  // A load that failed names what its glitches mean in its cause.
  if (l.glitches > 0 && (faults.empty() || o_.verbose))
    out_ << sformat("  %s passed over\n", plural(l.glitches, "glitch", "glitches").c_str());
  printVerdict(l, faults.size());
  printFindings(l, faults.size(), loader);
  faults_ += faults.size();
  if (o_.plot) addToPlot(l, std::move(faults));
  if (o_.extract) keepForExtract(l);
  if (kept_.size() < images_) kept_.push_back(std::move(l));
}

void Report::printSummary(const Load& l, size_t number) const {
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
}

void Report::printPageBanks(const Load& l) const {
  for (size_t j = 0; j < l.records.size(); j += kPageBanksPerLine) {
    out_ << (j == 0 ? "  page&bank:" : "            ");
    for (size_t k = j; k < l.records.size() && k < j + kPageBanksPerLine; ++k)
      out_ << sformat(" %02X", l.records[k].pageBank);
    out_ << '\n';
  }
}

std::vector<PlotFault> Report::printFaults(const Load& l, const LoaderOutcome& loader) const {
  const std::vector<Fault> faults = loadFaults(l, loader);
  std::vector<PlotFault> marks;
  size_t failed = 0;
  for (const Fault& f : faults) {
    marks.push_back({f.where, faultText(f, l, loader, listening_)});
    if (f.kind == FaultKind::headerChecksum)
      out_ << "  " << marks.back().what << ": the values above are not to be trusted\n";
  }
  // A failed load's report keeps to its first failure; a clean one shows
  // its page&bank bytes where they fit on a line.
  if (o_.verbose || (faults.empty() && l.records.size() <= kPageBanksPerLine)) printPageBanks(l);
  // The plot marks every failed record; --verbose names the first few,
  // and by default the first failure and the count say it.
  for (size_t k = 0; k < faults.size(); ++k)
    if (faults[k].kind == FaultKind::recordChecksum && ++failed <= kListedRecordFaults &&
        o_.verbose)
      out_ << "  " << marks[k].what << '\n';
  if (failed > kListedRecordFaults && o_.verbose)
    out_ << sformat("  and %zu more records failed\n", failed - kListedRecordFaults);
  printRecordCount(failed, l);
  for (size_t k = 0; k < faults.size(); ++k) {
    const FaultKind kind = faults[k].kind;
    // The first failure says where a loader fails; --verbose says how.
    if (kind == FaultKind::fileEnds || kind == FaultKind::signalStops ||
        (kind == FaultKind::loaderLoses && o_.verbose))
      out_ << "  " << marks[k].what << '\n';
  }
  return marks;
}

void Report::printRecordCount(size_t failed, const Load& l) const {
  if (failed == 0 || o_.verbose) return;
  out_ << sformat(failed == 1 ? "  %zu of %d records failed its checksum\n"
                              : "  %zu of %d records failed their checksums\n",
                  failed, l.pageRecords);
}

void Report::printVerdict(const Load& l, size_t faults) const {
  std::string verdict = faults == 0 ? "clean" : plural(faults, "fault", "faults");
  if (o_.raw) {
    out_ << "  " << verdict << '\n';
    return;
  }
  double margin = std::isfinite(l.stats.worstMargin) ? l.stats.worstMargin : 0;
  bool marginal = margin < kMarginal;
  auto percent = static_cast<int>(std::lround(std::min(margin, 9.99) * 100));
  out_ << "  " << verdict << (marginal ? (faults == 0 ? " but marginal" : ", marginal") : "")
       << sformat(", margin %d %%\n", percent);
}

void Report::printFindings(const Load& l, size_t faults, const LoaderOutcome& loader) const {
  Listening ls = listening_;
  if (count_ <= o_.images.size()) ls.image = o_.images[count_ - 1];
  for (const std::string& line : findingLines(l, meter_, ls, faults > 0, loader))
    out_ << "  " << line << '\n';
  // What comes next lies after this load.
  if (meter_) meter_->release(l.end);
}

void Report::addToPlot(const Load& l, std::vector<PlotFault> faults) {
  PlotLoad p{l.start, l.syncPosition,    l.headerPosition,    l.end,
             {},      std::move(faults), l.classes.threshold, l.clean()};
  for (const Record& r : l.records) p.records.push_back(r.position);
  addPlotLoad(plot_, std::move(p));
}

void Report::keepForExtract(const Load& l) {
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
        sformat("load %zu has %d pages, more than a Supercharger load holds: not extracted", number,
                l.pageRecords));
    return;
  }
  std::vector<uint8_t> one = loadImage(l);
  extract_.insert(extract_.end(), one.begin(), one.end());
  ++extracted_;
}

void Report::writeExtract(const std::string& target) const {
  for (const std::string& n : extractNotes_) out_ << n << '\n';
  if (extract_.empty()) {
    out_ << "nothing to extract\n";
    return;
  }
  writeWhole(target, extract_);
  out_ << sformat("extracted %s to %s\n", plural(extracted_, "load", "loads").c_str(),
                  shownName(target).c_str());
}

size_t reportRunEnd(const DecodeSummary& summary, const Report& report, bool raw,
                    const SignalMeter* meter, const Listening& listening, std::ostream& out) {
  size_t faults = 0;
  if (report.loads() == 0) {
    for (const std::string& line : noLoadLines(meter, listening)) out << line << '\n';
    ++faults;
  }
  if (summary.trailing && !report.lastFailed()) {
    // "at 0:01.2" or "at byte 512", without the "at ".
    const std::string from = report.at(summary.trailingFrom).substr(3);
    out << sformat("trailing %s ignored: %s from %s on\n", raw ? "bytes" : "audio",
                   report.span(summary.end - summary.trailingFrom).c_str(), from.c_str());
  }
  return faults;
}

size_t matchImages(const std::vector<Image>& images, const std::vector<Load>& kept,
                   bool verbose, std::ostream& out) {
  size_t faults = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string shown = shownName(images[i].name);
    const char* name = shown.c_str();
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
    // The image's own pages are counted apart from the records it has no
    // place for: a 64K load against a 4K image is not "256 of 16 pages".
    const std::string records =
        m.records == 0 ? ""
                       : ", and " + plural(m.records, "record carries", "records carry") +
                             " what the image does not hold";
    out << sformat("%s: %zu of %zu pages not intact in %s%s\n", name, m.faults.size() - m.records,
                   m.pages, m.placement.c_str(), records.c_str());
    // The pages a failed load lost are its records' faults, said above;
    // those of a load that arrived clean point to another image.
    const bool list = verbose || kept[i].clean();
    for (size_t k = 0; list && k < m.faults.size() && k < kListedPageFaults; ++k)
      out << "  " << m.faults[k] << '\n';
    // Pages that a clean load brought and the image does not hold point to
    // another image; those of a load that failed are its faults.
    const int more =
        static_cast<int>(m.faults.size() - std::min(m.faults.size(), kListedPageFaults));
    if (more > 0 && kept[i].clean())
      out << sformat("  and %d more pages differ: is this the right image?\n", more);
    else if (more > 0 && list)
      out << sformat("  and %d more pages differ\n", more);
    faults += m.faults.size();
  }
  return faults;
}

void drawPlot(const std::string& target, PlotData& plot, const DecodeSummary& summary,
              std::ostream& out) {
  plot.length = summary.end;
  plot.trailing = summary.trailing;
  plot.trailingFrom = summary.trailingFrom;
  std::string svg = renderSvg(plot);
  writeWhole(target, std::span(reinterpret_cast<const uint8_t*>(svg.data()), svg.size()));
  out << sformat("drew %s\n", shownName(target).c_str());
}

int printVerdict(size_t faults, size_t loads, bool withImages, std::ostream& out) {
  if (faults == 0) {
    out << sformat("OK: %s decoded cleanly%s\n", plural(loads, "load", "loads").c_str(),
                   withImages ? ", images matched" : "");
    return kCheckClean;
  }
  out << sformat("FAILED: %s\n", plural(faults, "fault", "faults").c_str());
  return kCheckFault;
}
