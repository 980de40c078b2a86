// A build without libsndfile reads WAV files and raw load streams only,
// and says so of any other file.
#include "base/text.h"
#include "check/input/other_formats.h"
#include "check/input/unusable.h"
#include "platform/system.h"

std::unique_ptr<SampleSource> openOtherFormat(ByteInput& in, std::span<const uint8_t> head,
                                              SourceChannel) {
  if (std::optional<std::string> known = recognisedNonAudio(head, in.size()))
    unusable(in.label() + ": " + *known);
  std::optional<std::string> system = sys::buildWithoutLibraries();
  std::string build = system ? "the " + *system + " build" : "this build";
  unusable(in.label() + ": it is not a WAV file; " + build +
           " of tonecheck reads WAV files and raw load streams (--raw) only, not FLAC, "
           "Ogg Vorbis, Opus, MP3 or AIFF: convert it to WAV first (ffmpeg -i FILE out.wav)");
}
