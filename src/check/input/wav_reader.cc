#include "check/input/wav_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "base/text.h"
#include "check/input/unusable.h"
#include "format/riff.h"

namespace {

// Recorders often write the extensible format, whose sub-format GUID
// begins with the plain format tag and ends with these bytes.
constexpr size_t kExtensibleFmtBytes = 40;
constexpr size_t kSubFormatOffset = 24;
constexpr std::array<uint8_t, 14> kSubFormatGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t kFmtKeepBytes = 64;
using riff::kChunkHeaderBytes;
constexpr size_t kFmtFieldBytes = riff::kFormatFieldBytes;

bool placeholder(uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; }

// A chunk's four-letter name, as printable as it is.
std::string chunkId(std::span<const uint8_t> b) {
  std::string id;
  for (size_t i = 0; i < 4; ++i)
    id += b[i] >= 0x20 && b[i] < 0x7F && b[i] != '"' ? static_cast<char>(b[i]) : '?';
  return id;
}

// True when the chunks from offset at run exactly to the end of the file
// (a chunk of odd size is followed by one pad byte).
bool chunksReachEnd(const ByteInput& in, uint64_t at) {
  std::array<uint8_t, kChunkHeaderBytes> h;
  while (at + kChunkHeaderBytes <= in.size()) {
    if (!in.readAt(at, h)) return false;
    uint64_t next = at + kChunkHeaderBytes + riff::le32(h, 4);
    if (next > in.size()) return false;
    at = next + (next % 2 == 1 && next < in.size() ? 1 : 0);
  }
  return at == in.size();
}

std::string layoutName(unsigned channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : sformat("%u-channel", channels);
}

// A sample of each width and kind as a float, full scale = 1.
float sample8(std::span<const uint8_t> b, size_t at) {
  return static_cast<float>(static_cast<int>(b[at]) - 128) / 128.0f;
}
float sample16(std::span<const uint8_t> b, size_t at) {
  return static_cast<float>(static_cast<int16_t>(riff::le16(b, at))) / 32768.0f;
}
float sample24(std::span<const uint8_t> b, size_t at) {
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(b[at]) << 8 |
                                   static_cast<uint32_t>(b[at + 1]) << 16 |
                                   static_cast<uint32_t>(b[at + 2]) << 24) >>
              8;
  return static_cast<float>(v) / 8388608.0f;
}
float sample32(std::span<const uint8_t> b, size_t at) {
  return static_cast<float>(static_cast<double>(static_cast<int32_t>(riff::le32(b, at))) /
                            2147483648.0);
}
float sampleFloat(std::span<const uint8_t> b, size_t at) {
  return heldSample(std::bit_cast<float>(riff::le32(b, at)));
}
float sampleDouble(std::span<const uint8_t> b, size_t at) {
  uint64_t bits =
      static_cast<uint64_t>(riff::le32(b, at)) | static_cast<uint64_t>(riff::le32(b, at + 4)) << 32;
  double d = std::bit_cast<double>(bits);
  if (!std::isfinite(d)) return 0.0f;
  return static_cast<float>(
      std::clamp(d, -static_cast<double>(kMaxMagnitude), static_cast<double>(kMaxMagnitude)));
}

