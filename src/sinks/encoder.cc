// FLAC goes through libsndfile, over a file in memory; MP3 goes through
// libmp3lame directly.  libsndfile's MP3 writer, which sets no stereo mode,
// let a left-only load (--channels=left) into the right channel, at about
// -19 dBFS RMS, where a mono plug needs silence; told the mode, LAME keeps
// that channel digital silence.  Each format builds when its
// library is there; without it the format's run ends with a message.
#include "sinks/encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/text.h"

#ifdef TONEBIN_HAVE_SNDFILE
#include <sndfile.h>
#endif
#ifdef TONEBIN_HAVE_LAME
#include <lame.h>
#endif

namespace {

// An encoder takes frames as 16-bit values, channels interleaved.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void encode(std::span<const short> samples, size_t frames) = 0;
  virtual std::vector<uint8_t> finish() = 0;
};

#ifdef TONEBIN_HAVE_SNDFILE

// A file in memory for libsndfile's virtual I/O: it grows as it is
// written and seeks anywhere, so the encoder can go back and finish its
// headers (FLAC's stream info) as it would in a file.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t at = 0;
  bool outOfMemory = false;
};

MemoryFile& fileOf(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(fileOf(user).bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  MemoryFile& f = fileOf(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = f.at;
  if (whence == SEEK_END) base = static_cast<sf_count_t>(f.bytes.size());
  if (base + offset < 0) return -1;
  f.at = base + offset;
  return f.at;
}

sf_count_t memoryRead(void* to, sf_count_t count, void* user) {
  MemoryFile& f = fileOf(user);
  auto size = static_cast<sf_count_t>(f.bytes.size());
  if (count <= 0 || f.at >= size) return 0;
  sf_count_t n = std::min(count, size - f.at);
  std::memcpy(to, f.bytes.data() + f.at, static_cast<size_t>(n));
  f.at += n;
  return n;
}

// A write past the end fills the gap with zeros, as a file would.
sf_count_t memoryWrite(const void* from, sf_count_t count, void* user) {
  MemoryFile& f = fileOf(user);
  if (count <= 0) return 0;
  auto end = static_cast<size_t>(f.at + count);
  try {
    if (end > f.bytes.size()) {
      if (end > f.bytes.capacity()) f.bytes.reserve(std::max(end, 2 * f.bytes.capacity()));
      f.bytes.resize(end);
    }
  } catch (const std::bad_alloc&) {
    // No exception may cross the library; the short write fails the encoder.
    f.outOfMemory = true;
    return 0;
  }
  std::memcpy(f.bytes.data() + f.at, from, static_cast<size_t>(count));
  f.at += count;
  return count;
}

sf_count_t memoryTell(void* user) { return fileOf(user).at; }

SF_VIRTUAL_IO memoryIo = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};

int flacFormat(const riff::PcmFormat& pcm) {
  return SF_FORMAT_FLAC | (pcm.bitsPerSample == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
}

// Lossless: 8-bit frames are stored as 8-bit FLAC (signed, s - 128), which
// libsndfile makes of the 16-bit value (s - 128) * 256 exactly.
class FlacBackend : public Backend {
 public:
  FlacBackend(const riff::PcmFormat& pcm, const std::string& title) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(pcm.sampleRate);
    info.channels = pcm.channels;
    info.format = flacFormat(pcm);
    sf_.reset(sf_open_virtual(&memoryIo, SFM_WRITE, &info, &file_));
    if (!sf_) fail(sformat("ERROR: the FLAC encoder cannot start: %s\n", sf_strerror(nullptr)));
    // The tags go out with the first frame, so they are set before it.
    // libsndfile adds its own name to the software tag.
    if (!title.empty()) setString(SF_STR_TITLE, title, "the title");
    setString(SF_STR_SOFTWARE, "Tonebin", "the software tag");
  }
  void encode(std::span<const short> samples, size_t frames) override {
    auto want = static_cast<sf_count_t>(frames);
    if (sf_writef_short(sf_.get(), samples.data(), want) != want)
      failed("writing", sf_strerror(sf_.get()));
  }
  std::vector<uint8_t> finish() override {
    if (int code = sf_close(sf_.release()); code != 0 || file_.outOfMemory)
      failed("finishing the file", sf_error_number(code));
    return std::move(file_.bytes);
  }

 private:
  [[noreturn]] void failed(const char* doing, const char* why) {
    fail(sformat("ERROR: the FLAC encoder failed %s: %s\n", doing,
                 file_.outOfMemory ? "out of memory" : why));
  }
  void setString(int type, const std::string& text, const char* what) {
    if (sf_set_string(sf_.get(), type, text.c_str()) != 0)
      fail(sformat("ERROR: the FLAC encoder does not take %s: %s\n", what, sf_strerror(sf_.get())));
  }

  struct Close {
    void operator()(SNDFILE* sf) const { sf_close(sf); }
  };
  // The file first: the handle, closed before it, may still write to it.
  MemoryFile file_;
  std::unique_ptr<SNDFILE, Close> sf_;
};

#endif  // TONEBIN_HAVE_SNDFILE

#ifdef TONEBIN_HAVE_LAME

// The constant bitrate of an MP3: 192 kbps, or 160 kbps (MPEG-2's highest)
// below 32 kHz.
int mp3Kbps(uint32_t sampleRate) { return sampleRate >= 32000 ? 192 : 160; }

// A constant-bitrate MP3: an ID3v2 tag with the title, then the frames,
// the first of them the info frame that LAME fills in once it has seen
// them all (the length, for players that seek).
class Mp3Backend : public Backend {
 public:
  Mp3Backend(const riff::PcmFormat& pcm, const std::string& title, Channels signal)
      : channels_(pcm.channels) {
    lame_.reset(lame_init());
    if (!lame_) fail("ERROR: the MP3 encoder cannot start: out of memory\n");
    auto rate = static_cast<int>(pcm.sampleRate);
    lame_set_in_samplerate(lame_.get(), rate);
    lame_set_out_samplerate(lame_.get(), rate);
    lame_set_num_channels(lame_.get(), pcm.channels);
    // Joint stereo puts two equal channels in the sum channel, which then
    // has the whole bitrate; plain stereo codes each channel on its own, so
    // a silent one stays silent (and takes next to none of the bitrate).
    MPEG_mode mode = signal == Channels::Left ? STEREO : JOINT_STEREO;
    lame_set_mode(lame_.get(), pcm.channels == 1 ? MONO : mode);
    lame_set_VBR(lame_.get(), vbr_off);
    lame_set_brate(lame_.get(), mp3Kbps(pcm.sampleRate));
    lame_set_bWriteVbrTag(lame_.get(), 1);
    id3tag_init(lame_.get());
    id3tag_v2_only(lame_.get());
    if (!title.empty()) id3tag_set_title(lame_.get(), title.c_str());
    lame_set_write_id3tag_automatic(lame_.get(), 0);
    // LAME would resample a rate MP3 does not have; the load must keep its.
    if (lame_init_params(lame_.get()) < 0 || lame_get_out_samplerate(lame_.get()) != rate)
      fail(sformat("ERROR: the MP3 encoder does not take %s at %d Hz and %d kbps\n",
                   pcm.channels == 1 ? "mono" : "stereo", rate, mp3Kbps(pcm.sampleRate)));
    size_t tagBytes = lame_get_id3v2_tag(lame_.get(), nullptr, 0);
    out_.resize(tagBytes);
    if (tagBytes > 0) lame_get_id3v2_tag(lame_.get(), out_.data(), tagBytes);
    infoFrameAt_ = out_.size();
  }

  void encode(std::span<const short> samples, size_t frames) override {
    // LAME takes at most an int of frames a call and asks for room for
    // 1.25 times the frames and 7200 bytes.
    constexpr size_t kChunk = 1 << 16;
    for (size_t done = 0; done < frames; done += kChunk) {
      size_t n = std::min(kChunk, frames - done);
      const short* from = samples.data() + done * static_cast<size_t>(channels_);
      size_t at = out_.size();
      out_.resize(at + n + n / 4 + 7200);
      int made;
      if (channels_ == 1)
        made = lame_encode_buffer(lame_.get(), from, nullptr, static_cast<int>(n), out_.data() + at,
                                  static_cast<int>(out_.size() - at));
      else
        made = lame_encode_buffer_interleaved(lame_.get(), const_cast<short*>(from),
                                              static_cast<int>(n), out_.data() + at,
                                              static_cast<int>(out_.size() - at));
      if (made < 0) failed("writing", made);
      out_.resize(at + static_cast<size_t>(made));
    }
  }

  std::vector<uint8_t> finish() override {
    size_t at = out_.size();
    out_.resize(at + 7200);
    int made = lame_encode_flush(lame_.get(), out_.data() + at, 7200);
    if (made < 0) failed("finishing the file", made);
    out_.resize(at + static_cast<size_t>(made));
    // The info frame, now that the frames are counted, in the place LAME
    // kept for it.
    std::vector<uint8_t> frame(lame_get_lametag_frame(lame_.get(), nullptr, 0));
    if (!frame.empty() &&
        lame_get_lametag_frame(lame_.get(), frame.data(), frame.size()) == frame.size() &&
        infoFrameAt_ + frame.size() <= out_.size())
      std::copy(frame.begin(), frame.end(), out_.begin() + static_cast<long>(infoFrameAt_));
    return std::move(out_);
  }

 private:
  [[noreturn]] static void failed(const char* doing, int code) {
    fail(sformat("ERROR: the MP3 encoder failed %s: %s\n", doing,
                 code == -2 ? "out of memory" : sformat("LAME error %d", code).c_str()));
  }

  struct Close {
    void operator()(lame_t lame) const { lame_close(lame); }
  };
  std::unique_ptr<lame_global_flags, Close> lame_;
  int channels_;
  std::vector<uint8_t> out_;
  size_t infoFrameAt_ = 0;
};

#endif  // TONEBIN_HAVE_LAME

std::unique_ptr<Backend> makeBackend(AudioFormat format,
                                     [[maybe_unused]] const riff::PcmFormat& pcm,
                                     [[maybe_unused]] const std::string& title,
                                     [[maybe_unused]] Channels channels) {
  switch (format) {
    case AudioFormat::Flac:
#ifdef TONEBIN_HAVE_SNDFILE
      return std::make_unique<FlacBackend>(pcm, title);
#else
      fail("ERROR: this build of tonebin cannot write FLAC (built without libsndfile)\n");
#endif
    case AudioFormat::Mp3:
#ifdef TONEBIN_HAVE_LAME
      return std::make_unique<Mp3Backend>(pcm, title, channels);
#else
      fail("ERROR: this build of tonebin cannot write MP3 (built without libmp3lame)\n");
#endif
    case AudioFormat::Wav:
      break;
  }
  fail("ERROR: WAV files are written without an encoder\n");
}

}  // namespace

