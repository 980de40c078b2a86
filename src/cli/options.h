// The command line: options, one per argument with the value attached,
// then image names, wildcard patterns and "+" groups.
#pragma once

#include <string>

#include "driver/settings.h"
#include "report/console.h"

// The usage text, printed when nothing is queued and for --help.
extern const char* const usageText;
// The version line, for --version.
extern const char* const versionText;

// Resets parms to its defaults, applies the options, queues the inputs.
// Prints the usage text and ends the run with status 0 when nothing was
// queued; every bad option ends the run with its message and status 1.
int processParms(int argc, const char* const argv[], parmFlags& parms, Console& con);