// The frames converted by one kind of sample, chosen once for the block
// rather than for every sample.
// Mono and stereo, the common layouts, have their frame size fixed, so
// that the compiler can work on several frames at once.
template <size_t width, typename Decode>
void convertWith(std::span<const uint8_t> bytes, const WavFormat& f, SourceChannel channel,
                 std::span<float> out, SignalMeter& meter, Decode decode) {
  auto layout = [&](auto channels) {
    pickChannel(
        channel, channels, out,
        [&](size_t i, unsigned c) { return decode(bytes, i * (channels * width) + c * width); },
        meter);
  };
  if (f.channels == 1) return layout(std::integral_constant<unsigned, 1>());
  if constexpr (width == 2 && std::endian::native == std::endian::little) {
    // 16-bit stereo, what tonebin writes with -k2: a frame is one 32-bit
    // word, the left sample in its low half, whose halves four lanes split
    // at once.
    if (f.channels == 2)
      return pickChannel(
          channel, 2, out, [&](size_t i, unsigned c) { return decode(bytes, i * 4 + c * 2); },
          meter, [&](size_t i, Lanes& a, Lanes& b) {
            using Words = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
            Words w;
            std::memcpy(&w, bytes.data() + i * 4, sizeof w);
            const Lanes scale = lanesOf(1.0f / 32768.0f);
            a = __builtin_convertvector((w << 16) >> 16, Lanes) * scale;
            b = __builtin_convertvector(w >> 16, Lanes) * scale;
          });
  }
  if (f.channels == 2) return layout(std::integral_constant<unsigned, 2>());
  const unsigned channels = f.channels;
  pickChannel(
      channel, channels, out,
      [&](size_t i, unsigned c) { return decode(bytes, (i * channels + c) * width); }, meter);
}
// A container's sizes against what it holds: the same checks for a file,
// as it opens, and for a stream, once it has ended.
struct SizeCheck {
  uint32_t riffField = 0, dataField = 0;
  std::optional<uint64_t> riffFollows;  // the bytes after the RIFF header, when known
  bool dataFits = true;                 // the data size leads to the chunks that end the container
  uint64_t dataFollows = 0;             // the bytes after the data chunk's header, when it does not
  uint64_t dataBytes = 0;               // the bytes of samples read
  size_t frameBytes = 1;
  bool wholeFrames = true;  // whether the samples must be whole frames
};

struct SizeFaults {
  std::optional<std::string> riff;
  std::vector<std::string> rest;  // the data's
};

SizeFaults sizeFaults(const SizeCheck& c) {
  SizeFaults f;
  if (c.riffFollows && c.riffField != *c.riffFollows)
    f.riff = sformat("the RIFF size field says %u bytes, but %ju bytes follow it", c.riffField,
                     static_cast<uintmax_t>(*c.riffFollows));
  if (!c.dataFits)
    f.rest.push_back(sformat("the data size field says %u bytes, but %ju bytes follow it",
                             c.dataField, static_cast<uintmax_t>(c.dataFollows)));
  if (c.wholeFrames && c.dataBytes % c.frameBytes != 0)
    f.rest.push_back(sformat("the data holds %ju bytes, not a whole number of %zu-byte frames",
                             static_cast<uintmax_t>(c.dataBytes), c.frameBytes));
  return f;
}

class WavSource : public SampleSource {
 public:
  WavSource(ByteInput& in, WavLayout layout, SourceChannel channel)
      : in_(in), layout_(std::move(layout)), channel_(channel) {
    const WavFormat& f = layout_.format;
    sampleRate = f.sampleRate;
    channels = f.channels;
    meter.setChannels(channels);
    description = sformat("%u-bit %s%s WAV at %u Hz", f.bitsPerSample, f.isFloat ? "float " : "",
                          layoutName(f.channels).c_str(), f.sampleRate);
    problems = layout_.problems;
    streamedSizes = layout_.streamedSizes;
  }

  size_t read(std::span<float> out) override {
    const size_t frameBytes = layout_.format.frameBytes();
    size_t want = out.size() * frameBytes;
    if (!layout_.unbounded)
      want = static_cast<size_t>(std::min<uint64_t>(want, layout_.dataBytes - got_));
    if (want == 0) return 0;
    // Bytes of a frame split by the previous block's end come first.
    buffer_.resize(carry_.size() + want);
    std::copy(carry_.begin(), carry_.end(), buffer_.begin());
    size_t n = in_.read(std::span(buffer_).subspan(carry_.size(), want));
    got_ += n;
    if (n < want) ended_ = true;
    size_t have = carry_.size() + n;
    size_t frames = std::min(out.size(), have / frameBytes);
    convertFrames(std::span(buffer_).first(frames * frameBytes), layout_.format, channel_,
                  out.first(frames), meter);
    carry_.assign(buffer_.begin() + static_cast<long>(frames * frameBytes),
                  buffer_.begin() + static_cast<long>(have));
    if (frames == 0 && (ended_ || n == 0)) return 0;
    return frames;
  }

