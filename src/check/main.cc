#include <iostream>

#include "check/check.h"

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  Console con{std::cout, std::cerr, std::cin};
  int status = tonecheckMain(argc, argv, con);
  std::cout.flush();
  return status;
}
