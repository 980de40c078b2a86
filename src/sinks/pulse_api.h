// The sound server's client library, loaded when a run plays (--play): the
// functions the player calls, typed by the library's own headers.  The
// player uses the library's threaded API, which (unlike its simple one)
// reports underruns.
#pragma once

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

struct PulseApi {
  decltype(&pa_threaded_mainloop_new) loop_new;
  decltype(&pa_threaded_mainloop_free) loop_free;
  decltype(&pa_threaded_mainloop_start) loop_start;
  decltype(&pa_threaded_mainloop_stop) loop_stop;
  decltype(&pa_threaded_mainloop_lock) loop_lock;
  decltype(&pa_threaded_mainloop_unlock) loop_unlock;
  decltype(&pa_threaded_mainloop_wait) loop_wait;
  decltype(&pa_threaded_mainloop_signal) loop_signal;
  decltype(&pa_threaded_mainloop_get_api) loop_get_api;
  decltype(&pa_context_new) context_new;
  decltype(&pa_context_set_state_callback) context_set_state_callback;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_context_errno) context_errno;
  decltype(&pa_stream_new) stream_new;
  decltype(&pa_stream_set_state_callback) stream_set_state_callback;
  decltype(&pa_stream_set_write_callback) stream_set_write_callback;
  decltype(&pa_stream_set_underflow_callback) stream_set_underflow_callback;
  decltype(&pa_stream_get_underflow_index) stream_get_underflow_index;
  decltype(&pa_stream_connect_playback) stream_connect_playback;
  decltype(&pa_stream_get_state) stream_get_state;
  decltype(&pa_stream_writable_size) stream_writable_size;
  decltype(&pa_stream_write) stream_write;
  decltype(&pa_stream_drain) stream_drain;
  decltype(&pa_stream_disconnect) stream_disconnect;
  decltype(&pa_stream_unref) stream_unref;
  decltype(&pa_operation_get_state) operation_get_state;
  decltype(&pa_operation_unref) operation_unref;
  decltype(&pa_strerror) strerror;
  decltype(&pa_usec_to_bytes) usec_to_bytes;
};

// The library, loaded on the first call; null when it is not installed (or
// lacks a function).
const PulseApi* pulseApi();
