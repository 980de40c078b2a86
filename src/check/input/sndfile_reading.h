// libsndfile, loaded when a file is no WAV that tonecheck reads itself: the
// few functions the reader calls, typed by the library's own header.
#pragma once

#include <sndfile.h>

struct SndfileReading {
  decltype(&sf_open_fd) open_fd;
  decltype(&sf_readf_float) readf_float;
  decltype(&sf_close) close;
  decltype(&sf_command) command;
};

// The library, loaded on the first call; null when it is not installed (or
// lacks a function).
const SndfileReading* sndfileReading();
