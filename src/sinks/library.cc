#include "sinks/library.h"

#include <dlfcn.h>

#include "base/text.h"

SharedLibrary::SharedLibrary(const char* soname)
    // Local: the names of one library never stand in for another's.
    : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::address(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::string missingLibraryMessage(const char* asking, const char* library, const char* package) {
  return sformat("ERROR: %s needs %s (Debian package %s), which is not installed\n", asking,
                 library, package);
}
