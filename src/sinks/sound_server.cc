#include "sinks/sound_server.h"

#ifdef TONEBIN_HAVE_PULSE

#include <tuple>
#include <type_traits>

#include "base/error.h"
#include "base/text.h"
#include "sinks/library.h"
#include "sinks/pulse_api.h"

namespace {

// The server's description of the frames it is sent: the type the stream
// takes as its sixth argument (sample encoding, rate, channels).
template <typename R, typename... A>
std::tuple_element_t<5, std::tuple<A...>> sixthArgument(R (*)(A...));
using FrameFormat =
    std::remove_const_t<std::remove_pointer_t<decltype(sixthArgument(&pa_simple_new))>>;

}  // namespace

struct SoundServerSink::State {
  const PulseApi& pa;
  pa_simple* stream = nullptr;
  uint64_t bytes = 0;
  ~State() {
    if (stream) pa.simple_free(stream);
  }
};

bool canPlay() { return pulseApi() != nullptr; }

void requirePlayer() {
  if (!canPlay()) fail(missingLibraryMessage("--play", "libpulse-simple", "libpulse0"));
}

SoundServerSink::SoundServerSink() {
  requirePlayer();
  state_ = std::make_unique<State>(State{*pulseApi()});
}
SoundServerSink::~SoundServerSink() = default;

bool SoundServerSink::open(const riff::PcmFormat& pcm, const std::string& title,
                           std::string& error) {
  FrameFormat frames{};
  frames.format = pcm.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  frames.rate = pcm.sampleRate;
  frames.channels = static_cast<uint8_t>(pcm.channels);
  frameBytes_ = pcm.blockAlign();
  std::string name = title.empty() ? "load" : title;
  int code = 0;
  // Half a second queued at the server: the progress line stays that close
  // to what is heard, and the program may be that late without a gap in
  // the load.  The rest as the server likes.
  pa_buffer_attr buffer;
  buffer.maxlength = static_cast<uint32_t>(-1);
  buffer.tlength = static_cast<uint32_t>(state_->pa.usec_to_bytes(500000, &frames));
  buffer.prebuf = static_cast<uint32_t>(-1);
  buffer.minreq = static_cast<uint32_t>(-1);
  buffer.fragsize = static_cast<uint32_t>(-1);
  // The default server and its default output; the server converts the
  // rate if its output runs at another.
  state_->stream = state_->pa.simple_new(nullptr, "Tonebin", PA_STREAM_PLAYBACK, nullptr,
                                         name.c_str(), &frames, nullptr, &buffer, &code);
  if (!state_->stream) {
    error = state_->pa.strerror(code);
    return false;
  }
  return true;
}

void SoundServerSink::write(std::span<const uint8_t> frames) {
  if (frames.empty() || !state_->stream) return;
  int code = 0;
  if (state_->pa.simple_write(state_->stream, frames.data(), frames.size(), &code) < 0)
    fail(sformat("ERROR: the sound output failed while playing: %s\n", state_->pa.strerror(code)));
  state_->bytes += frames.size();
  frames_ = state_->bytes / frameBytes_;
}

void SoundServerSink::drain() {
  if (!state_->stream) return;
  int code = 0;
  if (state_->pa.simple_drain(state_->stream, &code) < 0)
    fail(
        sformat("ERROR: the sound output failed while finishing: %s\n", state_->pa.strerror(code)));
}

#else  // no libpulse: no playing

struct SoundServerSink::State {};

bool canPlay() { return false; }

void requirePlayer() {
  fail("ERROR: this build of tonebin cannot play (built without libpulse)\n");
}

SoundServerSink::SoundServerSink() = default;
SoundServerSink::~SoundServerSink() = default;

bool SoundServerSink::open(const riff::PcmFormat&, const std::string&, std::string& error) {
  error = "this build of tonebin has no sound server support (built without libpulse)";
  return false;
}

void SoundServerSink::write(std::span<const uint8_t>) {}

void SoundServerSink::drain() {}

#endif
