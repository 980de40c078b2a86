// The frame both programs run in, from main() to the exit status: the
// process made safe for writing files, standard output's every write
// checked, the arguments as UTF-8; at the end the folders of the files put
// in place synced, and a failure of either said and turned into the
// status.
#pragma once

#include <string>

#include "base/console.h"
#include "io/output_file.h"

struct ProgramFrame {
  // The program's run, which returns its exit status.
  int (*run)(int argc, const char* const argv[], Console& con);
  // What the program says when a folder of its outputs could not be
  // synced: a whole line.
  std::string (*unsyncedMessage)(const UnsyncedOutput& output);
  // The status of a run whose files or text could not all be written.
  int failureStatus;
};

int runInFrame(int argc, char* argv[], const ProgramFrame& frame);
