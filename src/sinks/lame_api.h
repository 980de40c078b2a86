// libmp3lame, loaded when a run writes MP3: the functions the MP3 writer
// calls, typed by the library's own header.
#pragma once

#include <lame.h>

struct LameApi {
  decltype(&lame_init) init;
  decltype(&lame_set_in_samplerate) set_in_samplerate;
  decltype(&lame_set_out_samplerate) set_out_samplerate;
  decltype(&lame_set_num_channels) set_num_channels;
  decltype(&lame_set_mode) set_mode;
  decltype(&lame_set_VBR) set_VBR;
  decltype(&lame_set_brate) set_brate;
  decltype(&lame_set_bWriteVbrTag) set_bWriteVbrTag;
  decltype(&id3tag_init) id3_init;
  decltype(&id3tag_v2_only) id3_v2_only;
  decltype(&id3tag_set_textinfo_utf16) id3_set_textinfo_utf16;
  decltype(&lame_set_write_id3tag_automatic) set_write_id3tag_automatic;
  decltype(&lame_init_params) init_params;
  decltype(&lame_get_out_samplerate) get_out_samplerate;
  decltype(&lame_get_id3v2_tag) get_id3v2_tag;
  decltype(&lame_encode_buffer) encode_buffer;
  decltype(&lame_encode_buffer_interleaved) encode_buffer_interleaved;
  decltype(&lame_encode_flush) encode_flush;
  decltype(&lame_get_lametag_frame) get_lametag_frame;
  decltype(&lame_close) close;
};

// The library, loaded on the first call; null when it is not installed (or
// lacks a function).
const LameApi* lameApi();
