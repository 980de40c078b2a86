/*
 * Gets LAME's functions from the shared library at run time, as a table of pointers. lameApi
 * passes loadOnce the library's name and resolve, which fills the table by exported name.
 */
#include "sinks/lame_api.h"

#include "io/library.h"

namespace {

// The chain stops at the first name that is not found and returns false. A function added to
// LameApi needs its lookup here too, as nothing else in this code sets its pointer.
bool resolve(SharedLibrary& lib, LameApi& api) {
  return lib.find(api.init, "lame_init") &&
         lib.find(api.set_in_samplerate, "lame_set_in_samplerate") &&
         lib.find(api.set_out_samplerate, "lame_set_out_samplerate") &&
         lib.find(api.set_num_channels, "lame_set_num_channels") &&
         lib.find(api.set_mode, "lame_set_mode") && lib.find(api.set_VBR, "lame_set_VBR") &&
         lib.find(api.set_brate, "lame_set_brate") &&
         lib.find(api.set_bWriteVbrTag, "lame_set_bWriteVbrTag") &&
         lib.find(api.id3_init, "id3tag_init") && lib.find(api.id3_v2_only, "id3tag_v2_only") &&
         lib.find(api.id3_set_textinfo_utf16, "id3tag_set_textinfo_utf16") &&
         lib.find(api.set_write_id3tag_automatic, "lame_set_write_id3tag_automatic") &&
         lib.find(api.init_params, "lame_init_params") &&
         lib.find(api.get_out_samplerate, "lame_get_out_samplerate") &&
         lib.find(api.get_id3v2_tag, "lame_get_id3v2_tag") &&
         lib.find(api.encode_buffer, "lame_encode_buffer") &&
         lib.find(api.encode_buffer_interleaved, "lame_encode_buffer_interleaved") &&
         lib.find(api.encode_flush, "lame_encode_flush") &&
         lib.find(api.get_lametag_frame, "lame_get_lametag_frame") &&
         lib.find(api.close, "lame_close");
}

}  // namespace

// Callers test the result for null before using it, as missingEncoder does.
const LameApi* lameApi() { return loadOnce<LameApi>(kLameLibrary, resolve); }
