/*
 * Hands tonebinMain to runInFrame, with the wording for an output that could not be written.
 */
#include "base/text.h"
#include "io/program_frame.h"
#include "tonebin/run.h"

int main(int argc, char* argv[]) {
  auto unsynced = [](const UnsyncedOutput& o) {
    return "ERROR: unable to write " + o.kind + ' ' + shownName(o.name) + "\n  " + o.reason + '\n';
  };
  return runInFrame(argc, argv, {tonebinMain, unsynced, 1});
}