  std::vector<std::string> lateProblems() override {
    if (in_.seekable()) return {};
    // A stream: what its fields said is checked against what came.
    SizeCheck check;
    check.riffField = layout_.riffSizeField;
    check.dataField = layout_.dataSizeField;
    check.frameBytes = layout_.format.frameBytes();
    check.dataBytes = got_;
    check.wholeFrames = !layout_.unbounded || !carry_.empty();
    if (!layout_.unbounded && got_ < layout_.dataBytes) {
      check.dataFits = false;
      check.dataFollows = got_;
    } else if (!layout_.unbounded) {
      const Rest rest = chunksAfterData();
      const uint64_t follows = got_ + rest.bytes;
      check.dataFits = rest.fit;
      check.dataFollows = follows;
      if (!rest.fit) check.dataBytes = follows;
      if (!layout_.streamedSizes) check.riffFollows = layout_.dataStart + follows - 8;
    }
    SizeFaults faults = sizeFaults(check);
    if (faults.riff) faults.rest.insert(faults.rest.begin(), *faults.riff);
    return faults.rest;
  }

 private:
  // The chunks after the samples, to the end of the stream.
  struct Rest {
    uint64_t bytes = 0;
    bool fit = true;  // they end where the stream does
  };
  Rest chunksAfterData() {
    uint64_t rest = 0;
    std::array<uint8_t, kChunkHeaderBytes> h;
    if (layout_.dataBytes % 2 == 1) {
      std::array<uint8_t, 1> pad;
      rest += in_.read(pad);
    }
    while (true) {
      size_t n = in_.read(h);
      rest += n;
      if (n == 0) return {rest, true};
      if (n < h.size()) return {rest, false};
      uint32_t size = riff::le32(h, 4);
      uint64_t before = in_.position();
      bool whole = in_.skip(size + uint64_t{size % 2});
      rest += in_.position() - before;
      // The last chunk may do without its pad byte.
      if (!whole) return {rest, in_.position() - before == size};
    }
  }

  ByteInput& in_;
  WavLayout layout_;
  SourceChannel channel_;
  uint64_t got_ = 0;
  bool ended_ = false;
  std::vector<uint8_t> buffer_, carry_;
};

struct ChunkHeader {
  std::array<uint8_t, kChunkHeaderBytes> bytes;
  uint64_t at;  // offset of the header
  uint32_t size() const { return riff::le32(bytes, 4); }
  uint64_t body() const { return at + kChunkHeaderBytes; }
  bool is(std::string_view id) const { return riff::idAt(bytes, 0, id); }
};

}  // namespace

void convertFrames(std::span<const uint8_t> bytes, const WavFormat& f, SourceChannel channel,
                   std::span<float> out, SignalMeter& meter) {
  out = out.first(std::min(out.size(), bytes.size() / f.frameBytes()));
  using Bytes = std::span<const uint8_t>;
  switch (f.bitsPerSample) {
    case 8:
      return convertWith<1>(bytes, f, channel, out, meter,
                            [](Bytes b, size_t at) { return sample8(b, at); });
    case 16:
      return convertWith<2>(bytes, f, channel, out, meter,
                            [](Bytes b, size_t at) { return sample16(b, at); });
    case 24:
      return convertWith<3>(bytes, f, channel, out, meter,
                            [](Bytes b, size_t at) { return sample24(b, at); });
    case 32:
      if (f.isFloat)
        return convertWith<4>(bytes, f, channel, out, meter,
                              [](Bytes b, size_t at) { return sampleFloat(b, at); });
      return convertWith<4>(bytes, f, channel, out, meter,
                            [](Bytes b, size_t at) { return sample32(b, at); });
    default:  // 64-bit float
      return convertWith<8>(bytes, f, channel, out, meter,
                            [](Bytes b, size_t at) { return sampleDouble(b, at); });
  }
}

