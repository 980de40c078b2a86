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

// What follows the output's name for one load at detail 1 and above: a
// known image's name (" - Frogger II - Threedeep!") and the end of the line,
// or for an MB image the lines that say its blank pages go too, which end
// the line themselves (and close the entry's line first when it is open).
std::string identificationText(const LoadPlan& plan, bool entryLineOpen);

// "%d of %d images skipped", the line a run with skipped images ends with.
std::string skippedText(int skipped, int images);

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

// What a run prints about an entry at detail 2 after the output's name:
// each load's identification and report, then for a multi-load file where
// each load starts.
std::string entryReportText(std::span<const LoadPlan> plans, std::span<const uint64_t> startFrames,
                            uint64_t totalFrames, int rate);

// " - bank .., page .., page&bank byte .., checksum ..".
void printPageLine(std::ostream& out, const PageToSend& page);

// A meter of width positions for page current of max; the cursor is left
// where the meter begins.
void drawMeter(std::ostream& out, int current, int max, int width);
// Blanks the meter and leaves the cursor where it began.
void clearMeter(std::ostream& out, int width);
