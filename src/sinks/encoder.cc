// FLAC goes through libsndfile, over the output seen as a file; MP3 goes
// through libmp3lame directly.  libsndfile's MP3 writer, which sets no
// stereo mode, let a left-only load (--channels=left) into the right
// channel, at about -19 dBFS RMS, where a mono plug needs silence; told the
// mode, LAME keeps that channel digital silence.  Both libraries are
// loaded when a run first asks for their format.
#include "sinks/encoder.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "io/library.h"

#ifdef TONEBIN_HAVE_SNDFILE
#include "sinks/sndfile_api.h"
#endif
#ifdef TONEBIN_HAVE_LAME
#include "sinks/lame_api.h"
#endif

namespace {

// An encoder takes frames as 16-bit values, channels interleaved.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void encode(std::span<const short> samples, size_t frames) = 0;
  virtual void finish() = 0;
};

#ifdef TONEBIN_HAVE_SNDFILE

// The output as libsndfile's virtual file: written in order, and sought
// back to finish the stream info at its start.  Where the output cannot be
// written over (a pipe), bytes written again are dropped: the stream info
// stays as first written, which says "length and checksum unknown".  No
// exception may cross the library: one from the output is kept and thrown
// once the library's call has returned.
struct FlacOutput {
  ByteSink& out;
  bool rewritable;
  sf_count_t at = 0;
  sf_count_t end = 0;
  std::optional<RunEnd> error;

  sf_count_t write(const uint8_t* from, sf_count_t count) {
    if (count <= 0 || error) return 0;
    try {
      std::span<const uint8_t> bytes(from, static_cast<size_t>(count));
      size_t again = static_cast<size_t>(std::clamp<sf_count_t>(end - at, 0, count));
      if (again > 0 && rewritable) out.rewrite(static_cast<uint64_t>(at), bytes.first(again));
      if (again < bytes.size()) out.write(bytes.subspan(again));
    } catch (const RunEnd& e) {
      error = e;
      return 0;
    } catch (const std::bad_alloc&) {
      error = RunEnd{1, "ERROR: out of memory\n"};
      return 0;
    }
    at += count;
    end = std::max(end, at);
    return count;
  }
  void rethrow() {
    if (error) throw *error;
  }
};

FlacOutput& outputOf(void* user) { return *static_cast<FlacOutput*>(user); }

sf_count_t outputLength(void* user) { return outputOf(user).end; }

// Anywhere up to the end; a file's gap past it never arises here.
sf_count_t outputSeek(sf_count_t offset, int whence, void* user) {
  FlacOutput& f = outputOf(user);
  sf_count_t base = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.end : 0;
  if (base + offset < 0 || base + offset > f.end) return -1;
  f.at = base + offset;
  return f.at;
}

// Nothing written is read back while writing.
sf_count_t outputRead(void*, sf_count_t, void*) { return 0; }

sf_count_t outputWrite(const void* from, sf_count_t count, void* user) {
  return outputOf(user).write(static_cast<const uint8_t*>(from), count);
}

sf_count_t outputTell(void* user) { return outputOf(user).at; }

SF_VIRTUAL_IO outputIo = {outputLength, outputSeek, outputRead, outputWrite, outputTell};

