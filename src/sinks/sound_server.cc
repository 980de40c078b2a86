#include "sinks/sound_server.h"

#ifdef TONEBIN_HAVE_PULSE

#include <algorithm>
#include <optional>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "io/library.h"
#include "sinks/pulse_api.h"

namespace {

// The client library's own thread runs the connection; ours takes its lock
// to talk to the stream and waits on it for the callbacks' signal.
class Locked {
 public:
  Locked(const PulseApi& pa, pa_threaded_mainloop* loop) : pa_(pa), loop_(loop) {
    pa_.loop_lock(loop_);
  }
  ~Locked() { pa_.loop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  const PulseApi& pa_;
  pa_threaded_mainloop* loop_;
};

}  // namespace

struct SoundServerSink::State {
  const PulseApi& pa;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // Where in the stream (bytes) the server found it empty, as it reports;
  // and where the stream was drained, which empties it on purpose.
  std::set<int64_t> emptyAt;
  std::set<int64_t> drainedAt;

  explicit State(const PulseApi& api) : pa(api) {}
  ~State() {
    // The library's thread first, so that no callback comes while the
    // stream goes.
    if (loop) pa.loop_stop(loop);
    if (stream) {
      pa.stream_disconnect(stream);
      pa.stream_unref(stream);
    }
    if (context) {
      pa.context_disconnect(context);
      pa.context_unref(context);
    }
    if (loop) pa.loop_free(loop);
  }
  std::string reason() const { return pa.strerror(pa.context_errno(context)); }
  bool connect(std::string& error);
  bool startStream(const riff::PcmFormat& pcm, const std::string& name, std::string& error);
};

namespace {

SoundServerSink::State& stateOf(void* user) { return *static_cast<SoundServerSink::State*>(user); }

void onContextState(pa_context*, void* user) {
  stateOf(user).pa.loop_signal(stateOf(user).loop, 0);
}
void onStreamState(pa_stream*, void* user) { stateOf(user).pa.loop_signal(stateOf(user).loop, 0); }
void onWritable(pa_stream*, size_t, void* user) {
  stateOf(user).pa.loop_signal(stateOf(user).loop, 0);
}
void onUnderflow(pa_stream* stream, void* user) {
  SoundServerSink::State& s = stateOf(user);
  s.emptyAt.insert(s.pa.stream_get_underflow_index(stream));
  s.pa.loop_signal(s.loop, 0);
}
void onDrained(pa_stream*, int, void* user) { stateOf(user).pa.loop_signal(stateOf(user).loop, 0); }

}  // namespace

// Under the loop's lock: waits for the context to be ready or to fail.
bool SoundServerSink::State::connect(std::string& error) {
  context = pa.context_new(pa.loop_get_api(loop), "Tonebin");
  if (!context) {
    error = "out of memory";
    return false;
  }
  pa.context_set_state_callback(context, onContextState, this);
  // The default server; none is started for the run.
  if (pa.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = reason();
    return false;
  }
  for (;;) {
    pa_context_state_t state = pa.context_get_state(context);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      error = reason();
      return false;
    }
    pa.loop_wait(loop);
  }
}

// Under the loop's lock: opens the stream on the default output.
bool SoundServerSink::State::startStream(const riff::PcmFormat& pcm, const std::string& name,
                                         std::string& error) {
  pa_sample_spec frames{};
  frames.format = pcm.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  frames.rate = pcm.sampleRate;
  frames.channels = static_cast<uint8_t>(pcm.channels);
  stream = pa.stream_new(context, name.c_str(), &frames, nullptr);
  if (!stream) {
    error = reason();
    return false;
  }
  pa.stream_set_state_callback(stream, onStreamState, this);
  pa.stream_set_write_callback(stream, onWritable, this);
  pa.stream_set_underflow_callback(stream, onUnderflow, this);
  // Half a second queued at the server: the progress line stays that close
  // to what is heard, and the program may be that late without a gap in
  // the load.  Playing starts once that much is queued; the rest as the
  // server likes.
  pa_buffer_attr buffer;
  buffer.maxlength = static_cast<uint32_t>(-1);
  buffer.tlength = static_cast<uint32_t>(pa.usec_to_bytes(500000, &frames));
  buffer.prebuf = static_cast<uint32_t>(-1);
  buffer.minreq = static_cast<uint32_t>(-1);
  buffer.fragsize = static_cast<uint32_t>(-1);
  // The server converts the rate if its output runs at another.
  auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa.stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
    error = reason();
    return false;
  }
  for (;;) {
    pa_stream_state_t state = pa.stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) {
      error = reason();
      return false;
    }
    pa.loop_wait(loop);
  }
}

