/*
 * Runs the conversion with standard output going through a buffer of its own, then turns a failure
 * to sync folders or write that output into exit status 1.
 */
#include <unistd.h>

#include <iostream>

#include "io/output_file.h"
#include "io/standard_output.h"
#include "tonebin/run.h"

int main(int argc, char* argv[]) {
  prepareProcessForOutput();
  std::ios::sync_with_stdio(false);
  DescriptorBuffer out(1);
  std::streambuf* console = std::cout.rdbuf(&out);
  Console con{std::cout, std::cerr, std::cin, ::isatty(1) == 1, ::isatty(2) == 1, ::isatty(0) == 1};
  int status = tonebinMain(argc, argv, con);
  if (std::optional<UnsyncedOutput> unsynced = syncWrittenFolders()) {
    std::cout.flush();
    std::cerr << "ERROR: unable to write " << unsynced->kind << ' ' << unsynced->name << '\n';
    status = 1;
  }
  std::cout.flush();
  // The buffer is a local, and cout is flushed again at exit, after it is gone.
  std::cout.rdbuf(console);
  if (std::optional<std::string> why = out.finish()) {
    std::cerr << "ERROR: standard output: " << *why << '\n';
    status = 1;
  }
  return status;
}
