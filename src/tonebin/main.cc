#include <iostream>

#include "base/text.h"
#include "io/arguments.h"
#include "io/output_file.h"
#include "io/standard_output.h"
#include "tonebin/run.h"

int main(int argc, char* argv[]) {
  prepareProcessForOutput();
  std::ios::sync_with_stdio(false);
  DescriptorBuffer out(1);
  std::streambuf* console = std::cout.rdbuf(&out);
  Console con{std::cout, std::cerr, std::cin, sys::isTerminal(1), sys::isTerminal(2),
              sys::isTerminal(0)};
  Arguments args(argc, argv);
  int status = tonebinMain(args.count(), args.values(), con);
  if (std::optional<UnsyncedOutput> unsynced = syncWrittenFolders()) {
    std::cout.flush();
    std::cerr << "ERROR: unable to write " << unsynced->kind << ' ' << shownName(unsynced->name)
              << "\n  " << unsynced->reason << '\n';
    status = 1;
  }
  std::cout.flush();
  std::cout.rdbuf(console);
  if (std::optional<std::string> why = out.finish()) {
    std::cerr << "ERROR: standard output: " << *why << '\n';
    status = 1;
  }
  return status;
}
