#include "report/report.h"

#include <string>

#include "base/text.h"

void printBanner(std::ostream& out, const Settings& s, const Timing& t, int outputCount) {
  out << sformat("Converting %d file%s for use with the %s:\n", outputCount,
                 outputCount > 1 ? "s" : "",
                 s.target == Target::Supercharger ? "Supercharger" : "Cuttle Cart");
  out << sformat("  Using %s %skhz .wav format",
                 s.format == SampleFormat::Stereo16 ? "16-bit stereo" : "8-bit mono",
                 s.format == SampleFormat::Mono22050 ? "22" : "44");
  out << sformat(" with a %0.2f second header tone\n", static_cast<double>(s.headerSeconds));
  out << sformat("  (zero bit/one bit) lengths = (%d/%d)", t.zeroBitSamples, t.oneBitSamples);
  out << sformat(" implemented with %s wave forms\n",
                 s.waveform == Waveform::Square ? "square" : "sine");
}

void printImageReport(std::ostream& out, const LoadPlan& p) {
  const load::HeaderBlock& h = p.header;
  out << "  Bankswitch type   = " << p.typeName << '\n';
  out << sformat("  File size         = %-5.0ld", static_cast<long>(p.imageBytes));
  out << sformat("  Start address     = $%.2x%.2x\n", h.startAddress >> 8u, h.startAddress & 0xFFu);
  out << sformat("  Multi-Load byte   = $%2.2x    Page count        = $%2.2x\n", h.multiLoadByte,
                 h.pageCount);
  out << sformat("  Control-byte      = $%2.2x    Blank pages       = $%2.2x\n", h.controlByte,
                 static_cast<unsigned>(p.filePages - p.pagesSent()) & 0xFF);
}

std::string minutesAndSeconds(uint64_t frames, int rate) {
  // Rounded half up to tenths in whole numbers, exactly.
  uint64_t tenths = (frames * 20 + static_cast<uint64_t>(rate)) / (2 * static_cast<uint64_t>(rate));
  return clockTimeFromTenths(static_cast<long long>(tenths));
}

void printLoadTimes(std::ostream& out, std::span<const LoadPlan> plans,
                    std::span<const uint64_t> startFrames, uint64_t totalFrames, int rate) {
  for (size_t i = 0; i < plans.size(); ++i)
    out << sformat("   load %d: %s at %s\n", static_cast<int>(i + 1), plans[i].imageName.c_str(),
                   minutesAndSeconds(startFrames[i], rate).c_str());
  out << sformat("   length %s\n", minutesAndSeconds(totalFrames, rate).c_str());
}

void printPageLine(std::ostream& out, const PageToSend& page) {
  load::BankAndPage where = load::decodePageBank(page.pageBank);
  out << sformat(" - bank %2.2d, page %2.2d, page&bank byte %2.2x, checksum %2.2x\n", where.bank,
                 where.page, page.pageBank, page.checksum);
}

void drawMeter(std::ostream& out, int current, int max, int width) {
  // A single page has nothing to count towards; show it done.
  long long fill = max > 1 ? static_cast<long long>(current) * width / (max - 1) : width;
  std::string meter = "[";
  for (int i = 0; i < width; ++i) meter += i < fill ? '*' : '-';
  meter += ']';
  meter.append(static_cast<size_t>(width) + 2, '\b');
  out << meter;
  out.flush();
}

void clearMeter(std::ostream& out, int width) {
  out << std::string(static_cast<size_t>(width) + 2, ' ');
  out << std::string(static_cast<size_t>(width) + 2, '\b');
  out.flush();
}
