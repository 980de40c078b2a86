// tonecheck's command line.
#pragma once

#include "check/report/options.h"

extern const char* const tonecheckUsage;

// The options of a run that checks a file.  A fault in them ends the run
// as unusable, with the usage text.
Options parseOptions(int argc, const char* const argv[]);
