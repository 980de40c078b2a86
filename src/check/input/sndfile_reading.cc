/*
 * Fills a table of libsndfile functions by name at run time.
 */
#include "check/input/sndfile_reading.h"

#include "io/library.h"

namespace {

// The first name not found ends the search and fails the whole table.
bool resolve(SharedLibrary& lib, SndfileReading& api) {
  return lib.find(api.open_fd, "sf_open_fd") && lib.find(api.readf_float, "sf_readf_float") &&
         lib.find(api.close, "sf_close") && lib.find(api.command, "sf_command");
}

}  // namespace

const SndfileReading* sndfileReading() {
  return loadOnce<SndfileReading>(kSndfileLibrary, resolve);
}
