#include <unistd.h>

#include <iostream>

#include "io/output_file.h"
#include "tonebin/run.h"

int main(int argc, char* argv[]) {
  prepareProcessForOutput();
  std::ios::sync_with_stdio(false);
  Console con{std::cout, std::cerr, std::cin, ::isatty(1) == 1, ::isatty(2) == 1, ::isatty(0) == 1};
  int status = tonebinMain(argc, argv, con);
  std::cout.flush();
  return status;
}
