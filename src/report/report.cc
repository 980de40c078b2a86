/*
 * Words what a conversion tells its user: warnings, the banner, a report per image, load times,
 * page lines and a progress meter. The functions either return a string or write to the stream
 * they are given, and keep nothing between calls. entryReportText joins the two kinds by running
 * the image and load-time printers into a string stream. The meter works by cursor position alone:
 * drawMeter steps back to where it began, so the next draw or clearMeter writes over it.
 */
#include "report/report.h"

#include <sstream>
#include <string>
#include <variant>

#include "base/text.h"

namespace {

std::string schemeName(SchemeId id) { return std::string(schemeOf(id).name); }

std::string schemeHintText(const std::string& imageName, const SchemeHint& h) {
  std::string where =
      sformat("(bytes %s at offset 0x%04zX)", hexBytes(h.signature).c_str(), h.offset);
  // Advising -b makes sense only when the hinted scheme can hold the image; otherwise the text
  // gives the size that scheme takes, 8192 bytes reading as 8K.
  if (!hintedSchemeTakesImage(h))
    return sformat(
        "Warning: %s looks like scheme %s %s, which takes %dK images only; sent as %s: it "
        "may not run\n",
        imageName.c_str(), schemeName(h.scheme).c_str(), where.c_str(),
        static_cast<int>(schemeOf(h.scheme).imageBytes / 1024), schemeName(h.sentAs).c_str());
  return sformat("Warning: %s looks like scheme %s %s; sent as %s: use -b%s if it does not run\n",
                 imageName.c_str(), schemeName(h.scheme).c_str(), where.c_str(),
                 schemeName(h.sentAs).c_str(), schemeName(h.scheme).c_str());
}

std::string controlRegisterText(const std::string& imageName, const ControlRegisterHint& h) {
  return sformat(
      "Warning: %s touches $%04X (bytes %s at offset 0x%04zX), the Supercharger's control "
      "register: the game may crash on it\n",
      imageName.c_str(), h.address, hexBytes(h.signature).c_str(), h.offset);
}

// The sent count doubles as the limit: 70 pages named and 64 sent reads "header page count 70
// exceeds 64, sending 64 pages".
std::string pageCountText(const PageCountCut& cut) {
  return sformat("Warning: header page count %d exceeds %d, sending %d pages\n", cut.named,
                 cut.sent, cut.sent);
}

// The file's kind as the banner names it, with the MP3 encoder's bitrate.
std::string fileFormatText(const Settings& s, const Timing& t) {
  // Raw output is tested first, so it reads as .wav whatever audioFormat holds.
  if (s.output == OutputKind::Raw || s.audioFormat == AudioFormat::Wav) return ".wav format";
  std::string text = std::string(audioFormatName(s.audioFormat).extension) + " format";
  if (s.audioFormat == AudioFormat::Mp3)
    text += sformat(" (%d kbps)", mp3Kbps(static_cast<uint32_t>(t.sampleRate)));
  return text;
}

}  // namespace

// The image name goes through shownName here, so the helpers print it as they get it. The last
// std::get throws on any other alternative, so a new kind of PlanWarning needs its own branch
// above it.
std::string warningText(const std::string& imageName, const PlanWarning& warning) {
  if (auto* hint = std::get_if<SchemeHint>(&warning))
    return schemeHintText(shownName(imageName), *hint);
  if (auto* hint = std::get_if<ControlRegisterHint>(&warning))
    return controlRegisterText(shownName(imageName), *hint);
  return pageCountText(std::get<PageCountCut>(warning));
}

void printBanner(std::ostream& out, const Settings& s, const Timing& t, int outputCount) {
  out << sformat("Converting %d file%s for use with the %s:\n", outputCount,
                 outputCount > 1 ? "s" : "",
                 s.target == Target::Supercharger ? "Supercharger" : "Cuttle Cart");
  out << sformat("  Using %s %skhz %s",
                 s.format == SampleFormat::Stereo16 ? "16-bit stereo" : "8-bit mono",
                 s.format == SampleFormat::Mono22050 ? "22" : "44", fileFormatText(s, t).c_str());
  out << sformat(" with a %0.2f second header tone\n", static_cast<double>(s.headerSeconds));
  out << sformat("  (zero bit/one bit) lengths = (%d/%d)", t.zeroBitSamples, t.oneBitSamples);
  out << sformat(" implemented with %s wave forms\n",
                 s.waveform == Waveform::Square ? "square" : "sine");
}