struct EncodingSink::State {
  riff::PcmFormat pcm;
  std::unique_ptr<Backend> backend;
  // The bytes of a frame split across two writes.
  std::vector<uint8_t> partial;
  std::vector<short> samples;
  bool finished = false;

  void encode(std::span<const uint8_t> bytes) {
    size_t frames = bytes.size() / pcm.blockAlign();
    samples.resize(frames * pcm.channels);
    if (pcm.bitsPerSample == 8) {
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>((bytes[i] - 128) * 256);
    } else {
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<short>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    backend->encode(samples, frames);
  }
};

bool canEncode(AudioFormat format) {
  switch (format) {
    case AudioFormat::Wav:
      return true;
    case AudioFormat::Flac:
#ifdef TONEBIN_HAVE_SNDFILE
      for (riff::PcmFormat pcm : {riff::PcmFormat{1, 22050, 8}, riff::PcmFormat{2, 44100, 16}}) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(pcm.sampleRate);
        info.channels = pcm.channels;
        info.format = flacFormat(pcm);
        if (!sf_format_check(&info)) return false;
      }
      return true;
#else
      return false;
#endif
    case AudioFormat::Mp3:
#ifdef TONEBIN_HAVE_LAME
      return true;
#else
      return false;
#endif
  }
  return false;
}

EncodingSink::EncodingSink(AudioFormat format, const riff::PcmFormat& pcm, const std::string& title,
                           Channels channels)
    : state_(std::make_unique<State>()) {
  state_->pcm = pcm;
  state_->backend = makeBackend(format, pcm, title, channels);
}

EncodingSink::~EncodingSink() = default;

void EncodingSink::write(std::span<const uint8_t> frames) {
  State& s = *state_;
  if (s.finished) return;
  size_t frameBytes = s.pcm.blockAlign();
  if (!s.partial.empty()) {
    size_t take = std::min(frameBytes - s.partial.size(), frames.size());
    s.partial.insert(s.partial.end(), frames.begin(), frames.begin() + static_cast<long>(take));
    frames = frames.subspan(take);
    if (s.partial.size() < frameBytes) return;
    s.encode(s.partial);
    s.partial.clear();
  }
  size_t whole = frames.size() / frameBytes * frameBytes;
  if (whole > 0) s.encode(frames.first(whole));
  s.partial.assign(frames.begin() + static_cast<long>(whole), frames.end());
}

std::vector<uint8_t> EncodingSink::finish() {
  State& s = *state_;
  if (s.finished) return {};
  s.finished = true;
  return s.backend->finish();
}
