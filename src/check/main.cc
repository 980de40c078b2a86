/*
 * Runs tonecheckMain through runInFrame, handing it the message for unsynced output and
 * kCheckUnusable.
 */
#include "base/text.h"
#include "check/check.h"
#include "io/program_frame.h"

int main(int argc, char* argv[]) {
  auto unsynced = [](const UnsyncedOutput& o) {
    return "tonecheck: cannot write " + shownName(o.name) + '\n';
  };
  return runInFrame(argc, argv, {tonecheckMain, unsynced, kCheckUnusable});
}
