// A shared library opened when a run first asks for it, not when the
// program starts: a conversion to WAV never loads an encoder or the sound
// server's client (and their dozens of dependencies), and runs where they
// are not installed.
#pragma once

#include <optional>
#include <string>

class SharedLibrary {
 public:
  // soname: the versioned file name (libmp3lame.so.0), the one the
  // library's runtime package installs; the bare .so comes only with its
  // development package.
  explicit SharedLibrary(const char* soname);
  // A library stays loaded for the rest of the process: the sound server's
  // client may still run a thread of its own.
  ~SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // Looks up a function by name into a pointer of its declared type (taken
  // from the library's own header); false, leaving it null, when the
  // library is not loaded or lacks it.
  template <typename Function>
  bool find(Function*& to, const char* name) {
    to = reinterpret_cast<Function*>(address(name));
    return to != nullptr;
  }

 private:
  void* address(const char* name) const;

  void* handle_ = nullptr;
};

// A library's functions, looked up by resolve on the first call; null,
// then and after, when the library is not installed or lacks one.  Each
// Api type is loaded once.
template <typename Api>
const Api* loadOnce(const char* soname, bool (*resolve)(SharedLibrary&, Api&)) {
  static const std::optional<Api> api = [&]() -> std::optional<Api> {
    static SharedLibrary library(soname);
    Api found{};
    if (!resolve(library, found)) return std::nullopt;
    return found;
  }();
  return api ? &*api : nullptr;
}

// "ERROR: --format=mp3 needs libmp3lame (Debian package libmp3lame0), which
// is not installed\n": what a run that asks for a missing library says.
std::string missingLibraryMessage(const char* asking, const char* library, const char* package);
