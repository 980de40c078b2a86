/*
 * Fills one table with the client library's functions, found by name at run time, for the player
 * to call through. The first pulseApi() call makes loadOnce open the library and run resolve;
 * later calls return the same outcome, a failure included. canPlay() tests that result for null
 * before SoundServerSink keeps a reference to the table.
 */
#include "sinks/pulse_api.h"

#include "io/library.h"

namespace {

bool resolve(SharedLibrary& lib, PulseApi& api) {
  // The chain stops at the first name not found, and loadOnce then drops the half-filled table, so
  // callers test one pointer, not each function. A member added to PulseApi needs its lookup here,
  // or it stays null until called. The compiler cannot catch a name paired with the wrong member,
  // since find casts the address to the member's type.
  return lib.find(api.loop_new, "pa_threaded_mainloop_new") &&
         lib.find(api.loop_free, "pa_threaded_mainloop_free") &&
         lib.find(api.loop_start, "pa_threaded_mainloop_start") &&
         lib.find(api.loop_stop, "pa_threaded_mainloop_stop") &&
         lib.find(api.loop_lock, "pa_threaded_mainloop_lock") &&
         lib.find(api.loop_unlock, "pa_threaded_mainloop_unlock") &&
         lib.find(api.loop_wait, "pa_threaded_mainloop_wait") &&
         lib.find(api.loop_signal, "pa_threaded_mainloop_signal") &&
         lib.find(api.loop_get_api, "pa_threaded_mainloop_get_api") &&
         lib.find(api.context_new, "pa_context_new") &&
         lib.find(api.context_set_state_callback, "pa_context_set_state_callback") &&
         lib.find(api.context_connect, "pa_context_connect") &&
         lib.find(api.context_get_state, "pa_context_get_state") &&
         lib.find(api.context_disconnect, "pa_context_disconnect") &&
         lib.find(api.context_unref, "pa_context_unref") &&
         lib.find(api.context_errno, "pa_context_errno") &&
         lib.find(api.stream_new, "pa_stream_new") &&
         lib.find(api.stream_set_state_callback, "pa_stream_set_state_callback") &&
         lib.find(api.stream_set_write_callback, "pa_stream_set_write_callback") &&
         lib.find(api.stream_set_underflow_callback, "pa_stream_set_underflow_callback") &&
         lib.find(api.stream_get_underflow_index, "pa_stream_get_underflow_index") &&
         lib.find(api.stream_connect_playback, "pa_stream_connect_playback") &&
         lib.find(api.stream_get_state, "pa_stream_get_state") &&
         lib.find(api.stream_writable_size, "pa_stream_writable_size") &&
         lib.find(api.stream_write, "pa_stream_write") &&
         lib.find(api.stream_drain, "pa_stream_drain") &&
         lib.find(api.stream_disconnect, "pa_stream_disconnect") &&
         lib.find(api.stream_unref, "pa_stream_unref") &&
         lib.find(api.operation_get_state, "pa_operation_get_state") &&
         lib.find(api.operation_unref, "pa_operation_unref") &&
         lib.find(api.strerror, "pa_strerror") && lib.find(api.usec_to_bytes, "pa_usec_to_bytes");
}

}  // namespace

const PulseApi* pulseApi() { return loadOnce<PulseApi>(kPulseLibrary, resolve); }