int flacFormat(const riff::PcmFormat& pcm) {
  return SF_FORMAT_FLAC | (pcm.bitsPerSample == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
}

// Lossless: 8-bit frames are stored as 8-bit FLAC (signed, s - 128), which
// libsndfile makes of the 16-bit value (s - 128) * 256 exactly.
class FlacBackend : public Backend {
 public:
  FlacBackend(const SndfileApi& sf, const riff::PcmFormat& pcm, const std::string& title,
              ByteSink& out)
      : api_(sf), file_{out, out.canRewrite(), 0, 0, std::nullopt}, sf_(nullptr, Close{sf}) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(pcm.sampleRate);
    info.channels = pcm.channels;
    info.format = flacFormat(pcm);
    sf_.reset(api_.open_virtual(&outputIo, SFM_WRITE, &info, &file_));
    file_.rethrow();
    if (!sf_) fail(sformat("ERROR: the FLAC encoder cannot start: %s\n", api_.strerror(nullptr)));
    // The tags go out with the first frame, so they are set before it.
    // libsndfile adds its own name to the software tag.
    if (!title.empty()) setString(SF_STR_TITLE, title, "the title");
    setString(SF_STR_SOFTWARE, "Tonebin", "the software tag");
  }
  void encode(std::span<const short> samples, size_t frames) override {
    auto want = static_cast<sf_count_t>(frames);
    sf_count_t wrote = api_.writef_short(sf_.get(), samples.data(), want);
    file_.rethrow();
    if (wrote != want) failed("writing", api_.strerror(sf_.get()));
  }
  void finish() override {
    int code = api_.close(sf_.release());
    file_.rethrow();
    if (code != 0) failed("finishing the file", api_.error_number(code));
  }

 private:
  [[noreturn]] static void failed(const char* doing, const char* why) {
    fail(sformat("ERROR: the FLAC encoder failed %s: %s\n", doing, why));
  }
  void setString(int type, const std::string& text, const char* what) {
    if (api_.set_string(sf_.get(), type, text.c_str()) != 0)
      fail(sformat("ERROR: the FLAC encoder does not take %s: %s\n", what,
                   api_.strerror(sf_.get())));
  }

  struct Close {
    const SndfileApi& api;
    void operator()(SNDFILE* sf) const { api.close(sf); }
  };
  const SndfileApi& api_;
  // The output first: the handle, closed before it, may still write to it.
  FlacOutput file_;
  std::unique_ptr<SNDFILE, Close> sf_;
};

bool sndfileWritesFlac(const SndfileApi& sf) {
  for (riff::PcmFormat pcm : {riff::PcmFormat{1, 22050, 8}, riff::PcmFormat{2, 44100, 16}}) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(pcm.sampleRate);
    info.channels = pcm.channels;
    info.format = flacFormat(pcm);
    if (!sf.format_check(&info)) return false;
  }
  return true;
}

#endif  // TONEBIN_HAVE_SNDFILE

#ifdef TONEBIN_HAVE_LAME

// UTF-8 text as LAME takes a tag's text in UTF-16: a byte-order mark
// first, a zero last.  A byte that begins no character of UTF-8 stands for
// itself (as Latin-1 would have it).
std::vector<unsigned short> tagText(const std::string& utf8) {
  std::vector<unsigned short> text = {0xFEFF};
  for (size_t i = 0; i < utf8.size();) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
    unsigned char c = byte(i);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool whole = length > 0 && i + length <= utf8.size();
    for (size_t k = 1; whole && k < length; ++k) whole = (byte(i + k) >> 6) == 2;
    if (!whole) {
      text.push_back(c);
      ++i;
      continue;
    }
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (byte(i + k) & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      text.push_back(static_cast<unsigned short>(0xD800 | code >> 10));
      text.push_back(static_cast<unsigned short>(0xDC00 | (code & 0x3FF)));
    } else {
      text.push_back(static_cast<unsigned short>(code));
    }
    i += length;
  }
  text.push_back(0);
  return text;
}

// LAME takes at most an int of frames a call and asks for room for 1.25
// times the frames and 7200 bytes.
constexpr size_t kMp3ChunkFrames = 1 << 16;
constexpr size_t kMp3ChunkBytes = kMp3ChunkFrames + kMp3ChunkFrames / 4 + 7200;

