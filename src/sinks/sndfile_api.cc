/*
 * Looks up the libsndfile functions all or nothing: if one is missing, sndfileApi() returns null
 * on this and each later call, so callers need test only that.
 */
#include "sinks/sndfile_api.h"

#include "io/library.h"

namespace {

bool resolve(SharedLibrary& lib, SndfileApi& api) {
  return lib.find(api.open_virtual, "sf_open_virtual") &&
         lib.find(api.set_string, "sf_set_string") &&
         lib.find(api.writef_short, "sf_writef_short") && lib.find(api.close, "sf_close") &&
         lib.find(api.strerror, "sf_strerror") && lib.find(api.error_number, "sf_error_number") &&
         lib.find(api.format_check, "sf_format_check");
}

}  // namespace

const SndfileApi* sndfileApi() { return loadOnce<SndfileApi>(kSndfileLibrary, resolve); }
