// End to end: images in, exact bytes out.
//
// Most runs here go through convertQueue in this process, with the settings
// record filled the way the options would fill it; the expected files are
// built from a small model of the load stream kept in this file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "audio/wav.h"
#include "cli/queue.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "report/console.h"
#include "support/e2e.h"

namespace {

// ---- the model -------------------------------------------------------------

Bytes repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

bool blank(const Bytes& image, size_t page) {
  for (size_t j = 1; j < 256; ++j)
    if (image[page * 256 + j] != image[page * 256]) return false;
  return true;
}

size_t nonBlankPages(const Bytes& image) {
  size_t g = 0;
  for (size_t p = 0; p < image.size() / 256; ++p) g += blank(image, p) ? 0 : 1;
  return g;
}

Bytes headerBlock(uint8_t lo, uint8_t hi, uint8_t control, unsigned count, uint8_t multi,
                  unsigned g) {
  unsigned speed = 256 * g / 21 + 256;
  Bytes b = {lo, hi, control, uint8_t(count), 0, multi, uint8_t(speed), uint8_t(speed >> 8)};
  unsigned sum = 0;
  for (uint8_t x : b) sum += x;
  b[4] = uint8_t(0x55 - sum);
  return b;
}

Bytes pageRecords(const Bytes& image, bool allPages) {
  Bytes out;
  for (unsigned p = 0; p < image.size() / 256; ++p) {
    if (!allPages && blank(image, p)) continue;
    auto pg = uint8_t(32 * (p / 32) + (p % 32) / 8 + 4 * (p % 8));
    unsigned sum = pg;
    for (size_t j = 0; j < 256; ++j) sum += image[p * 256 + j];
    out.push_back(pg);
    out.push_back(uint8_t(0x55 - sum));
    out.insert(out.end(), image.begin() + p * 256, image.begin() + p * 256 + 256);
  }
  return out;
}

// One load of a 2K or 4K cartridge image on the Cuttle Cart target: header
// tone, sync byte, header block and page records.  The reset vector is in
// the image's last four bytes.
Bytes load(const Bytes& image, uint8_t control, bool allPages = false, size_t headerTone = 688) {
  size_t g = nonBlankPages(image);
  size_t count = allPages ? image.size() / 256 : g;
  return concat({repeat(0x55, headerTone), {0x54},
                 headerBlock(image[image.size() - 4], image[image.size() - 3], control,
                             unsigned(count), 0, unsigned(g)),
                 pageRecords(image, allPages)});
}

constexpr size_t kInterLoad = 1377, kClosing = 343;

struct Waves {
  Bytes zero, one, clearing;
};

Bytes toBytes(const WaveBuffer& b, int n) { return Bytes(b.begin(), b.begin() + n); }

Waves waves(int zeroLength, int oneLength, int clearingLength, int wavType, bool stereo,
            unsigned volume = 0) {
  WaveBuffer z{}, o{}, c{};
  createSineWave(z, zeroLength, volume, wavType);
  createSineWave(o, oneLength, volume, wavType);
  createSineWave(c, clearingLength, volume, 1);
  if (stereo) {
    make16BitStereo(z, zeroLength);
    make16BitStereo(o, oneLength);
    make16BitStereo(c, clearingLength);
  }
  return {toBytes(z, zeroLength), toBytes(o, oneLength), toBytes(c, clearingLength)};
}

const Waves kDefaultWaves = waves(6, 10, 51, 0, false);

Bytes clearingTone(const Waves& w, size_t periods) {
  Bytes out;
  for (size_t k = 0; k < periods; ++k) out.insert(out.end(), w.clearing.begin(), w.clearing.end());
  return out;
}

// The stream bytes as bit periods, most significant bit first.
Bytes render(const Bytes& stream, const Waves& w) {
  Bytes out;
  for (uint8_t byte : stream) {
    for (int bit = 7; bit >= 0; --bit) {
      const Bytes& wave = (byte >> bit) & 1 ? w.one : w.zero;
      out.insert(out.end(), wave.begin(), wave.end());
    }
  }
  return out;
}

Bytes patchedHeader(int index, size_t dataBytes) {
  WavHeader h = wavHeaderTemplate(index);
  Bytes b(h.begin(), h.end());
  auto put = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put(40, uint32_t(dataBytes));
  put(4, uint32_t(dataBytes + 36));
  return b;
}

Bytes unpatchedHeader(int index) {
  WavHeader h = wavHeaderTemplate(index);
  return Bytes(h.begin(), h.end());
}

// A cartridge image of pattern bytes whose listed pages are blank (filled
// with the page number) and whose reset vector is 0xF000.
Bytes cartImage(size_t size, uint8_t seed, std::set<size_t> blankPages = {}) {
  Bytes image = patternImage(size, seed);
  for (size_t p : blankPages) std::fill_n(image.begin() + p * 256, 256, uint8_t(p));
  image[size - 4] = 0x00;
  image[size - 3] = 0xF0;
  return image;
}

// ---- running a conversion in this process ----------------------------------

struct Captured {
  int status;
  std::string out, err;
};

parmFlags quiet() {
  parmFlags p;
  p.dflag = 0;
  return p;
}

// The settings of a record without its queue (the record itself cannot be
// copied, since it owns the queue).
parmFlags settingsOf(const parmFlags& s) {
  parmFlags c;
  c.dflag = s.dflag;
  c.fflag = s.fflag;
  c.kflag = s.kflag;
  c.wflag = s.wflag;
  c.stereoFlag = s.stereoFlag;
  c.mflag = s.mflag;
  c.pflag = s.pflag;
  c.sflag = s.sflag;
  c.vflag = s.vflag;
  c.tflag = s.tflag;
  c.zeroBitLength = s.zeroBitLength;
  c.oneBitLength = s.oneBitLength;
  c.control = s.control;
  c.createMode = s.createMode;
  c.bankSwitchMode = s.bankSwitchMode;
  c.headerSeconds = s.headerSeconds;
  c.clearingSeconds = s.clearingSeconds;
  c.wavFileName = s.wavFileName;
  c.fullPath = s.fullPath;
  c.multi = s.multi;
  c.volume = s.volume;
  c.startHi = s.startHi;
  c.startLo = s.startLo;
  return c;
}

// Queues the entries and converts them with a copy of the settings.  A
// single entry is written to output, as with -o.
Captured convert(const parmFlags& settings, const std::vector<std::string>& entries,
                 const std::string& output = "") {
  parmFlags parms = settingsOf(settings);
  for (const std::string& e : entries) addq(parms.binFileQ, e, parms.binFileCount);
  if (!output.empty()) parms.wavFileName = output;
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  int status = convertQueue(parms, con);
  return {status, out.str(), err.str()};
}

// ---- a tiny decoder ---------------------------------------------------------

// Reads a WAV file back into the bytes of its load stream by timing the
// periods between rising crossings of the midline.  The bit lengths are
// learnt from the closing tone (0x55: alternating zero and one bits); the
// clearing tone is the run of long periods at the start.
struct Decoded {
  size_t clearingPeriods = 0;
  Bytes stream;
  std::string error;
};

Decoded decodeWav(const Bytes& wav) {
  Decoded d;
  if (wav.size() < 44) return d.error = "short file", d;
  int channels = wav[22];
  int bits = wav[34];
  size_t dataBytes = le32(wav, 40);
  if (44 + dataBytes != wav.size()) return d.error = "data size is not the file's", d;

  std::vector<int> samples;  // signed, midline 0
  if (bits == 8 && channels == 1) {
    for (size_t i = 44; i < wav.size(); ++i) samples.push_back(int(wav[i]) - 128);
  } else if (bits == 16 && channels == 2) {
    for (size_t i = 44; i + 3 < wav.size(); i += 4) {
      auto left = int16_t(wav[i] | wav[i + 1] << 8);
      auto right = int16_t(wav[i + 2] | wav[i + 3] << 8);
      if (left != right) return d.error = "channels differ", d;
      samples.push_back(left);
    }
  } else {
    return d.error = "unexpected format", d;
  }

  std::vector<size_t> starts;
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] > 0 && (i == 0 || samples[i - 1] <= 0)) starts.push_back(i);
  starts.push_back(samples.size());
  std::vector<size_t> lengths;
  for (size_t i = 0; i + 1 < starts.size(); ++i) lengths.push_back(starts[i + 1] - starts[i]);
  if (lengths.size() < 16) return d.error = "too few periods", d;

  size_t one = lengths[lengths.size() - 1], zero = lengths[lengths.size() - 2];
  if (zero >= one) return d.error = "no closing tone", d;
  size_t threshold = (zero + one) / 2;
  size_t i = 0;
  while (i < lengths.size() && 2 * lengths[i] > 3 * one) ++i;
  d.clearingPeriods = i;
  if ((lengths.size() - i) % 8 != 0) return d.error = "bits are no whole number of bytes", d;
  for (; i < lengths.size(); i += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8; ++k) byte = uint8_t(byte << 1 | (lengths[i + k] > threshold));
    d.stream.push_back(byte);
  }
  return d;
}