namespace {

// What the walk over the chunks found, up to the point it stopped.
struct FoundChunks {
  std::optional<ChunkHeader> data;
  std::vector<uint8_t> fmt;  // the first bytes of the "fmt " chunk's body
  std::optional<uint32_t> fmtSize;
  std::string overrun;  // the chunk that ran past the end of the file, if one did
};

std::string overrunNote(const ChunkHeader& c) {
  return sformat(" (its \"%s\" chunk of %u bytes runs past the end of the file)",
                 chunkId(c.bytes).c_str(), c.size());
}

// Other chunks (LIST and the like) are passed over; in a file a "fmt "
// chunk may come after the data as long as the data's size leads to it.
FoundChunks findChunks(ByteInput& in, bool stream) {
  FoundChunks found;
  while (true) {
    ChunkHeader c{{}, in.position()};
    if (in.read(c.bytes) < c.bytes.size()) break;
    uint64_t next = c.body() + c.size();
    const bool past = in.seekable() && next > in.size();
    if (!found.fmtSize && c.is(riff::kFormatId)) {
      found.fmtSize = c.size();
      found.fmt.resize(std::min<size_t>(c.size(), kFmtKeepBytes));
      found.fmt.resize(in.read(found.fmt));
      if (found.data) break;
      uint64_t rest = c.size() - found.fmt.size() + (c.size() % 2);
      if (past || !in.skip(rest)) {
        found.overrun = overrunNote(c);
        break;
      }
      continue;
    }
    if (!found.data && c.is(riff::kDataId)) {
      found.data = c;
      if (found.fmtSize) break;
      // The format comes later: a file can go and look for it.
      if (stream || placeholder(c.size()) || past) break;
      in.seek(next + next % 2);
      continue;
    }
    if (past || !in.skip(c.size() + c.size() % 2)) {
      found.overrun = overrunNote(c);
      break;
    }
  }
  return found;
}

// Why the chunks found cannot be read, or nothing when they can.
std::string missingChunk(const FoundChunks& found, bool stream) {
  if (!found.fmtSize || *found.fmtSize < kFmtFieldBytes || found.fmt.size() < kFmtFieldBytes) {
    std::string why = "it has no complete \"fmt \" chunk";
    if (found.data && stream && !found.fmtSize) why += " before its samples, as a stream needs";
    return why;
  }
  if (!found.data) return "it has no \"data\" chunk" + found.overrun;
  return "";
}

// The fields of a "fmt " chunk that are checked against the others
// rather than kept.
struct FrameFields {
  uint32_t byteRate;
  uint16_t blockAlign;
};

FrameFields readFormatFields(std::span<const uint8_t> fmt, WavFormat& f) {
  f.formatTag = riff::le16(fmt, 0);
  f.channels = riff::le16(fmt, 2);
  f.sampleRate = riff::le32(fmt, 4);
  FrameFields fields{riff::le32(fmt, 8), riff::le16(fmt, 12)};
  f.bitsPerSample = riff::le16(fmt, 14);
  return fields;
}

// The encoding the samples are in: the format tag, or for the extensible
// format the tag its sub-format names (0 when that is no known GUID).
std::optional<uint16_t> sampleEncoding(std::span<const uint8_t> fmt, const WavFormat& f) {
  if (f.formatTag != riff::kFormatExtensible) return f.formatTag;
  if (fmt.size() < kExtensibleFmtBytes) return std::nullopt;
  std::span<const uint8_t> guid = fmt.subspan(kSubFormatOffset, 16);
  uint16_t subFormat = riff::le16(guid, 0);
  if (std::equal(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(), guid.begin() + 2))
    return subFormat;
  return 0;
}

// Why samples of this width, channel count and rate cannot be read, or
// nothing when they can.
std::string sampleShapeProblem(const WavFormat& f) {
  bool widthOk = f.isFloat ? f.bitsPerSample == 32 || f.bitsPerSample == 64
                           : f.bitsPerSample == 8 || f.bitsPerSample == 16 ||
                                 f.bitsPerSample == 24 || f.bitsPerSample == 32;
  if (!widthOk)
    return sformat(
        "its samples are %u-bit %s; integer samples of 8, 16, 24 or 32 bits and float samples "
        "of 32 or 64 bits can be read",
        f.bitsPerSample, f.isFloat ? "float" : "integers");
  if (f.channels == 0 || f.channels > kMaxChannels)
    return sformat("its \"fmt \" chunk says %u channels; 1 to %u can be read", f.channels,
                   kMaxChannels);
  if (f.sampleRate == 0) return "its sample rate field is 0";
  return "";
}

void checkFrameFields(const FrameFields& fields, WavLayout& l) {
  const WavFormat& f = l.format;
  const size_t frameBytes = f.frameBytes();
  if (fields.blockAlign != frameBytes)
    l.problems.push_back(
        sformat("the block align field says %u bytes, but %u-bit samples in %u "
                "channels take %zu",
                fields.blockAlign, f.bitsPerSample, f.channels, frameBytes));
  if (fields.byteRate != static_cast<uint64_t>(f.sampleRate) * frameBytes)
    l.problems.push_back(sformat(
        "the byte rate field says %u, but %u Hz with %zu-byte frames is %ju", fields.byteRate,
        f.sampleRate, frameBytes, static_cast<uintmax_t>(f.sampleRate) * frameBytes));
}

// A stream's sizes can only be taken at their word here; what came is
// checked against them once it has all come.
void boundStreamData(const ChunkHeader& data, WavLayout& l) {
  if (placeholder(l.riffSizeField) || placeholder(data.size())) l.streamedSizes = true;
  if (placeholder(data.size()))
    l.unbounded = true;
  else
    l.dataBytes = data.size();
}

// A file's sizes are checked against its length, and the data held to
// what the file has.
void boundFileData(ByteInput& in, const ChunkHeader& data, WavLayout& l) {
  in.seek(data.body());
  SizeCheck check{l.riffSizeField, data.size(), in.size() - 8};
  check.dataFollows = in.size() - data.body();
  const uint64_t dataEnd = data.body() + data.size();
  check.dataFits = data.size() <= check.dataFollows &&
                   chunksReachEnd(in, dataEnd + (dataEnd % 2 == 1 && dataEnd < in.size()));
  l.dataBytes = check.dataFits ? data.size() : check.dataFollows;
  check.dataBytes = l.dataBytes;
  check.frameBytes = l.format.frameBytes();
  SizeFaults faults = sizeFaults(check);
  if (faults.riff) l.problems.insert(l.problems.begin(), *faults.riff);
  l.problems.insert(l.problems.end(), faults.rest.begin(), faults.rest.end());
}

}  // namespace

