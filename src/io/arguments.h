// The command line as the programs read it: UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

class Arguments {
 public:
  Arguments(int argc, char** argv) : strings_(sys::commandLine(argc, argv)) {
    for (const std::string& s : strings_) pointers_.push_back(s.c_str());
  }
  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* values() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<const char*> pointers_;
};