// A constant-bitrate MP3: an ID3v2 tag with the title, then the frames; in
// a file the first of them is the info frame that LAME fills in once it has
// seen them all (the length, for players that seek, and the encoder's delay
// and padding, which decoders trim).
class Mp3Backend : public Backend {
 public:
  Mp3Backend(const LameApi& lame, const riff::PcmFormat& pcm, const std::string& title,
             Channels signal, ByteSink& out)
      : api_(lame), lame_(lame.init(), Close{lame}), channels_(pcm.channels), out_(out) {
    if (!lame_) fail("ERROR: the MP3 encoder cannot start: out of memory\n");
    lame_global_flags* l = lame_.get();
    auto rate = static_cast<int>(pcm.sampleRate);
    api_.set_in_samplerate(l, rate);
    api_.set_out_samplerate(l, rate);
    api_.set_num_channels(l, pcm.channels);
    // Joint stereo puts two equal channels in the sum channel, which then
    // has the whole bitrate; plain stereo codes each channel on its own, so
    // a silent one stays silent (and takes next to none of the bitrate).
    MPEG_mode mode = signal == Channels::Left ? STEREO : JOINT_STEREO;
    api_.set_mode(l, pcm.channels == 1 ? MONO : mode);
    api_.set_VBR(l, vbr_off);
    api_.set_brate(l, mp3Kbps(pcm.sampleRate));
    api_.set_bWriteVbrTag(l, out.canRewrite() ? 1 : 0);
    api_.id3_init(l);
    api_.id3_v2_only(l);
    // In UTF-16: the title holds names of any language and the dash of a
    // part's "load 1 of 3".
    if (!title.empty()) api_.id3_set_textinfo_utf16(l, "TIT2", tagText(title).data());
    api_.set_write_id3tag_automatic(l, 0);
    // LAME would resample a rate MP3 does not have; the load must keep its.
    if (api_.init_params(l) < 0 || api_.get_out_samplerate(l) != rate)
      fail(sformat("ERROR: the MP3 encoder does not take %s at %d Hz and %d kbps\n",
                   pcm.channels == 1 ? "mono" : "stereo", rate, mp3Kbps(pcm.sampleRate)));
    writeTag();
  }

  void encode(std::span<const short> samples, size_t frames) override {
    for (size_t done = 0; done < frames; done += kMp3ChunkFrames) {
      size_t n = std::min(kMp3ChunkFrames, frames - done);
      const short* from = samples.data() + done * static_cast<size_t>(channels_);
      chunk_.resize(kMp3ChunkBytes);
      int made;
      if (channels_ == 1)
        made = api_.encode_buffer(lame_.get(), from, nullptr, static_cast<int>(n), chunk_.data(),
                                  static_cast<int>(chunk_.size()));
      else
        made = api_.encode_buffer_interleaved(lame_.get(), const_cast<short*>(from),
                                              static_cast<int>(n), chunk_.data(),
                                              static_cast<int>(chunk_.size()));
      if (made < 0) failed("writing", made);
      put(static_cast<size_t>(made));
    }
  }

  void finish() override {
    chunk_.resize(7200);
    int made = api_.encode_flush(lame_.get(), chunk_.data(), 7200);
    if (made < 0) failed("finishing the file", made);
    put(static_cast<size_t>(made));
    if (!out_.canRewrite()) return;
    // The info frame, now that the frames are counted, in the place LAME
    // kept for it.
    std::vector<uint8_t> frame(api_.get_lametag_frame(lame_.get(), nullptr, 0));
    if (!frame.empty() &&
        api_.get_lametag_frame(lame_.get(), frame.data(), frame.size()) == frame.size() &&
        infoFrameAt_ + frame.size() <= written_)
      out_.rewrite(infoFrameAt_, frame);
  }

 private:
  void writeTag() {
    chunk_.resize(api_.get_id3v2_tag(lame_.get(), nullptr, 0));
    if (!chunk_.empty()) api_.get_id3v2_tag(lame_.get(), chunk_.data(), chunk_.size());
    put(chunk_.size());
    infoFrameAt_ = written_;
  }
  void put(size_t bytes) {
    out_.write(std::span<const uint8_t>(chunk_).first(bytes));
    written_ += bytes;
  }
  [[noreturn]] static void failed(const char* doing, int code) {
    fail(sformat("ERROR: the MP3 encoder failed %s: %s\n", doing,
                 code == -2 ? "out of memory" : sformat("LAME error %d", code).c_str()));
  }

