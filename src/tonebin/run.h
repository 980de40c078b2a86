// tonebin: cartridge images in, load audio out.
#pragma once

#include "base/console.h"
#include "cli/options.h"

// Runs one whole conversion and returns its exit status: 0 when every named
// image is in a written file (or only the usage text was asked for), 1 when
// an image was skipped or a fatal error ended the run.  Every run starts
// from fresh state, so several can share one process.
int tonebinMain(int argc, const char* const argv[], Console& con);

// The run after the command line has been read: tests fill the settings
// and names directly through it.
int runConversion(const CommandLine& commandLine, Console& con);
