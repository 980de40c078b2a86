// libsndfile, loaded when a run writes FLAC: the few functions the FLAC
// writer calls, typed by the library's own header.
#pragma once

#include <sndfile.h>

struct SndfileApi {
  decltype(&sf_open_virtual) open_virtual;
  decltype(&sf_set_string) set_string;
  decltype(&sf_writef_short) writef_short;
  decltype(&sf_close) close;
  decltype(&sf_strerror) strerror;
  decltype(&sf_error_number) error_number;
  decltype(&sf_format_check) format_check;
};

// The library, loaded on the first call; null when it is not installed (or
// lacks a function).
const SndfileApi* sndfileApi();
