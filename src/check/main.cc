#include <iostream>

#include "check/check.h"
#include "io/output_file.h"

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  prepareProcessForOutput();
  Console con{std::cout, std::cerr, std::cin};
  int status = tonecheckMain(argc, argv, con);
  std::cout.flush();
  return status;
}
