// Where the input comes from, read once from start to end in blocks.
//
// A name is a file or "-" for standard input.  A WAV file of integer or
// float samples is read by tonecheck itself, which also checks its
// container (wav_reader.h); every other audio file goes through libsndfile
// (FLAC, Ogg Vorbis, Opus, MP3, AIFF, WAV of other encodings and more).  A
// pipe on standard input can carry a WAV or, with --raw, a raw load stream;
// other formats need a file, since their readers seek.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "check/input/byte_input.h"
#include "check/input/samples.h"

// Opens the audio of an input whose first bytes have not been read yet.
// Ends the run as unusable when it is no audio that can be read, naming what it is.
std::unique_ptr<SampleSource> openAudio(ByteInput& input, SourceChannel channel);

// What a file that is no audio seems to be, for the message that says so.
std::string describeNonAudio(std::span<const uint8_t> head, uint64_t size);