  struct Close {
    const LameApi& api;
    void operator()(lame_t lame) const { api.close(lame); }
  };
  const LameApi& api_;
  std::unique_ptr<lame_global_flags, Close> lame_;
  int channels_;
  ByteSink& out_;
  std::vector<uint8_t> chunk_;
  uint64_t written_ = 0;
  uint64_t infoFrameAt_ = 0;
};

#endif  // TONEBIN_HAVE_LAME

// What the run says when the format's library cannot be loaded; none when
// it can.
std::optional<std::string> missingEncoder(AudioFormat format) {
  switch (format) {
    case AudioFormat::Flac:
#ifdef TONEBIN_HAVE_SNDFILE
      if (sndfileApi()) return std::nullopt;
      return "ERROR: " + libraryNeeded("--format=flac", kSndfileLibrary) + "\n";
#else
      return featureNotBuilt("--format=flac", "cannot write FLAC: it was built without libsndfile's "
                                                "headers (Debian package libsndfile1-dev)");
#endif
    case AudioFormat::Mp3:
#ifdef TONEBIN_HAVE_LAME
      if (lameApi()) return std::nullopt;
      return "ERROR: " + libraryNeeded("--format=mp3", kLameLibrary) + "\n";
#else
      return featureNotBuilt("--format=mp3", "cannot write MP3: it was built without libmp3lame's "
                                               "headers (Debian package libmp3lame-dev)");
#endif
    case AudioFormat::Wav:
      break;
  }
  return std::nullopt;
}

std::unique_ptr<Backend> makeBackend(AudioFormat format,
                                     [[maybe_unused]] const riff::PcmFormat& pcm,
                                     [[maybe_unused]] const std::string& title,
                                     [[maybe_unused]] Channels channels,
                                     [[maybe_unused]] ByteSink& out) {
  requireEncoder(format);
  switch (format) {
    case AudioFormat::Flac:
#ifdef TONEBIN_HAVE_SNDFILE
      return std::make_unique<FlacBackend>(*sndfileApi(), pcm, title, out);
#else
      break;
#endif
    case AudioFormat::Mp3:
#ifdef TONEBIN_HAVE_LAME
      return std::make_unique<Mp3Backend>(*lameApi(), pcm, title, channels, out);
#else
      break;
#endif
    case AudioFormat::Wav:
      break;
  }
  fail("ERROR: WAV files are written without an encoder\n");
}

}  // namespace

// MP3 takes the samples at half their level (-6 dB): its decoded square
// waves overshoot, by 3.8 dB at full volume, so the loudest load (-v10)
// decodes to about -3 dBFS, within the -1 dBFS every decoder plays
// unclipped.  FLAC, being lossless, takes them as they are.
constexpr int kMp3LevelDivisor = 2;

struct EncodingSink::State {
  riff::PcmFormat pcm;
  int divisor = 1;  // the samples' level is divided by it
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
        samples[i] = static_cast<short>((bytes[i] - 128) * 256 / divisor);
    } else {
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(
            static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)) /
            divisor);
    }
    backend->encode(samples, frames);
  }
};

bool canEncode(AudioFormat format) {
  if (missingEncoder(format)) return false;
#ifdef TONEBIN_HAVE_SNDFILE
  if (format == AudioFormat::Flac) return sndfileWritesFlac(*sndfileApi());
#endif
  return true;
}

void requireEncoder(AudioFormat format) {
  if (std::optional<std::string> message = missingEncoder(format)) fail(*message);
}

EncodingSink::EncodingSink(AudioFormat format, const riff::PcmFormat& pcm, const std::string& title,
                           ByteSink& out, Channels channels)
    : state_(std::make_unique<State>()) {
  state_->pcm = pcm;
  state_->divisor = format == AudioFormat::Mp3 ? kMp3LevelDivisor : 1;
  state_->backend = makeBackend(format, pcm, title, channels, out);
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

void EncodingSink::finish() {
  State& s = *state_;
  if (s.finished) return;
  s.finished = true;
  s.backend->finish();
}
