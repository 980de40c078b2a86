#include "io/library.h"

#include <dlfcn.h>

#include "base/text.h"

SharedLibrary::SharedLibrary(const char* soname)
    // Local: the names of one library never stand in for another's.
    : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::address(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::string libraryNeeded(const std::string& asking, const OptionalLibrary& library) {
  return sformat("%s needs %s (Debian package %s), which is not installed", asking.c_str(),
                 library.name, library.package);
}
