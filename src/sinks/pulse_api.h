// The sound server's client library, loaded when a run plays (--play): the
// functions the player calls, typed by the library's own headers.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

struct PulseApi {
  decltype(&pa_simple_new) simple_new;
  decltype(&pa_simple_write) simple_write;
  decltype(&pa_simple_drain) simple_drain;
  decltype(&pa_simple_free) simple_free;
  decltype(&pa_strerror) strerror;
  decltype(&pa_usec_to_bytes) usec_to_bytes;
};

// The library, loaded on the first call; null when it is not installed (or
// lacks a function).
const PulseApi* pulseApi();
