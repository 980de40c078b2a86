// Reading an input file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct InputFile {
  std::vector<uint8_t> bytes;  // the first keepBytes of it
  size_t size = 0;             // its real size
};

// An ordinary file (or a link to one), read up to keepBytes; nothing when it
// cannot be opened or read, or is no ordinary file, and then why in why:
// the system's reason ("No such file or directory", "Is a directory"), or
// "not a regular file" for a FIFO, a device or a socket.
std::optional<InputFile> readInputFile(const std::string& name, size_t keepBytes,
                                       std::string* why = nullptr);
