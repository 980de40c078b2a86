/*
 * Routes std::cout through a checked buffer on descriptor 1 around frame.run, then reports
 * failures of the folder sync and of that buffer; either replaces the program's own status with
 * failureStatus.
 */
#include "io/program_frame.h"

#include <iostream>

#include "io/arguments.h"
#include "io/standard_output.h"
#include "platform/system.h"

int runInFrame(int argc, char* argv[], const ProgramFrame& frame) {
  prepareProcessForOutput();
  std::ios::sync_with_stdio(false);
  DescriptorBuffer out(1);
  std::streambuf* console = std::cout.rdbuf(&out);
  Console con{std::cout, std::cerr, std::cin, sys::isTerminal(1), sys::isTerminal(2),
              sys::isTerminal(0)};
  Arguments args(argc, argv);
  int status = frame.run(args.count(), args.values(), con);
  if (std::optional<UnsyncedOutput> unsynced = syncWrittenFolders()) {
    std::cout.flush();
    std::cerr << frame.unsyncedMessage(*unsynced);
    status = frame.failureStatus;
  }
  std::cout.flush();
  // out is a local, so std::cout must stop pointing at it before it is destroyed.
  std::cout.rdbuf(console);
  if (std::optional<std::string> why = out.finish()) {
    std::cerr << "ERROR: standard output: " << *why << '\n';
    status = frame.failureStatus;
  }
  return status;
}
