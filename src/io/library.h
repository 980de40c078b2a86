// A shared library opened when a run first asks for it, not when the
// program starts: a conversion to WAV never loads an encoder or the sound
// server's client (and their dozens of dependencies), a check of a WAV file
// never loads libsndfile, and both run where these are not installed.
#pragma once

#include <optional>
#include <string>

// A library that only some runs need: the file the dynamic loader opens,
// and the names a message gives the user for it.
struct OptionalLibrary {
  // The versioned file name (libmp3lame.so.0), the one the library's
  // runtime package installs; the bare .so comes only with its development
  // package.
  const char* soname;
  const char* name;     // "libmp3lame"
  const char* package;  // its Debian package, "libmp3lame0"
};

// Audio files: tonebin writes FLAC and tonecheck reads every format but WAV
// through it.
inline constexpr OptionalLibrary kSndfileLibrary{"libsndfile.so.1", "libsndfile", "libsndfile1"};
inline constexpr OptionalLibrary kLameLibrary{"libmp3lame.so.0", "libmp3lame", "libmp3lame0"};
// The sound server's client: tonebin uses its threaded API, from the same
// package as the simple one users know it by.
inline constexpr OptionalLibrary kPulseLibrary{"libpulse.so.0", "libpulse-simple", "libpulse0"};

class SharedLibrary {
 public:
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
// Api type is loaded once; two Api types over one library share it, as the
// dynamic loader opens a file once.
template <typename Api>
const Api* loadOnce(const OptionalLibrary& library, bool (*resolve)(SharedLibrary&, Api&)) {
  static const std::optional<Api> api = [&]() -> std::optional<Api> {
    static SharedLibrary opened(library.soname);
    Api found{};
    if (!resolve(opened, found)) return std::nullopt;
    return found;
  }();
  return api ? &*api : nullptr;
}

// "--format=mp3 needs libmp3lame (Debian package libmp3lame0), which is not
// installed": what a run that asks for a missing library says, each program
// in its own frame; "..., which could not be loaded: REASON" when the
// library is there but the loader refused it (a broken file, too little
// memory under a limit), with the loader's reason.
std::string libraryNeeded(const std::string& asking, const OptionalLibrary& library);

// What tonebin says of a feature its build was made without: asking as
// the user asks for it ("--format=flac"), and for a build that could have
// had it, what it lacks and the package to build with ("cannot write FLAC:
// it was built without libsndfile's headers (Debian package
// libsndfile1-dev)").
// A whole line, "ERROR: " first.
std::string featureNotBuilt(const std::string& asking, const std::string& lacking);