WavLayout readWavLayout(ByteInput& in, std::span<const uint8_t, 12> head) {
  WavLayout l;
  l.riffSizeField = riff::le32(head, 4);
  const bool stream = !in.seekable();

  FoundChunks found = findChunks(in, stream);
  l.unusable = missingChunk(found, stream);
  if (!l.unusable.empty()) return l;

  WavFormat& f = l.format;
  FrameFields fields = readFormatFields(found.fmt, f);
  std::optional<uint16_t> encoding = sampleEncoding(found.fmt, f);
  if (!encoding) {
    l.unusable = "its extensible \"fmt \" chunk is too short to name its sub-format";
    return l;
  }
  if (*encoding != riff::kFormatPcm && *encoding != riff::kFormatFloat) {
    if (!stream) {
      l.otherEncoding = true;
      return l;
    }
    l.unusable = sformat(
        "its samples are neither integer PCM nor float (format tag %u), which standard input "
        "cannot carry: give the file's name",
        f.formatTag);
    return l;
  }
  f.isFloat = *encoding == riff::kFormatFloat;
  l.unusable = sampleShapeProblem(f);
  if (!l.unusable.empty()) return l;

  checkFrameFields(fields, l);
  l.dataSizeField = found.data->size();
  l.dataStart = found.data->body();
  if (stream)
    boundStreamData(*found.data, l);
  else
    boundFileData(in, *found.data, l);
  return l;
}

std::unique_ptr<SampleSource> wavSource(ByteInput& input, WavLayout layout, SourceChannel channel) {
  return std::make_unique<WavSource>(input, std::move(layout), channel);
}