// ---- tests ------------------------------------------------------------------

TEST(Conversion, zero_image_default_wav_is_patched) {
  TempDir dir;
  dir.write("z.bin", Bytes(2048, 0));
  RunResult r = runTonebin({"z.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes wav = dir.read("z.wav");
  ASSERT_GE(wav.size(), 44u);
  uint32_t riff = le32(wav, 4);
  uint32_t data = le32(wav, 40);
  EXPECT_EQ(riff, wav.size() - 8);
  EXPECT_EQ(data, wav.size() - 44);
}

TEST(Conversion, zero_image_default_wav_holds_its_whole_load) {
  TempDir dir;
  dir.write("z.bin", Bytes(2048, 0));
  RunResult r = runTonebin({"z.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes stream = concat({repeat(0x55, 688), {0x54},
                         {0x00, 0x00, 0xCA, 0x00, 0x8A, 0x00, 0x00, 0x01},
                         repeat(0x55, kClosing)});
  Bytes body = concat({clearingTone(kDefaultWaves, 86), render(stream, kDefaultWaves)});
  Bytes expected = concat({patchedHeader(1, body.size()), body});
  Bytes wav = dir.read("z.wav");
  EXPECT_EQ(wav.size(), expected.size());
  EXPECT_TRUE(wav == expected) << hex(wav, 48);
}

TEST(Conversion, raw_zero_2k_image) {
  TempDir dir;
  dir.write("z.bin", Bytes(2048, 0));
  parmFlags p = quiet();
  p.createMode = 1;
  Captured r = convert(p, {dir / "z.bin"}, dir / "z.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  Bytes raw = dir.read("z.raw");
  ASSERT_EQ(raw.size(), 5426u);
  Bytes expected = concat({clearingTone(kDefaultWaves, 86), repeat(0x55, 688), {0x54},
                           {0x00, 0x00, 0xCA, 0x00, 0x8A, 0x00, 0x00, 0x01},
                           repeat(0x55, kClosing)});
  EXPECT_TRUE(raw == expected) << hex(Bytes(raw.begin() + 4386 + 688, raw.end()), 16);
}

TEST(Conversion, default_output_is_written_beside_the_image) {
  TempDir dir;
  if (dir.path().find('.') != std::string::npos) GTEST_SKIP() << "temporary directory has a dot";
  dir.write("z.bin", Bytes(2048, 0));
  parmFlags p = quiet();
  p.createMode = 1;
  Captured r = convert(p, {dir / "z.bin"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.read("z.wav").size(), 5426u);
}

TEST(Conversion, header_block_of_a_4k_image_starting_at_f000) {
  TempDir dir;
  Bytes image = cartImage(4096, 7);
  dir.write("g.bin", image);
  parmFlags p = quiet();
  p.createMode = 1;
  Captured r = convert(p, {dir / "g.bin"}, dir / "g.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes raw = dir.read("g.raw");
  const size_t at = 4386 + 688 + 1;
  ASSERT_GE(raw.size(), at + 8);
  EXPECT_EQ(Bytes(raw.begin() + at, raw.begin() + at + 8),
            (Bytes{0x00, 0xF0, 0xC8, 0x10, 0xC9, 0x00, 0xC3, 0x01}))
      << hex(Bytes(raw.begin() + at, raw.begin() + at + 8));
  Bytes expected = concat({clearingTone(kDefaultWaves, 86), load(image, 0xC8),
                           repeat(0x55, kClosing)});
  EXPECT_EQ(raw.size(), expected.size());
  EXPECT_TRUE(raw == expected);
  // Records go in page order with their page&bank bytes.
  for (size_t p = 0; p < 16; ++p) {
    size_t rec = at + 8 + p * 258;
    EXPECT_EQ(raw[rec], uint8_t(4 * (p % 8) + p / 8)) << "page " << p;
  }
}

TEST(Conversion, a_2k_image_without_blank_pages_sends_eight_records) {
  TempDir dir;
  Bytes image = cartImage(2048, 9);
  dir.write("t.bin", image);
  parmFlags p = quiet();
  p.createMode = 1;
  Captured r = convert(p, {dir / "t.bin"}, dir / "t.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes raw = dir.read("t.raw");
  const size_t records = 4386 + 688 + 1 + 8;
  ASSERT_EQ(raw.size(), records + 8 * 258 + kClosing);
  Bytes pg;
  for (size_t k = 0; k < 8; ++k) pg.push_back(raw[records + k * 258]);
  EXPECT_EQ(pg, (Bytes{0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C})) << hex(pg);
  EXPECT_TRUE(raw == concat({clearingTone(kDefaultWaves, 86), load(image, 0xCA),
                             repeat(0x55, kClosing)}));
}

TEST(Conversion, forced_blank_pages_keep_speed_bytes_of_the_others) {
  TempDir dir;
  // Five pages carry data: 0, 1, 3, 7 and 15 (the reset vector).
  std::set<size_t> blanks = {2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};
  Bytes image = cartImage(4096, 11, blanks);
  dir.write("b.bin", image);
  const size_t at = 4386 + 688 + 1;
  struct Case {
    int pflag;
    Bytes header;
    size_t records;
  };
  for (const Case& c : {Case{0, {0x00, 0xF0, 0xC8, 0x05, 0x5B, 0x00, 0x3C, 0x01}, 5},
                        Case{1, {0x00, 0xF0, 0xC8, 0x10, 0x50, 0x00, 0x3C, 0x01}, 16}}) {
    SCOPED_TRACE(testing::Message() << "pflag " << c.pflag);
    parmFlags p = quiet();
    p.createMode = 1;
    p.pflag = c.pflag;
    Captured r = convert(p, {dir / "b.bin"}, dir / "b.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes raw = dir.read("b.raw");
    ASSERT_EQ(raw.size(), at + 8 + c.records * 258 + kClosing);
    EXPECT_EQ(Bytes(raw.begin() + at, raw.begin() + at + 8), c.header)
        << hex(Bytes(raw.begin() + at, raw.begin() + at + 8));
    EXPECT_TRUE(raw == concat({clearingTone(kDefaultWaves, 86), load(image, 0xC8, c.pflag != 0),
                               repeat(0x55, kClosing)}));
  }
  // A blank page goes out with its own page&bank byte and checksum.
  parmFlags p = quiet();
  p.createMode = 1;
  p.pflag = 1;
  convert(p, {dir / "b.bin"}, dir / "b.raw");
  Bytes raw = dir.read("b.raw");
  size_t rec = at + 8 + 9 * 258;  // page 9: bank 1, page 1 within it
  ASSERT_GT(raw.size(), rec + 258);
  EXPECT_EQ(raw[rec], 0x05);
  EXPECT_EQ(raw[rec + 1], uint8_t(0x55 - 0x05 - 9 * 256));
  EXPECT_EQ(Bytes(raw.begin() + rec + 2, raw.begin() + rec + 258), Bytes(256, 9));
}

TEST(Conversion, settings_in_the_record_shape_the_stream) {
  TempDir dir;
  Bytes image = cartImage(4096, 13, {6});
  dir.write("s.bin", image);
  const Bytes records = pageRecords(image, false);
  const unsigned g = 15;
  struct Case {
    const char* name;
    void (*set)(parmFlags&);
    size_t clearingPeriods, headerTone;
    Bytes header;
    size_t closing;
  };
  const Case cases[] = {
      {"control byte", [](parmFlags& p) { p.control = 0x1E6; }, 86, 688,
       headerBlock(0x00, 0xF0, 0xE6, g, 0, g), kClosing},
      {"start address", [](parmFlags& p) { p.sflag = 1, p.startHi = 0x12, p.startLo = 0x34; },
       86, 688, headerBlock(0x34, 0x12, 0xC8, g, 0, g), kClosing},
      {"multi-load byte", [](parmFlags& p) { p.mflag = 1, p.multi = 0x1AB; }, 86, 688,
       headerBlock(0x00, 0xF0, 0xC8, g, 0xAB, g), kClosing},
      // (44100 / (4 + 10)) / 4 = 787 bytes a second.
      {"zero-bit length", [](parmFlags& p) { p.zeroBitLength = 4; }, 86, 786,
       headerBlock(0x00, 0xF0, 0xC8, g, 0, g), 392},
      {"header time", [](parmFlags& p) { p.headerSeconds = 2.0f; }, 86, 1377,
       headerBlock(0x00, 0xF0, 0xC8, g, 0, g), kClosing},
      // 689 x 0.002 is below 2: the sync byte follows the clearing tone.
      {"short header time", [](parmFlags& p) { p.headerSeconds = 0.002f; }, 86, 0,
       headerBlock(0x00, 0xF0, 0xC8, g, 0, g), kClosing},
      {"clearing time", [](parmFlags& p) { p.clearingSeconds = 0.5f; }, 432, 688,
       headerBlock(0x00, 0xF0, 0xC8, g, 0, g), kClosing},
      {"no clearing time", [](parmFlags& p) { p.clearingSeconds = 0.0f; }, 0, 688,
       headerBlock(0x00, 0xF0, 0xC8, g, 0, g), kClosing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parmFlags p = quiet();
    p.createMode = 1;
    c.set(p);
    Captured r = convert(p, {dir / "s.bin"}, dir / "s.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes expected = concat({clearingTone(kDefaultWaves, c.clearingPeriods),
                             repeat(0x55, c.headerTone), {0x54}, c.header, records,
                             repeat(0x55, c.closing)});
    Bytes raw = dir.read("s.raw");
    EXPECT_EQ(raw.size(), expected.size());
    EXPECT_TRUE(raw == expected);
  }
}

TEST(Conversion, bit_lengths_waveform_and_volume_shape_the_audio) {
  TempDir dir;
  Bytes image = cartImage(2048, 17);
  dir.write("w.bin", image);
  struct Case {
    const char* name;
    int zero, one, wflag;
    unsigned volume;
    int stereo;
    size_t headerTone, closing;
  };
  // (44100 / 24) / 4 = 459 and (44100 / 81) / 4 = 136 bytes a second.
  const Case cases[] = {
      {"sine, volume 7", 6, 10, 1, 7, 0, 688, kClosing},
      {"square, volume 3", 6, 10, 0, 3, 0, 688, kClosing},
      {"long bits", 8, 16, 0, 0, 0, 458, 228},
      {"longest bits in stereo", 80, 1, 1, 10, 1, 135, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parmFlags p = quiet();
    p.zeroBitLength = c.zero;
    p.oneBitLength = c.one;
    p.wflag = c.wflag;
    p.volume = c.volume;
    p.stereoFlag = c.stereo;
    Captured r = convert(p, {dir / "w.bin"}, dir / "w.wav");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Waves w = waves(c.zero, c.one, 51, c.wflag, c.stereo != 0, c.volume);
    Bytes stream = concat({load(image, 0xCA, false, c.headerTone), repeat(0x55, c.closing)});
    Bytes body = concat({clearingTone(w, c.stereo ? 11 : 86), render(stream, w)});
    Bytes wav = dir.read("w.wav");
    EXPECT_EQ(wav.size(), 44 + body.size());
    EXPECT_TRUE(wav == concat({patchedHeader(c.stereo ? 2 : 1, body.size()), body}));
  }
}

TEST(Conversion, multiload_group_is_one_file_with_one_clearing_tone) {
  TempDir dir;
  Bytes a = cartImage(2048, 21, {2}), b = cartImage(4096, 22, {0, 5});
  dir.write("a.bin", a);
  dir.write("b.bin", b);
  Bytes stream = concat({load(a, 0xCA), repeat(0x55, kInterLoad), load(b, 0xC8),
                         repeat(0x55, kClosing)});
  for (const char* sep : {"+", "++"}) {
    SCOPED_TRACE(std::string("separator ") + sep);
    std::string entry = dir / "a.bin" + sep + dir / "b.bin";

    parmFlags raw = quiet();
    raw.createMode = 1;
    Captured r = convert(raw, {entry}, dir / "ab.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(dir.read("ab.raw") == concat({clearingTone(kDefaultWaves, 86), stream}));

    r = convert(quiet(), {entry}, dir / "ab.wav");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes body = concat({clearingTone(kDefaultWaves, 86), render(stream, kDefaultWaves)});
    Bytes wav = dir.read("ab.wav");
    EXPECT_EQ(wav.size(), 44 + body.size());
    EXPECT_TRUE(wav == concat({patchedHeader(1, body.size()), body})) << hex(wav, 48);
  }
}

TEST(Conversion, the_second_load_starts_with_its_header_tone_after_the_inter_load_tone) {
  TempDir dir;
  Bytes a = cartImage(2048, 31), b = cartImage(2048, 32);
  dir.write("a.bin", a);
  dir.write("b.bin", b);
  parmFlags p = quiet();
  p.createMode = 1;
  Captured r = convert(p, {dir / "a.bin" + "+" + dir / "b.bin"}, dir / "ab.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes raw = dir.read("ab.raw");
  size_t endOfA = 4386 + 688 + 1 + 8 + 8 * 258;
  ASSERT_GT(raw.size(), endOfA + kInterLoad + 688 + 9);
  // One run of 0x55: the inter-load tone and the second header tone.
  for (size_t k = 0; k < kInterLoad + 688; ++k) ASSERT_EQ(raw[endOfA + k], 0x55) << k;
  EXPECT_EQ(raw[endOfA + kInterLoad + 688], 0x54);
}

TEST(Conversion, two_entries_make_two_files) {
  TempDir dir;
  if (dir.path().find('.') != std::string::npos) GTEST_SKIP() << "temporary directory has a dot";
  Bytes a = cartImage(2048, 41), b = cartImage(4096, 42, {3});
  dir.write("a", a);
  dir.write("b", b);
  parmFlags p = quiet();
  p.fullPath = dir.path() + "/";
  Captured r = convert(p, {dir / "a", dir / "b"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a", "a.wav", "b", "b.wav"}));
  struct Case {
    std::string name;
    Bytes stream;
  };
  for (const Case& c : {Case{"a.wav", concat({load(a, 0xCA), repeat(0x55, kClosing)})},
                        Case{"b.wav", concat({load(b, 0xC8), repeat(0x55, kClosing)})}}) {
    Bytes body = concat({clearingTone(kDefaultWaves, 86), render(c.stream, kDefaultWaves)});
    Bytes wav = dir.read(c.name);
    EXPECT_EQ(wav.size(), 44 + body.size()) << c.name;
    EXPECT_TRUE(wav == concat({patchedHeader(1, body.size()), body})) << c.name;
  }
}

TEST(Conversion, missing_second_image_leaves_the_first_load_unpatched) {
  TempDir dir;
  Bytes a = cartImage(2048, 51);
  dir.write("a.bin", a);
  std::string missing = dir / "nothere.bin";
  Bytes stream = concat({load(a, 0xCA), repeat(0x55, kInterLoad)});
  for (int createMode : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "createMode " << createMode);
    parmFlags p = quiet();
    p.createMode = createMode;
    Captured r = convert(p, {dir / "a.bin" + "+" + missing}, dir / "a.out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: unable to open .bin file " + missing + "\n");
    EXPECT_EQ(r.err, "");
    Bytes expected = createMode ? concat({clearingTone(kDefaultWaves, 86), stream})
                                : concat({unpatchedHeader(1), clearingTone(kDefaultWaves, 86),
                                          render(stream, kDefaultWaves)});
    Bytes got = dir.read("a.out");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << hex(got, 48);
  }
}

TEST(Conversion, image_that_is_no_ordinary_file_cannot_be_opened) {
  TempDir dir;
  std::string sub = dir / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  for (const std::string& name : {sub, dir / "none.bin"}) {
    SCOPED_TRACE(name);
    Captured r = convert(quiet(), {name}, dir / "out.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: unable to open .bin file " + name + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("out.wav"));
  }
}

TEST(Conversion, a_full_disk_is_reported) {
  TempDir dir;
  dir.write("a.bin", cartImage(2048, 91));
  for (int createMode : {0, 1}) {
    parmFlags p = quiet();
    p.createMode = createMode;
    Captured r = convert(p, {dir / "a.bin"}, "/dev/full");
    EXPECT_EQ(r.status, 1) << createMode;
    EXPECT_EQ(r.out, "ERROR: unable to write wavFile /dev/full\n") << createMode;
  }
}

TEST(Conversion, size_scan_failures_go_to_standard_error) {
  struct Case {
    size_t size;
    int bankSwitchMode;
    std::string message;
  };
  const std::string badSize =
      "ERROR!  Source .bin file must be 2048, 4096, 6144, 8192, 8448, 12228, 16384, 32768, or "
      "65536 bytes\n";
  const Case cases[] = {
      {1000, -1, badSize},
      {0, -1, badSize},
      {12228, -1, badSize},
      {65537, -1, badSize},
      {1000, 3, badSize},
      {8192, 11, "Bankswitch scheme F6 is not legal for a 8K ROM\n"},
      {2048, 16, "Bankswitch scheme MB is not legal for a 2K ROM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, scheme " << c.bankSwitchMode);
    TempDir dir;
    dir.write("x.bin", patternImage(c.size, 5));
    dir.write("y.bin", cartImage(2048, 6));
    parmFlags p = quiet();
    p.bankSwitchMode = c.bankSwitchMode;
    p.fullPath = dir.path() + "/";
    Captured r = convert(p, {dir / "x.bin", dir / "y.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    // The file was created and got its header; nothing else came, and the
    // next entry was never started.
    if (dir.path().find('.') == std::string::npos) {
      EXPECT_EQ(dir.read("x.wav"), unpatchedHeader(1));
      EXPECT_FALSE(dir.exists("y.wav"));
    }
  }
}

// The same image in every format decodes back to the stream raw mode
// writes with the same settings.
TEST(Conversion, decoded_wav_is_the_raw_stream) {
  struct Case {
    const char* name;
    int kflag, stereoFlag, fflag, wflag;
    size_t clearingPeriods, clearingBytes;
    bool multiLoad;
  };
  const Case cases[] = {
      {"44100 mono square", 1, 0, 1, 0, 86, 51, false},
      {"22050 mono square", 0, 0, 1, 0, 84, 26, false},
      {"16-bit stereo square", 1, 1, 1, 0, 11, 204, false},
      {"44100 mono square speed 4", 1, 0, 4, 0, 86, 51, false},
      {"22050 mono square speed 0", 0, 0, 0, 0, 84, 26, false},
      {"22050 mono sine", 0, 0, 1, 1, 84, 26, false},
      {"16-bit stereo multi-load", 1, 1, 1, 0, 11, 204, true},
  };
  TempDir dir;
  Bytes a = cartImage(4096, 61, {4, 5}), b = cartImage(2048, 62);
  dir.write("a.bin", a);
  dir.write("b.bin", b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string entry = c.multiLoad ? dir / "a.bin" + "+" + dir / "b.bin" : dir / "a.bin";
    parmFlags p = quiet();
    p.kflag = c.kflag;
    p.stereoFlag = c.stereoFlag;
    p.fflag = c.fflag;
    p.wflag = c.wflag;
    Captured r = convert(p, {entry}, dir / "out.wav");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    p.createMode = 1;
    r = convert(p, {entry}, dir / "out.raw");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    Bytes wav = dir.read("out.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav[22], c.stereoFlag ? 2 : 1);
    EXPECT_EQ(le32(wav, 24), c.kflag ? 44100u : 22050u);
    Decoded d = decodeWav(wav);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.clearingPeriods, c.clearingPeriods);

    Bytes raw = dir.read("out.raw");
    size_t clearing = c.clearingPeriods * c.clearingBytes;
    ASSERT_GT(raw.size(), clearing);
    Bytes rawStream(raw.begin() + clearing, raw.end());
    EXPECT_EQ(d.stream.size(), rawStream.size());
    EXPECT_TRUE(d.stream == rawStream) << hex(d.stream, 16) << " vs " << hex(rawStream, 16);
    // Raw mode writes the clearing periods as the audio does.
    EXPECT_TRUE(Bytes(raw.begin(), raw.begin() + clearing) ==
                Bytes(wav.begin() + 44, wav.begin() + 44 + clearing));
  }
}

TEST(Conversion, stereo_stream_timing_is_mono_44100_timing) {
  TempDir dir;
  Bytes image = cartImage(4096, 71, {8});
  dir.write("s.bin", image);
  auto rawStream = [&](int kflag, int stereo, size_t clearingBytes) {
    parmFlags p = quiet();
    p.createMode = 1;
    p.kflag = kflag;
    p.stereoFlag = stereo;
    convert(p, {dir / "s.bin"}, dir / "s.raw");
    Bytes raw = dir.read("s.raw");
    return Bytes(raw.begin() + std::min(clearingBytes, raw.size()), raw.end());
  };
  Bytes mono = rawStream(1, 0, 86 * 51);
  Bytes stereo = rawStream(1, 1, 11 * 204);
  EXPECT_TRUE(stereo == mono);
  EXPECT_TRUE(mono == concat({load(image, 0xC8), repeat(0x55, kClosing)}));
  // 22050 Hz has its own tone lengths.
  Bytes mono22 = rawStream(0, 0, 84 * 26);
  EXPECT_TRUE(mono22 == concat({load(image, 0xC8, false, 550), repeat(0x55, 274)}));

  // In the audio every bit is four times the bytes of its mono period.
  parmFlags p = quiet();
  p.stereoFlag = 1;
  convert(p, {dir / "s.bin"}, dir / "s.wav");
  Waves w = waves(6, 10, 51, 0, true);
  Bytes body = concat({clearingTone(w, 11), render(mono, w)});
  Bytes wav = dir.read("s.wav");
  EXPECT_EQ(wav.size(), 44 + body.size());
  EXPECT_TRUE(wav == concat({patchedHeader(2, body.size()), body}));
}

TEST(Conversion, stereo_64k_image_size_fields_pass_16_mb) {
  TempDir dir;
  Bytes image = patternImage(65536, 81);
  dir.write("m.bin", image);
  parmFlags p = quiet();
  p.stereoFlag = 1;
  convert(p, {dir / "m.bin"}, dir / "m.wav");
  p.createMode = 1;
  Captured r = convert(p, {dir / "m.bin"}, dir / "m.raw");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  Bytes raw = dir.read("m.raw");
  ASSERT_GT(raw.size(), 11u * 204);
  size_t expected = 44 + 11 * 204;
  for (size_t i = 11 * 204; i < raw.size(); ++i) {
    int ones = __builtin_popcount(raw[i]);
    expected += 40 * ones + 24 * (8 - ones);
  }
  ASSERT_GT(expected, 44u + 16777216);

  Bytes wav = dir.read("m.wav");
  EXPECT_EQ(wav.size(), expected);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
  EXPECT_EQ(wav[43], 1);  // the top byte of the data size is in use
  EXPECT_EQ(Bytes(wav.begin() + 20, wav.begin() + 36),
            (Bytes{0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
                   0x04, 0x00, 0x10, 0x00}));
}

}  // namespace
