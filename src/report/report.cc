#include "report/report.h"

#include <string>

#include "report/format.h"

void printBanner(std::ostream& out, const parmFlags& parms, int zeroBitLength, int oneBitLength) {
  // In stereo the lengths count 4-byte frames; the user thinks in samples.
  int samples = parms.stereoFlag ? 4 : 1;
  out << sformat("Converting %d file%s for use with the %s:\n", parms.binFileCount,
                 parms.binFileCount > 1 ? "s" : "",
                 parms.tflag == 's' ? "Supercharger" : "Cuttle Cart");
  out << sformat("  Using %s %skhz .wav format", parms.stereoFlag ? "16-bit stereo" : "8-bit mono",
                 parms.kflag == 0 ? "22" : "44");
  out << sformat(" with a %0.2f second header tone\n", static_cast<double>(parms.headerSeconds));
  out << sformat("  (zero bit/one bit) lengths = (%d/%d)", zeroBitLength / samples,
                 oneBitLength / samples);
  out << sformat(" implemented with %s wave forms\n", parms.wflag == 0 ? "square" : "sine");
}

void printImageReport(std::ostream& out, const ImageReport& r) {
  out << "  Bankswitch type   = " << r.type << '\n';
  out << sformat("  File size         = %-5.0ld", r.fsize);
  out << sformat("  Start address     = $%.2x%.2x\n", r.startHi, r.startLo);
  out << sformat("  Multi-Load byte   = $%2.2x    Page count        = $%2.2x\n", r.multiByte,
                 static_cast<unsigned>(r.gamePageCount) & 0xFF);
  out << sformat("  Control-byte      = $%2.2x    Blank pages       = $%2.2x\n", r.controlByte,
                 static_cast<unsigned>(r.file_page_count - r.gamePageCount) & 0xFF);
}

void printPageLine(std::ostream& out, unsigned b, unsigned in_byte) {
  unsigned bank = (b & 3) + ((b & 0xE0) >> 3);
  unsigned page = (b >> 2) & 7;
  out << sformat(" - bank %2.2d, page %2.2d, page&bank byte %2.2x, checksum %2.2x\n", bank, page, b,
                 in_byte);
}

void drawMeter(std::ostream& out, int current, int max, int meterMax) {
  // A single page has nothing to count towards; show it done.
  long long fill = max > 1 ? static_cast<long long>(current) * meterMax / (max - 1) : meterMax;
  std::string meter = "[";
  for (int i = 0; i < meterMax; ++i) meter += i < fill ? '*' : '-';
  meter += ']';
  meter.append(static_cast<size_t>(meterMax) + 2, '\b');
  out << meter;
  out.flush();
}

void clearMeter(std::ostream& out, int meterMax) {
  out << sformat("%*s", meterMax + 2, " ");
  out << std::string(static_cast<size_t>(meterMax) + 2, '\b');
  out.flush();
}
