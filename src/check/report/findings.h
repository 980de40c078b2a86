// What the measures of the signal and of each load say to a user: the
// signal's peaks, midline and channels, clipping, polarity, a weak or
// silent signal; and, for a load that failed, where it first failed and
// its likeliest cause with what to change.  Notes never make a fault: a
// clean load stays clean, with its notes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "check/decode/loads.h"
#include "check/input/meter.h"
#include "check/input/samples.h"
#include "check/signal/loader_view.h"

// How the report gives positions, and what it listens to.
struct Listening {
  bool raw = false;  // positions are bytes of a raw stream
  double rate = 1;   // frames a second
  SourceChannel channel = SourceChannel::mix;
  unsigned channels = 1;
  bool inverted = false;  // listening as through a player that inverts
  std::string image = "game.bin";  // the image named in remedies
};

// How the loader view (loader_view.h) fared with a load the decoder found:
// the load it read where the decoder's sync byte lies, if any.
struct LoaderOutcome {
  bool heard = false;  // audio, which the loader view listened to
  bool found = false;
  LoaderLoad load;
  // The loader read it whole, every byte as the decoder did.
  bool reads(const Load& l) const;
};

// The loader's load that starts where the decoder's does, taken from the
// front of those it read; those before it are dropped.
LoaderOutcome takeLoaderLoad(std::deque<LoaderLoad>& loads, const Load& l);

// The fault the loader's view makes of a load, or "" when it reads it.
std::string loaderFault(const Load& l, const LoaderOutcome& o, const Listening& ls);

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
                                      const Listening& l, bool failed,
                                      const LoaderOutcome& loader = {});

// The likeliest cause of a failed load, with its remedy.
std::string likelyCause(const Load& load, const SignalMeter* meter, const Listening& l,
                        const LoaderOutcome& loader = {});

// "at 0:01.2", or "at byte 512" in a raw stream.
std::string positionText(double position, const Listening& l);

// "−12 dBFS": decibels below full scale with a true minus sign.
std::string dbfsText(double level);
