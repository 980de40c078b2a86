// What the user sees while a conversion runs: the banner, one line per
// output file, a report per image, and a progress meter or a line per page.
#pragma once

#include <ostream>
#include <string>

#include "driver/settings.h"

inline constexpr int kMeterWidth = 32;

// The three-line banner.  zeroBitLength and oneBitLength are the byte
// lengths of the periods as written (four times the samples in stereo).
void printBanner(std::ostream& out, const parmFlags& parms, int zeroBitLength, int oneBitLength);

// The values the header block of one image has just carried.
struct ImageReport {
  std::string type;  // the scheme's name, or "Supercharger"
  long fsize;
  unsigned startHi, startLo, multiByte, controlByte;
  int gamePageCount, file_page_count;
};
void printImageReport(std::ostream& out, const ImageReport& r);

// " - bank .., page .., page&bank byte .., checksum ..", decoding the bank
// and the page within it from the page&bank byte.
void printPageLine(std::ostream& out, unsigned pg_bank_byte, unsigned in_byte);

// A meter of meterMax positions for page current of max; the cursor is left
// where the meter begins.
void drawMeter(std::ostream& out, int current, int max, int meterMax);
// Blanks the meter and leaves the cursor where it began.
void clearMeter(std::ostream& out, int meterMax);
