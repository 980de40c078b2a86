#include <iostream>

#include "base/text.h"
#include "check/check.h"
#include "io/arguments.h"
#include "io/output_file.h"
#include "io/standard_output.h"

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  prepareProcessForOutput();
  DescriptorBuffer out(1);
  std::streambuf* console = std::cout.rdbuf(&out);
  Console con{std::cout, std::cerr, std::cin};
  Arguments args(argc, argv);
  int status = tonecheckMain(args.count(), args.values(), con);
  if (std::optional<UnsyncedOutput> unsynced = syncWrittenFolders()) {
    std::cout.flush();
    std::cerr << "tonecheck: cannot write " << shownName(unsynced->name) << '\n';
    status = kCheckUnusable;
  }
  std::cout.flush();
  std::cout.rdbuf(console);
  if (std::optional<std::string> why = out.finish()) {
    std::cerr << "ERROR: standard output: " << *why << '\n';
    status = kCheckUnusable;
  }
  return status;
}
