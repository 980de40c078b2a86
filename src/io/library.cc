#include "io/library.h"

#include "base/text.h"
#include "platform/system.h"

SharedLibrary::SharedLibrary(const char* soname) : handle_(sys::openLibrary(soname)) {}

void* SharedLibrary::address(const char* name) const {
  return sys::libraryFunction(handle_, name);
}

std::string libraryNeeded(const std::string& asking, const OptionalLibrary& library) {
  return sformat("%s needs %s (Debian package %s), which is not installed", asking.c_str(),
                 library.name, library.package);
}

std::string featureNotBuilt(const std::string& asking, const std::string& lacking) {
  if (std::optional<std::string> system = sys::buildWithoutLibraries())
    return sformat(
        "ERROR: %s is not in the %s build of tonebin; write a WAV file and play or convert it "
        "with any audio program\n",
        asking.c_str(), system->c_str());
  return "ERROR: this build of tonebin " + lacking + "\n";
}
