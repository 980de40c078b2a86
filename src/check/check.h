// tonecheck: listens to a load file the way the device does and says
// whether every load in it would arrive.
//
//   tonecheck [OPTION...] FILE [IMAGE ...]
//
// The check runs in stages, a folder each, and a stage includes only those
// before it: input, the file read into samples and their measures
// (audio_input, wav_reader, meter); signal, the reconstruction and its
// edges (edge_source) and the same samples as the simplest loader hears
// them (loader_view); decode, the bits (bits), the bytes and loads
// (loads) and the images they match (images); report, the faults of each
// load as records (load_faults) and what is said and written about them
// (findings, report, plot) and the settings it words them by (options).
// The command line (command_line) and the check itself lie above them.
// Exit status 0 when every load decodes cleanly,
// a loader would read it too (and it matches the images given), 1 when a
// fault was found, 2 when the input cannot be used.
#pragma once

#include "base/console.h"
#include "check/input/unusable.h"
#include "check/report/report.h"

int tonecheckMain(int argc, const char* const argv[], Console& con);
