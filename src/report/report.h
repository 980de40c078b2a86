// What the user sees while a conversion runs: the banner, one line per
// output file, a report per image, and a progress meter or a line per page.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "plan/plan.h"
#include "plan/settings.h"
#include "plan/timing.h"

inline constexpr int kMeterWidth = 32;

// The three-line banner of a run of outputCount output files.
void printBanner(std::ostream& out, const Settings& s, const Timing& t, int outputCount);

// The values the header block of one image carries.
void printImageReport(std::ostream& out, const LoadPlan& plan);

// A warning as the command line words it, ending in a newline: "Warning:
// <image> looks like scheme E0 (bytes .. at offset 0x....); sent as F8:
// use -bE0 if it does not run", and the like.
std::string warningText(const std::string& imageName, const PlanWarning& warning);

// The lines of a multi-load file that tell where each load starts (in
// frames) and how long the file is.
void printLoadTimes(std::ostream& out, std::span<const LoadPlan> plans,
                    std::span<const uint64_t> startFrames, uint64_t totalFrames, int rate);

// " - bank .., page .., page&bank byte .., checksum ..".
void printPageLine(std::ostream& out, const PageToSend& page);

// A meter of width positions for page current of max; the cursor is left
// where the meter begins.
void drawMeter(std::ostream& out, int current, int max, int width);
// Blanks the meter and leaves the cursor where it began.
void clearMeter(std::ostream& out, int width);