std::string identificationText(const LoadPlan& p, bool entryLineOpen) {
  std::string text;
  if (p.identification && p.identification->known)
    text = sformat(" - %s", std::string(p.identification->known->name).c_str());
  // Without blank pages to announce, the newline alone ends the entry's line, even when no name is
  // known.
  if (!p.identification || !p.identification->needsBlankPages) return text + '\n';
  // Lines of their own, which end the entry's line.
  if (entryLineOpen || !text.empty()) text += '\n';
  return text + "Forcing blank pages to be transferred for\nbankswitch mode MB\n";
}

std::string skippedText(int skipped, int images) {
  return sformat("%d of %d images skipped\n", skipped, images);
}

void printImageReport(std::ostream& out, const LoadPlan& p) {
  const load::HeaderBlock& h = p.header;
  out << "  Bankswitch type   = " << p.typeName << '\n';
  // Left-justified in five columns, which keeps the start address aligned for sizes up to 99999.
  out << sformat("  File size         = %-5.0ld", static_cast<long>(p.imageBytes));
  // The address is printed as two bytes, high then low: 0xF080 gives $f080.
  out << sformat("  Start address     = $%.2x%.2x\n", h.startAddress >> 8u, h.startAddress & 0xFFu);
  out << sformat("  Multi-Load byte   = $%2.2x    Page count        = $%2.2x\n", h.multiLoadByte,
                 h.pageCount);
  // The mask keeps the difference to two hex digits: 24 file pages with 20 sent show $04, and a
  // difference of -1 would show $ff.
  out << sformat("  Control-byte      = $%2.2x    Blank pages       = $%2.2x\n", h.controlByte,
                 static_cast<unsigned>(p.filePages - p.pagesSent()) & 0xFF);
}

// startFrames must hold an entry for each plan, as the index is not checked. Loads are numbered
// from 1.
void printLoadTimes(std::ostream& out, std::span<const LoadPlan> plans,
                    std::span<const uint64_t> startFrames, uint64_t totalFrames, int rate) {
  for (size_t i = 0; i < plans.size(); ++i)
    out << sformat("   load %d: %s at %s\n", static_cast<int>(i + 1),
                   shownName(plans[i].imageName).c_str(),
                   minutesAndSeconds(startFrames[i], rate).c_str());
  out << sformat("   length %s\n", minutesAndSeconds(totalFrames, rate).c_str());
}

std::string entryReportText(std::span<const LoadPlan> plans, std::span<const uint64_t> startFrames,
                            uint64_t totalFrames, int rate) {
  std::ostringstream out;
  for (size_t i = 0; i < plans.size(); ++i) {
    // Only the first load follows the output's name on an open line; later ones start after a
    // report that ended its own.
    out << identificationText(plans[i], i == 0);
    printImageReport(out, plans[i]);
  }
  if (plans.size() > 1) printLoadTimes(out, plans, startFrames, totalFrames, rate);
  return out.str();
}

void printPageLine(std::ostream& out, const PageToSend& page) {
  load::BankAndPage where = load::decodePageBank(page.pageBank);
  out << sformat(" - bank %2.2d, page %2.2d, page&bank byte %2.2x, checksum %2.2x\n", where.bank,
                 where.page, page.pageBank, page.checksum);
}

// current counts from 0, so the last page, max - 1, fills the meter: at width 32 and max 5, page 2
// gives 2 * 32 / 4 = 16 stars. The single-page case also avoids dividing by zero.
void drawMeter(std::ostream& out, int current, int max, int width) {
  // A single page has nothing to count towards; show it done.
  long long fill = max > 1 ? static_cast<long long>(current) * width / (max - 1) : width;
  std::string meter = "[";
  for (int i = 0; i < width; ++i) meter += i < fill ? '*' : '-';
  meter += ']';
  // The two extra steps back are for the brackets.
  meter.append(static_cast<size_t>(width) + 2, '\b');
  out << meter;
  // With no newline written, a buffered stream could hold the meter back.
  out.flush();
}

// width must be the one drawMeter was given, or part of the meter stays on screen.
void clearMeter(std::ostream& out, int width) {
  out << std::string(static_cast<size_t>(width) + 2, ' ');
  out << std::string(static_cast<size_t>(width) + 2, '\b');
  out.flush();
}
