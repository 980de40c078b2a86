// The name a temporary takes where it needs one: the same on every system,
// so that a later run on any of them knows it for what it is.
#include <random>

#include "platform/system.h"

namespace sys {

std::string temporaryName(const std::string& start) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string name = start + kTemporaryMark;
  for (size_t i = 0; i < kTemporaryLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace sys