bool canPlay() { return pulseApi() != nullptr; }

void requirePlayer() {
  if (!canPlay()) fail("ERROR: " + libraryNeeded("--play", kPulseLibrary) + "\n");
}

SoundServerSink::SoundServerSink() {
  requirePlayer();
  state_ = std::make_unique<State>(*pulseApi());
}

SoundServerSink::~SoundServerSink() = default;

bool SoundServerSink::open(const riff::PcmFormat& pcm, const std::string& title,
                           std::string& error) {
  State& s = *state_;
  frameBytes_ = pcm.blockAlign();
  rate_ = static_cast<int>(pcm.sampleRate);
  s.loop = s.pa.loop_new();
  if (!s.loop || s.pa.loop_start(s.loop) < 0) {
    error = "the sound server's client cannot start";
    return false;
  }
  Locked lock(s.pa, s.loop);
  return s.connect(error) && s.startStream(pcm, title.empty() ? "load" : title, error);
}

void SoundServerSink::write(std::span<const uint8_t> frames) {
  State& s = *state_;
  if (!s.stream) return;
  {
    Locked lock(s.pa, s.loop);
    while (!frames.empty()) {
      if (!PA_STREAM_IS_GOOD(s.pa.stream_get_state(s.stream))) failed("while playing", s.reason());
      size_t room = s.pa.stream_writable_size(s.stream);
      if (room == static_cast<size_t>(-1)) failed("while playing", s.reason());
      if (room == 0) {
        s.pa.loop_wait(s.loop);
        continue;
      }
      size_t n = std::min(room, frames.size());
      if (s.pa.stream_write(s.stream, frames.data(), n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        failed("while playing", s.reason());
      frames = frames.subspan(n);
      bytes_ += n;
    }
  }
  checkNotDry();
}

void SoundServerSink::drain() {
  State& s = *state_;
  if (!s.stream) return;
  {
    Locked lock(s.pa, s.loop);
    pa_operation* op = s.pa.stream_drain(s.stream, onDrained, &s);
    if (!op) failed("while finishing", s.reason());
    while (s.pa.operation_get_state(op) == PA_OPERATION_RUNNING) s.pa.loop_wait(s.loop);
    s.pa.operation_unref(op);
    if (!PA_STREAM_IS_GOOD(s.pa.stream_get_state(s.stream))) failed("while finishing", s.reason());
    s.drainedAt.insert(static_cast<int64_t>(bytes_));
  }
  checkNotDry();
}

// The server found the stream empty before the end of what it was given
// (not where a drain emptied it): it played silence into the load there.
void SoundServerSink::checkNotDry() {
  State& s = *state_;
  std::optional<int64_t> dry;
  {
    Locked lock(s.pa, s.loop);
    for (int64_t at : s.emptyAt)
      if (at >= 0 && at < static_cast<int64_t>(bytes_) && !s.drainedAt.count(at)) {
        dry = at;
        break;
      }
  }
  if (!dry) return;
  uint64_t frames = static_cast<uint64_t>(*dry) / frameBytes_;
  auto tenths = static_cast<long long>((frames * 20 + static_cast<uint64_t>(rate_)) /
                                       (2 * static_cast<uint64_t>(rate_)));
  fail(sformat("ERROR: the sound output ran dry at %s; play the load again\n",
               clockTimeFromTenths(tenths).c_str()));
}

void SoundServerSink::failed(const char* when, const std::string& why) {
  fail(sformat("ERROR: the sound output failed %s: %s\n", when, why.c_str()));
}

#else  // no libpulse: no playing

#include "base/error.h"
#include "io/library.h"

struct SoundServerSink::State {};

bool canPlay() { return false; }

void requirePlayer() {
  fail(featureNotBuilt("--play", "cannot play: it was built without libpulse's headers (Debian "
                                     "package libpulse-dev)"));
}

SoundServerSink::SoundServerSink() { requirePlayer(); }
SoundServerSink::~SoundServerSink() = default;

bool SoundServerSink::open(const riff::PcmFormat&, const std::string&, std::string&) {
  return false;
}

void SoundServerSink::write(std::span<const uint8_t>) {}

void SoundServerSink::drain() {}

void SoundServerSink::checkNotDry() {}

void SoundServerSink::failed(const char*, const std::string&) { fail(""); }

#endif
