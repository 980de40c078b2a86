// What the measures of the signal and of each load say to a user: the
// signal's peaks, midline and channels, clipping, polarity, a weak or
// silent signal; and, for a load that failed, where it first failed and
// its likeliest cause with what to change.  Notes never make a fault: a
// clean load stays clean, with its notes.
#pragma once

#include <string>
#include <vector>

#include "check/loads.h"
#include "check/meter.h"
#include "check/samples.h"

// How the report gives positions, and what it listens to.
struct Listening {
  bool raw = false;  // positions are bytes of a raw stream
  double rate = 1;   // frames a second
  SourceChannel channel = SourceChannel::mix;
  unsigned channels = 1;
};

// The lines on the signal as a whole, for the end of the report.
std::vector<std::string> signalLines(const SignalMeter& meter, const Listening& l);

// The lines that say no load was found, and why.
std::vector<std::string> noLoadLines(const SignalMeter* meter, const Listening& l);

// The notes on a load, leaving out what its likely cause (if it failed)
// says already.
std::vector<std::string> loadNotes(const Load& load, const SignalMeter& meter, const Listening& l,
                                   const std::string& cause = "");
// The notes on a load and, when it failed, where it first failed and why:
// each finding said once.
std::vector<std::string> findingLines(const Load& load, const SignalMeter* meter,
                                      const Listening& l, bool failed);

// The likeliest cause of a failed load, with its remedy.
std::string likelyCause(const Load& load, const SignalMeter* meter, const Listening& l);

// "at 0:01.2", or "at byte 512" in a raw stream.
std::string positionText(double position, const Listening& l);

// "−12 dBFS": decibels below full scale with a true minus sign.
std::string dbfsText(double level);
