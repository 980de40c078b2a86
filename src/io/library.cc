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
