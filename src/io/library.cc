/*
 * Opens shared libraries through the platform layer and words the errors for those a run lacks.
 * The constructor records a loader's refusal and libraryNeeded() reads it back, so it must run
 * after the attempt.
 */
#include "io/library.h"

#include <map>

#include "base/text.h"
#include "platform/system.h"

namespace {

// Why each library that is installed would not load, by its file name.
std::map<std::string, std::string>& loadFailures() {
  static std::map<std::string, std::string> failures;
  return failures;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) {
  std::string failure;
  handle_ = sys::openLibrary(soname, failure);
  // An empty failure stores nothing, and libraryNeeded() takes a library without an entry as not
  // installed.
  if (!failure.empty()) loadFailures()[soname] = failure;
}

void* SharedLibrary::address(const char* name) const {
  return sys::libraryFunction(handle_, name);
}

std::string libraryNeeded(const std::string& asking, const OptionalLibrary& library) {
  auto failed = loadFailures().find(library.soname);
  if (failed != loadFailures().end())
    return sformat("%s needs %s (Debian package %s), which could not be loaded: %s",
                   asking.c_str(), library.name, library.package, failed->second.c_str());
  return sformat("%s needs %s (Debian package %s), which is not installed", asking.c_str(),
                 library.name, library.package);
}

std::string featureNotBuilt(const std::string& asking, const std::string& lacking) {
  // When a system name comes back, lacking goes unused: the text names that build and advises a
  // WAV file instead.
  if (std::optional<std::string> system = sys::buildWithoutLibraries())
    return sformat(
        "ERROR: %s is not in the %s build of tonebin; write a WAV file and play or convert it "
        "with any audio program\n",
        asking.c_str(), system->c_str());
  return "ERROR: this build of tonebin " + lacking + "\n";
}
