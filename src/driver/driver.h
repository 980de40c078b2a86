// The conversion: command line in, one output file per queue entry out.
#pragma once

#include "driver/settings.h"
#include "report/console.h"

// Runs one whole conversion and returns its exit status: 0 when every
// queue entry was processed (or only the usage text was printed), 1 after a
// fatal error, whose message has been printed.  Every run starts from
// fresh state, so several runs can share one process.
int tonebinMain(int argc, const char* const argv[], Console& con);

// The run after the command line: converts the entries queued in parms with
// its settings as they stand.  Tests set the fields directly through it.
int convertQueue(parmFlags& parms, Console& con);
