// The audio formats other than the WAV files tonecheck reads itself, and
// what both kinds of reader share.  A build with libsndfile reads them
// through it (sndfile_source.cc), loading it when a file needs it; a build
// without it (the Windows one) refuses them by name (no_sndfile_source.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "check/input/byte_input.h"
#include "check/input/samples.h"

// Opens a file that is no WAV tonecheck reads itself, whose first bytes are
// head; ends the run as unusable when it cannot be read, naming what it is.
std::unique_ptr<SampleSource> openOtherFormat(ByteInput& in, std::span<const uint8_t> head,
                                              SourceChannel channel);

// What a file is that no reader takes, when its first bytes or its size
// say so without one: empty, another codec's file, a cartridge image, text.
std::optional<std::string> recognisedNonAudio(std::span<const uint8_t> head, uint64_t size);

// No player sends audio below 1000 Hz or above 768000 Hz; a header that
// says so is refused before the reconstruction sizes anything from it.
inline constexpr uint64_t kMinSampleRate = 1000, kMaxSampleRate = 768000;
bool isAudioRate(uint64_t rate);
[[noreturn]] void refuseRate(const ByteInput& in, uint64_t rate);
