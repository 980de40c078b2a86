#include "sinks/pulse_api.h"

#include "sinks/library.h"

namespace {

bool resolve(SharedLibrary& lib, PulseApi& api) {
  return lib.find(api.simple_new, "pa_simple_new") &&
         lib.find(api.simple_write, "pa_simple_write") &&
         lib.find(api.simple_drain, "pa_simple_drain") &&
         lib.find(api.simple_free, "pa_simple_free") && lib.find(api.strerror, "pa_strerror") &&
         lib.find(api.usec_to_bytes, "pa_usec_to_bytes");
}

}  // namespace

// The simple API's library; the general functions come from the client
// library it depends on, found through it.
const PulseApi* pulseApi() { return loadOnce<PulseApi>("libpulse-simple.so.0", resolve); }
