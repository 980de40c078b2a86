/*
 * Turns the bytes of a WAV file into mono float samples, noting header fields that disagree with
 * the bytes. The reader walks the chunks until it has a "fmt " and a "data" chunk, takes the
 * sample layout from the first, then decides how many bytes of the second are samples. A
 * contradiction it can work around is added to problems and reading goes on; one it cannot sets
 * unusable and returns at once, before a sample is stored. The byte helpers other than idAt leave
 * bounds to their callers, so each size check has to come before the reads it covers.
 */
#include "check/wav_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "report/format.h"

namespace {

constexpr uint16_t kPcmFormatTag = 1;
// Recorders often write PCM as the extensible format, whose sub-format
// GUID begins with the plain format tag and ends with these bytes.
constexpr uint16_t kExtensibleFormatTag = 0xFFFE;
constexpr size_t kExtensibleFmtBytes = 40;
// The 16 basic bytes, a 2-byte extension size and 6 bytes of extension come first; the 16-byte
// GUID then ends at 40.
constexpr size_t kSubFormatOffset = 24;
constexpr std::array<uint8_t, 14> kSubFormatGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFmtFieldBytes = 16;

uint16_t get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t get32(std::span<const uint8_t> b, size_t at) {
  // The top byte is widened before its shift: as a plain int, 0x80 or more shifted by 24 would
  // land in the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

bool idAt(std::span<const uint8_t> b, size_t at, std::string_view id) {
  if (at + id.size() > b.size()) return false;
  for (size_t i = 0; i < id.size(); ++i)
    if (b[at + i] != static_cast<uint8_t>(id[i])) return false;
  return true;
}

// A chunk's four-letter name, as printable as it is.
std::string chunkId(std::span<const uint8_t> b, size_t at) {
  std::string id;
  // A quote is replaced too, since the caller's message puts the name between quotes.
  for (size_t i = at; i < at + 4; ++i) id += b[i] >= 0x20 && b[i] < 0x7F && b[i] != '"' ? static_cast<char>(b[i]) : '?';
  return id;
}

struct Chunk {
  size_t body;  // offset of the chunk's contents
  // As the file declares it, possibly more than the bytes that are there.
  uint32_t size;
};

// True when the chunks from offset at run exactly to the end of the file
// (a chunk of odd size is followed by one pad byte).
bool chunksReachEnd(std::span<const uint8_t> file, size_t at) {
  while (at + kChunkHeaderBytes <= file.size()) {
    size_t next = at + kChunkHeaderBytes + get32(file, at + 4);
    if (next > file.size()) return false;
    // A missing pad byte after the very last chunk is tolerated.
    at = next + (next % 2 == 1 && next < file.size() ? 1 : 0);
  }
  // One to seven bytes left over, too few for a chunk header, also make this false.
  return at == file.size();
}

}  // namespace

// When unusable is set, channels, sampleRate and bitsPerSample may already be filled in, but
// samples is empty.
WavAudio readWav(std::span<const uint8_t> file) {
  WavAudio a;
  if (file.size() < 12 || !idAt(file, 0, "RIFF") || !idAt(file, 8, "WAVE")) {
    a.unusable = "it is not a WAV file: it does not begin with a RIFF/WAVE header "
                 "(for a raw load stream use --raw)";
    return a;
  }
  uint32_t riffSize = get32(file, 4);
  // A mismatch is only reported: the walk below is bounded by the real file size. The subtraction
  // cannot wrap, as at least 12 bytes are there.
  if (riffSize != file.size() - 8)
    a.problems.push_back(sformat("the RIFF size field says %u bytes, but %zu bytes follow it",
                                 riffSize, file.size() - 8));

  std::optional<Chunk> fmt, data;
  std::string overrun;  // the chunk that ran past the end of the file, if one did
  size_t at = 12;
  // Other chunks (LIST and the like) are passed over, and a "fmt " chunk
  // may come after the data as long as the data's size leads to it.
  while (!(fmt && data) && at + kChunkHeaderBytes <= file.size()) {
    Chunk c{at + kChunkHeaderBytes, get32(file, at + 4)};
    // The first chunk of each name counts; later duplicates are passed over.
    if (!fmt && idAt(file, at, "fmt ")) fmt = c;
    if (!data && idAt(file, at, "data")) data = c;
    // Leaves before the size check, so a data chunk that overruns the file is still accepted once
    // "fmt " is known.
    if (fmt && data) break;
    size_t next = c.body + c.size;
    if (next > file.size()) {
      overrun = sformat(" (its \"%s\" chunk of %u bytes runs past the end of the file)",
                        chunkId(file, at).c_str(), c.size);
      break;
    }
    at = next + next % 2;
  }
  if (!fmt || fmt->size < kFmtFieldBytes || fmt->body + kFmtFieldBytes > file.size()) {
    a.unusable = "it has no complete \"fmt \" chunk";
    return a;
  }
  if (!data) {
    a.unusable = "it has no \"data\" chunk" + overrun;
    return a;
  }

  uint16_t formatTag = get16(file, fmt->body);
  a.channels = get16(file, fmt->body + 2);
  a.sampleRate = get32(file, fmt->body + 4);
  uint32_t byteRate = get32(file, fmt->body + 8);
  uint16_t blockAlign = get16(file, fmt->body + 12);
  a.bitsPerSample = get16(file, fmt->body + 14);
  // A chunk too short for the GUID keeps the extensible tag and is refused by the plain tag check
  // below.
  if (formatTag == kExtensibleFormatTag && fmt->size >= kExtensibleFmtBytes &&
      fmt->body + kExtensibleFmtBytes <= file.size()) {
    size_t guid = fmt->body + kSubFormatOffset;
    uint16_t subFormat = get16(file, guid);
    if (subFormat != kPcmFormatTag ||
        !std::equal(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(), file.begin() + static_cast<long>(guid + 2))) {
      a.unusable = sformat("its samples are not integer PCM (format tag %u, sub-format %u)", formatTag, subFormat);
      return a;
    }
    formatTag = kPcmFormatTag;
  }
  if (formatTag != kPcmFormatTag) {
    a.unusable = sformat("its samples are not integer PCM (format tag %u)", formatTag);
    return a;
  }
  if ((a.bitsPerSample != 8 && a.bitsPerSample != 16) || (a.channels != 1 && a.channels != 2)) {
    std::string layout = a.channels == 1   ? "mono"
                         : a.channels == 2 ? "stereo"
                                           : sformat("in %u channels", a.channels);
    a.unusable = sformat("its samples are %u-bit %s; only 8-bit or 16-bit PCM, mono or stereo, can be read",
                         a.bitsPerSample, layout.c_str());
    return a;
  }
  if (a.sampleRate == 0) {
    a.unusable = "its sample rate field is 0";
    return a;
  }

  // Computed from channels and sample width, not taken from the block align field: 16-bit stereo
  // gives 2 * 2 = 4.
  size_t frameBytes = static_cast<size_t>(a.channels) * (a.bitsPerSample / 8);
  if (blockAlign != frameBytes)
    a.problems.push_back(sformat("the block align field says %u bytes, but %u-bit samples in %u "
                                 "channels take %zu",
                                 blockAlign, a.bitsPerSample, a.channels, frameBytes));
  if (byteRate != a.sampleRate * frameBytes)
    a.problems.push_back(sformat("the byte rate field says %u, but %u Hz with %zu-byte frames is %zu",
                                 byteRate, a.sampleRate, frameBytes, a.sampleRate * frameBytes));

  size_t follow = file.size() - data->body;
  size_t dataBytes = data->size;
  size_t dataEnd = data->body + data->size;
  // The size field is believed only if it fits and the chunks after it end exactly at the end of
  // the file. Otherwise everything after the data header is taken as samples: a field of 4000 with
  // 1000 bytes following gives 1000.
  if (dataBytes > follow || !chunksReachEnd(file, dataEnd + (dataEnd % 2 == 1 && dataEnd < file.size()))) {
    a.problems.push_back(
        sformat("the data size field says %u bytes, but %zu bytes follow it", data->size, follow));
    dataBytes = follow;
  }
  if (dataBytes % frameBytes != 0)
    a.problems.push_back(sformat("the data holds %zu bytes, not a whole number of %zu-byte frames",
                                 dataBytes, frameBytes));

  // An incomplete last frame is dropped: 1003 bytes of 4-byte frames give 250.
  size_t frames = dataBytes / frameBytes;
  // Checked before the reserve, so an oversized file costs no sample memory.
  if (frames > kMaxWavFrames) {
    a.unusable = sformat("it holds %zu samples a channel, more than the %zu (about 25 minutes at 44100 Hz) "
                         "that can be checked at once: cut the recording into shorter pieces",
                         frames, kMaxWavFrames);
    return a;
  }
  a.samples.reserve(frames);
  for (size_t f = 0; f < frames; ++f) {
    size_t p = data->body + f * frameBytes;
    float sum = 0;
    for (unsigned c = 0; c < a.channels; ++c) {
      // Both widths end on one scale, about -128 to 128. Eight-bit samples are unsigned around
      // 128, so 228 becomes 100; 16-bit ones are signed, so 25600 / 256 is 100 too.
      if (a.bitsPerSample == 8)
        sum += static_cast<float>(file[p + c] - 128);
      else
        sum += static_cast<float>(static_cast<int16_t>(get16(file, p + 2 * c))) / 256.0f;
    }
    // Stereo is mixed to the mean of its channels: 100 and 50 give 75.
    a.samples.push_back(sum / static_cast<float>(a.channels));
  }
  return a;
}
