// End to end: images in, exact bytes out.
//
// Most runs here go through runConversion in this process, with the
// settings filled the way the options would fill them; the expected files
// come from the load model in tests/support.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "cart/crc.h"
#include "support/e2e.h"
#include "support/inprocess.h"
#include "support/load_model.h"

namespace {

using model::Load;

// A cartridge image of pattern bytes whose listed pages are blank (filled
// with the page number) and whose reset vector is 0xF000.
Bytes cartImage(size_t size, uint8_t seed, std::set<size_t> blankPages = {}) {
  // Blanking runs before the vector is stored, and the order matters: a blank last page (7 of a 2K
  // image, 15 of a 4K one) would get the two vector bytes and no longer be uniform, so tests leave
  // that page out of blankPages.
  Bytes image = patternImage(size, seed);
  for (size_t p : blankPages)
    std::fill_n(image.begin() + static_cast<long>(p * 256), 256, uint8_t(p));
  // The vector lies four bytes before the end of the first 4K, or of the whole image if that is
  // smaller: offset 2044 in 2K, 4092 in 4K. The address is stored low byte first, so 0x00 then
  // 0xF0 reads as 0xF000.
  size_t vector = (size >= 4096 ? 4096 : size) - 4;
  image[vector] = 0x00;
  image[vector + 1] = 0xF0;
  return image;
}

// Both ends are clamped to the buffer, so a file that came out too short gives a short slice and a
// failed comparison instead of a read past the end. Callers also pass the whole size as n to mean
// "to the end".
Bytes slice(const Bytes& b, size_t at, size_t n) {
  return Bytes(b.begin() + static_cast<long>(std::min(at, b.size())),
               b.begin() + static_cast<long>(std::min(at + n, b.size())));
}

// One entry converted into dir/output with these settings.
RunResult convertTo(const TempDir& dir, Settings s, const std::string& entry,
                  const std::string& output) {
  // The settings arrive by value, so a test can run the same Settings object several times under
  // different output names without one name carrying over.
  s.outputName = output;
  return convertIn(dir, s, {entry});
}

// 86 periods of 51 samples, one byte a sample, which is 4386 bytes. This holds for 44100 Hz 8-bit
// mono at the default clearing time; tests in other formats work out their own length.
constexpr size_t kClearingBytes = 86 * 51;
// After the clearing tone come 688 bytes of 0x55 as header tone and one sync byte 0x54, which puts
// the header block at 4386 + 688 + 1 = 5075. A test that changes the header time or the bit
// lengths cannot use this offset.
constexpr size_t kHeaderAt = kClearingBytes + 688 + 1;  // the header block in a raw file

// Runs the real program with no options, so it covers the defaults as well. The eight header bytes
// are spelled out by hand to pin the model itself before the whole file is compared with what the
// model builds. They add up to 0x55 modulo 256: 0xCA + 0x8A + 0x01 = 0x155.
TEST(Conversion, zero_image_default_wav_holds_its_whole_load) {
  TempDir dir;
  dir.write("z.bin", Bytes(2048, 0));
  RunResult r = runTonebin({"z.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Load z = model::cartridgeLoad(Bytes(2048, 0), 0xCA);
  EXPECT_TRUE(
      sameBytes(model::headerBlock(z), Bytes{0x00, 0x00, 0xCA, 0x00, 0x8A, 0x00, 0x00, 0x01}));
  Bytes wav = dir.read("z.wav");
  EXPECT_TRUE(sameBytes(wav, model::wavFile({z})));
  // A fatal check, because the size fields read next reach up to offset 43.
  ASSERT_GE(wav.size(), 44u);
  // The RIFF size leaves out its own first eight bytes, and the data size at offset 40 leaves out
  // the 44-byte header; a wrong count in either would make players cut or misread the load.
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
}

TEST(Conversion, raw_zero_2k_image) {
  TempDir dir;
  dir.write("z.bin", Bytes(2048, 0));
  RunResult r = convertTo(dir, quietSettings(), "z.bin", "z.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  Bytes raw = dir.read("z.raw");
  // Every page of the zero image is blank, so no record is sent: 4386 clearing + 688 header tone +
  // 1 sync + 8 header + 343 closing tone = 5426.
  EXPECT_EQ(raw.size(), 5426u);
  EXPECT_TRUE(sameBytes(raw, model::rawFile({model::cartridgeLoad(Bytes(2048, 0), 0xCA)})));
}

TEST(Conversion, default_output_is_written_beside_the_image) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  dir.write("sub/z.bin", Bytes(2048, 0));
  RunResult r = convertIn(dir, quietSettings(), {"sub/z.bin"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // With no output name the file takes the image's path with .wav, even though the settings ask
  // for the raw stream; the size is the one the raw test above finds.
  EXPECT_EQ(dir.read("sub/z.wav").size(), 5426u);
}

// Pins the header of a full 4K load: start address 0xF000 low byte first, control byte 0xC8, 0x10
// pages, then the checksum 0xC9 that brings the eight bytes to 0x55 modulo 256 (they sum to
// 0x355).
TEST(Conversion, header_block_and_records_of_a_4k_image_starting_at_f000) {
  TempDir dir;
  Bytes image = cartImage(4096, 7);
  dir.write("g.bin", image);
  RunResult r = convertTo(dir, quietSettings(), "g.bin", "g.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes raw = dir.read("g.raw");
  EXPECT_TRUE(
      sameBytes(slice(raw, kHeaderAt, 8), Bytes{0x00, 0xF0, 0xC8, 0x10, 0xC9, 0x00, 0xC3, 0x01}));
  EXPECT_TRUE(sameBytes(raw, model::rawFile({model::cartridgeLoad(image, 0xC8)})));
  // Records go in page order with their page&bank bytes.
  ASSERT_GE(raw.size(), kHeaderAt + 8 + 16 * 258);
  // A record takes 258 bytes: page&bank byte, checksum, 256 data bytes. The page within the bank
  // sits above the two low bits and the bank in them, so page 9 is 4 * 1 + 1 = 5.
  for (size_t p = 0; p < 16; ++p)
    EXPECT_EQ(raw[kHeaderAt + 8 + p * 258], uint8_t(4 * (p % 8) + p / 8)) << "page " << p;
}

TEST(Conversion, a_2k_image_without_blank_pages_sends_eight_records) {
  TempDir dir;
  Bytes image = cartImage(2048, 9);
  dir.write("t.bin", image);
  RunResult r = convertTo(dir, quietSettings(), "t.bin", "t.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes raw = dir.read("t.raw");
  // 5075 + 8 + 8 * 258 + 343 = 7490 bytes. The check is fatal because the loop below indexes into
  // the records.
  ASSERT_EQ(raw.size(), kHeaderAt + 8 + 8 * 258 + 343);
  Bytes pg;
  for (size_t k = 0; k < 8; ++k) pg.push_back(raw[kHeaderAt + 8 + k * 258]);
  EXPECT_TRUE(sameBytes(pg, Bytes{0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C}));
  EXPECT_TRUE(sameBytes(raw, model::rawFile({model::cartridgeLoad(image, 0xCA)})));
}

// Sending blank pages changes the page count and with it the checksum, but not the last two header
// bytes. The count goes from 0x05 to 0x10, up by 0x0B, and the checksum drops by the same amount,
// from 0x5B to 0x50, while 0x3C, 0x01 stay.
TEST(Conversion, forced_blank_pages_keep_speed_bytes_of_the_others) {
  TempDir dir;
  // Five pages carry data: 0, 1, 3, 7 and 15 (the reset vector).
  Bytes image = cartImage(4096, 11, {2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14});
  dir.write("b.bin", image);
  struct Case {
    bool sendBlank;
    Bytes header;
    size_t records;
  };
  for (const Case& c : {Case{false, {0x00, 0xF0, 0xC8, 0x05, 0x5B, 0x00, 0x3C, 0x01}, 5},
                        Case{true, {0x00, 0xF0, 0xC8, 0x10, 0x50, 0x00, 0x3C, 0x01}, 16}}) {
    SCOPED_TRACE(testing::Message() << "send blank pages " << c.sendBlank);
    Settings s = quietSettings();
    s.sendBlankPages = c.sendBlank;
    RunResult r = convertTo(dir, s, "b.bin", "b.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes raw = dir.read("b.raw");
    EXPECT_EQ(raw.size(), kHeaderAt + 8 + c.records * 258 + 343);
    EXPECT_EQ(slice(raw, kHeaderAt, 8), c.header) << hex(slice(raw, kHeaderAt, 8));
    EXPECT_TRUE(
        sameBytes(raw, model::rawFile({model::cartridgeLoad(image, 0xC8, 0, c.sendBlank)})));
    // Page 9 has a record only when blank pages are sent; without them the offset below would land
    // in other data.
    if (!c.sendBlank) continue;
    // A blank page goes out with its own page&bank byte and checksum.
    size_t rec = kHeaderAt + 8 + 9 * 258;  // page 9: bank 1, page 1 within it
    ASSERT_GT(raw.size(), rec + 258);
    EXPECT_EQ(raw[rec], 0x05);
    // The checksum makes the whole record sum to 0x55 modulo 256. Page 9 is filled with 9, and 256
    // * 9 is a multiple of 256, so the data adds nothing and 0x55 - 0x05 = 0x50 is left.
    EXPECT_EQ(raw[rec + 1], uint8_t(0x55 - 0x05 - 9 * 256));
    EXPECT_TRUE(sameBytes(slice(raw, rec + 2, 256), Bytes(256, 9)));
  }
}

// Changes one setting per case and checks that the file differs from the default load in just the
// part that setting governs, since the comparison covers the complete stream.
TEST(Conversion, settings_shape_the_stream) {
  TempDir dir;
  Bytes image = cartImage(4096, 13, {6});
  dir.write("s.bin", image);
  const Load plain = model::cartridgeLoad(image, 0xC8);
  struct Case {
    const char* name;
    // set changes what the converter is told; expect makes the matching change to the model's
    // load, tone lengths or audio. A new case needs both halves to agree.
    void (*set)(Settings&);
    void (*expect)(Load&, model::Tones&, model::Audio&);
  };
  const Case cases[] = {
      {"control byte", [](Settings& s) { s.controlByte = 0xE6; },
       [](Load& l, model::Tones&, model::Audio&) { l.control = 0xE6; }},
      {"start address", [](Settings& s) { s.startAddress = 0x1234; },
       [](Load& l, model::Tones&, model::Audio&) { l.start = 0x1234; }},
      {"multi-load byte", [](Settings& s) { s.multiLoadByte = 0xAB; },
       [](Load& l, model::Tones&, model::Audio&) { l.multi = 0xAB; }},
      // (44100 / (4 + 10)) / 4 = 787 bytes a second.
      {"zero-bit length", [](Settings& s) { s.zeroBitSamples = 4; },
       [](Load&, model::Tones& t, model::Audio&) {
         // In the order header, inter-load, closing. From 787 bytes a second: 787 - 1 = 786, 2 *
         // 787 - 1 = 1573, and 787 / 2 = 393, less one, 392.
         t = {786, 1573, 392};
       }},
      {"header time", [](Settings& s) { s.headerSeconds = 2.0f; },
       [](Load&, model::Tones& t, model::Audio&) { t.header = 1377, t.interLoad = 2755; }},
      // 689 x 0.002 is below 2: the sync byte follows the clearing tone.
      {"short header time", [](Settings& s) { s.headerSeconds = 0.002f; },
       [](Load&, model::Tones& t, model::Audio&) { t.header = 0, t.interLoad = 2; }},
      {"clearing time", [](Settings& s) { s.clearingSeconds = 0.5f; },
       [](Load&, model::Tones&, model::Audio& a) { a.clearingPeriods = 432; }},
      {"no clearing time", [](Settings& s) { s.clearingSeconds = 0.0f; },
       [](Load&, model::Tones&, model::Audio& a) { a.clearingPeriods = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = quietSettings();
    c.set(s);
    RunResult r = convertTo(dir, s, "s.bin", "s.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The load, tones and audio are built afresh in each round, so an expectation changed by one
    // case cannot leak into the next.
    Load l = plain;
    model::Tones tones;
    // The clearing tone is counted in whole periods: half a second at 44100 Hz is 22050 samples,
    // which holds 432 periods of 51 with 18 samples left over, hence the 432 in the table.
    model::Audio audio = model::audioFor();
    c.expect(l, tones, audio);
    EXPECT_TRUE(sameBytes(dir.read("s.raw"), model::rawFile({l}, audio, tones)));
    // Two loads show the inter-load tone too.
    r = convertTo(dir, s, "s.bin+s.bin", "ss.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(sameBytes(dir.read("ss.raw"), model::rawFile({l, l}, audio, tones)));
  }
}

TEST(Conversion, bit_lengths_waveform_and_volume_shape_the_audio) {
  TempDir dir;
  Bytes image = cartImage(2048, 17);
  dir.write("w.bin", image);
  struct Case {
    const char* name;
    // Lengths of a zero bit and a one bit in samples; they set both the shape of the audio and how
    // many tone bytes fill a second.
    int zero, one;
    Waveform waveform;
    std::optional<int> volume;
    SampleFormat format;
    // Header, inter-load and closing tone lengths in bytes, written out by hand. The 79/80 case
    // gives 22050 / 159 = 138 bits-pairs a second, 138 / 4 = 34 bytes, so a header tone of 33;
    // empty braces stand for the model's default lengths.
    model::Tones tones;
  };
  // (44100 / 24) / 4 = 459 and (44100 / 81) / 4 = 136 bytes a second.
  const Case cases[] = {
      {"sine, volume 7", 6, 10, Waveform::Sine, 7, SampleFormat::Mono44100, {}},
      {"square, volume 3", 6, 10, Waveform::Square, 3, SampleFormat::Mono44100, {}},
      {"long bits", 8, 16, Waveform::Square, {}, SampleFormat::Mono44100, {458, 917, 228}},
      {"longest zero bit at 22050",
       79,
       80,
       Waveform::Square,
       1,
       SampleFormat::Mono22050,
       {33, 67, 16}},
      {"long bits in stereo", 40, 80, Waveform::Sine, 10, SampleFormat::Stereo16, {90, 181, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = quietSettings(false);
    s.zeroBitSamples = c.zero;
    s.oneBitSamples = c.one;
    s.waveform = c.waveform;
    s.volumeTenths = c.volume;
    s.format = c.format;
    RunResult r = convertTo(dir, s, "w.bin", "w.wav");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    model::Audio a = model::audioFor(c.format, c.zero, c.one, c.waveform, c.volume);
    // Stereo runs at 44100 Hz like mono, so just the 22050 format needs the other rate.
    int rate = c.format == SampleFormat::Mono22050 ? 22050 : 44100;
    // The model's own rule is held against the hand-written numbers, so that a mistake in the rule
    // cannot hide behind a matching one in the table. The inter-load length is left out because a
    // single load has no such tone.
    model::Tones fromRule = model::tonesFor(rate, c.zero, c.one);
    EXPECT_EQ(fromRule.header, c.tones.header);
    EXPECT_EQ(fromRule.closing, c.tones.closing);
    EXPECT_TRUE(sameBytes(dir.read("w.wav"),
                          model::wavFile({model::cartridgeLoad(image, 0xCA)}, a, c.tones)));
  }
}

TEST(Conversion, multiload_group_is_one_file_with_one_clearing_tone) {
  TempDir dir;
  Bytes a = cartImage(2048, 21, {2}), b = cartImage(4096, 22, {0, 5});
  dir.write("a.bin", a);
  dir.write("b.bin", b);
  std::vector<Load> loads = {model::cartridgeLoad(a, 0xCA), model::cartridgeLoad(b, 0xC8)};
  // A leading plus sign must make no difference: both spellings name the same two-member group.
  for (const char* entry : {"a.bin+b.bin", "+a.bin+b.bin"}) {
    SCOPED_TRACE(entry);
    RunResult r = convertTo(dir, quietSettings(), entry, "ab.raw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(sameBytes(dir.read("ab.raw"), model::rawFile(loads)));
    r = convertTo(dir, quietSettings(false), entry, "ab.wav");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(sameBytes(dir.read("ab.wav"), model::wavFile(loads)));
  }
}

TEST(Conversion, the_second_load_starts_with_its_header_tone_after_the_inter_load_tone) {
  TempDir dir;
  dir.write("a.bin", cartImage(2048, 31));
  dir.write("b.bin", cartImage(2048, 32));
  RunResult r = convertTo(dir, quietSettings(), "a.bin+b.bin", "ab.raw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  Bytes raw = dir.read("ab.raw");
  // The first image has no blank pages, so eight full records follow its header block, and the
  // inter-load tone starts right behind them with no closing tone between.
  size_t endOfA = kHeaderAt + 8 + 8 * 258;
  // The nine extra bytes are the second load's sync byte and its header block.
  ASSERT_GT(raw.size(), endOfA + 1377 + 688 + 9);
  // One run of 0x55: the inter-load tone and the second header tone.
  EXPECT_TRUE(sameBytes(slice(raw, endOfA, 1377 + 688), Bytes(1377 + 688, 0x55)));
  // 0x55 ends in a one bit and 0x54 in a zero, and this break in the alternation marks where the
  // tone ends and the header begins.
  EXPECT_EQ(raw[endOfA + 1377 + 688], 0x54);
}

TEST(Conversion, two_entries_make_two_files) {
  TempDir dir;
  Bytes a = cartImage(2048, 41), b = cartImage(4096, 42, {3});
  dir.write("a", a);
  dir.write("b", b);
  RunResult r = convertIn(dir, quietSettings(false), {"a", "b"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The exact listing also shows that no temporary file stays behind, and that a name without an
  // extension simply gains .wav.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a", "a.wav", "b", "b.wav"}));
  EXPECT_TRUE(sameBytes(dir.read("a.wav"), model::wavFile({model::cartridgeLoad(a, 0xCA)})));
  EXPECT_TRUE(sameBytes(dir.read("b.wav"), model::wavFile({model::cartridgeLoad(b, 0xC8)})));
}

// A member that cannot be opened skips its whole entry: nothing of the
// entry is written, the run goes on and ends with the count of skipped
// images.
TEST(Conversion, a_member_that_cannot_be_opened_skips_its_entry) {
  TempDir dir;
  Bytes a = cartImage(2048, 51), c = cartImage(4096, 52);
  dir.write("a.bin", a);
  dir.write("c.bin", c);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  for (const char* member : {"nothere.bin", "sub"}) {
    for (bool raw : {false, true}) {
      SCOPED_TRACE(testing::Message() << member << (raw ? " raw" : " wav"));
      // A new output directory for each round, so the listing below cannot contain a file from the
      // round before.
      TempDir out;
      Settings s = quietSettings(raw);
      // Given a directory as output name, the converter puts its files in there under the image's
      // own name.
      s.outputName = out.path();
      RunResult r = convertIn(dir, s, {std::string("a.bin+") + member, "c.bin"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      std::string why = member == std::string("sub") ? "Is a directory" : "No such file or directory";
      // The count is in images, not entries: a.bin opens, but goes down with its partner, which
      // makes two of three. The exit status stays 1 all the same.
      EXPECT_EQ(r.err, std::string("ERROR: unable to open .bin file ") + member + "\n  " + why +
                           "\n2 of 3 images skipped\n");
      EXPECT_EQ(out.list(), std::vector<std::string>{"c.wav"});
      Load load = model::cartridgeLoad(c, 0xC8);
      EXPECT_TRUE(
          sameBytes(out.read("c.wav"), raw ? model::rawFile({load}) : model::wavFile({load})));
    }
  }
  // Above level 0 the entry line says so.
  Settings s = quietSettings();
  s.detail = 1;
  RunResult r = convertIn(dir, s, {"nothere.bin+a.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Converting 1 file for use with the Cuttle Cart:\n"
            "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
            "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n"
            "nothere.bin+a.bin -> skipped\n");
  // The entry line counts one file while this message counts two images, since a group is one
  // output made of several members.
  EXPECT_EQ(r.err, "ERROR: unable to open .bin file nothere.bin\n  No such file or directory\n2 of 2 images skipped\n");
  EXPECT_FALSE(dir.exists("nothere.wav"));
}

// The same image in every format decodes back to the stream raw mode
// writes with the same settings.
struct Decoded {
  // Long periods at the start are counted here and kept out of stream, because they carry no bits.
  size_t clearingPeriods = 0;
  Bytes stream;
  // Empty on success; otherwise the reason decoding stopped, and the other fields may be partly
  // filled.
  std::string error;
};

// Reads a WAV file back into the bytes of its load stream by timing the
// periods between rising crossings of the midline.  The bit lengths are
// learnt from the closing tone (0x55: alternating zero and one bits); the
// clearing tone is the run of long periods at the start.
Decoded decodeWav(const Bytes& wav) {
  Decoded d;
  if (wav.size() < 44) return d.error = "short file", d;
  int channels = wav[22];
  int bits = wav[34];
  size_t dataBytes = le32(wav, 40);
  // Checked before the samples are read, so a wrong size field is reported as such and not as
  // damaged bits.
  if (44 + dataBytes != wav.size()) return d.error = "data size is not the file's", d;

  // Both formats are brought to a signed scale around 0, so the crossing search below needs no
  // case for either.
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
  // A period starts at a positive sample whose predecessor is zero or below. A sample exactly on
  // the midline therefore belongs to the period it lies in, and an odd period such as high, high,
  // middle, low, low still counts as five.
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] > 0 && (i == 0 || samples[i - 1] <= 0)) starts.push_back(i);
  // The end of the file closes the last period, which has no rising crossing after it.
  starts.push_back(samples.size());
  std::vector<size_t> lengths;
  for (size_t i = 0; i + 1 < starts.size(); ++i) lengths.push_back(starts[i + 1] - starts[i]);
  if (lengths.size() < 16) return d.error = "too few periods", d;

  // The closing tone's last byte is 0x55, so the file ends with a zero bit and then a one bit.
  size_t one = lengths[lengths.size() - 1], zero = lengths[lengths.size() - 2];
  if (zero >= one) return d.error = "no closing tone", d;
  // With bits of 6 and 10 samples the threshold is 8. Rounding down together with the strict
  // comparison below still separates neighbours: for 5 and 6 it is 5, and only the 6 is longer.
  size_t threshold = (zero + one) / 2;
  // A leading period counts as clearing tone while it is more than one and a half one bits long:
  // with a one bit of 10, a period of 51 gives 102 against 30, whereas a one bit gives 20 and ends
  // the run.
  size_t i = 0;
  while (i < lengths.size() && 2 * lengths[i] > 3 * one) ++i;
  d.clearingPeriods = i;
  if ((lengths.size() - i) % 8 != 0) return d.error = "bits are no whole number of bytes", d;
  for (; i < lengths.size(); i += 8) {
    uint8_t byte = 0;
    // Bits arrive highest first, so each one shifts the earlier ones up.
    for (size_t k = 0; k < 8; ++k) byte = uint8_t(byte << 1 | (lengths[i + k] > threshold));
    d.stream.push_back(byte);
  }
  return d;
}

TEST(Conversion, decoded_wav_is_the_raw_stream) {
  struct Case {
    const char* name;
    SampleFormat format;
    int speed;
    Waveform waveform;
    // clearingBytes is the size of one period in the file: 51 samples at 44100 Hz, 26 at 22050 Hz,
    // and 51 * 4 = 204 in 16-bit stereo.
    size_t clearingPeriods, clearingBytes;
    bool multiLoad;
  };
  const Case cases[] = {
      {"44100 mono square", SampleFormat::Mono44100, 1, Waveform::Square, 86, 51, false},
      {"22050 mono square", SampleFormat::Mono22050, 1, Waveform::Square, 84, 26, false},
      {"16-bit stereo square", SampleFormat::Stereo16, 1, Waveform::Square, 86, 204, false},
      {"44100 mono square speed 4", SampleFormat::Mono44100, 4, Waveform::Square, 86, 51, false},
      {"22050 mono square speed 0", SampleFormat::Mono22050, 0, Waveform::Square, 84, 26, false},
      {"22050 mono sine", SampleFormat::Mono22050, 1, Waveform::Sine, 84, 26, false},
      {"16-bit stereo multi-load", SampleFormat::Stereo16, 1, Waveform::Square, 86, 204, true},
  };
  TempDir dir;
  dir.write("a.bin", cartImage(4096, 61, {4, 5}));
  dir.write("b.bin", cartImage(2048, 62));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string entry = c.multiLoad ? "a.bin+b.bin" : "a.bin";
    Settings s = quietSettings(false);
    s.format = c.format;
    s.speed = c.speed;
    s.waveform = c.waveform;
    RunResult r = convertTo(dir, s, entry, "out.wav");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The same settings again with just the output kind changed, so any difference between the two
    // files comes from the audio encoding.
    s.output = OutputKind::Raw;
    r = convertTo(dir, s, entry, "out.raw");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    Bytes wav = dir.read("out.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_TRUE(sameBytes(slice(wav, 0, 4), Bytes{'R', 'I', 'F', 'F'}));
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav[22], c.format == SampleFormat::Stereo16 ? 2 : 1);
    EXPECT_EQ(le32(wav, 24), c.format == SampleFormat::Mono22050 ? 22050u : 44100u);
    Decoded d = decodeWav(wav);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.clearingPeriods, c.clearingPeriods);

    Bytes raw = dir.read("out.raw");
    size_t clearing = c.clearingPeriods * c.clearingBytes;
    ASSERT_GT(raw.size(), clearing);
    // Raw mode stores the clearing tone as samples and the rest as stream bytes, so that first
    // part has to be skipped before the decoded bits can be compared.
    EXPECT_TRUE(sameBytes(d.stream, slice(raw, clearing, raw.size())));
    // Raw mode writes the clearing periods as the audio does.
    EXPECT_TRUE(sameBytes(slice(raw, 0, clearing), slice(wav, 44, clearing)));
  }
}

// The tone lengths in the stream follow the sample rate, not the frame size: stereo has a clearing
// tone four times as large in bytes, yet the same stream as mono behind it.
TEST(Conversion, stereo_stream_timing_is_mono_44100_timing) {
  TempDir dir;
  Bytes image = cartImage(4096, 71, {8});
  dir.write("s.bin", image);
  const Load load = model::cartridgeLoad(image, 0xC8);
  struct Case {
    SampleFormat format;
    model::Tones tones;
    size_t clearingBytes;
  };
  for (const Case& c :
       {Case{SampleFormat::Mono44100, {}, 86 * 51}, Case{SampleFormat::Stereo16, {}, 86 * 204},
        Case{SampleFormat::Mono22050, {550, 1101, 274}, 84 * 26}}) {
    Settings s = quietSettings();
    s.format = c.format;
    RunResult r = convertTo(dir, s, "s.bin", "s.raw");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Bytes raw = dir.read("s.raw");
    EXPECT_TRUE(sameBytes(slice(raw, c.clearingBytes, raw.size()), model::stream({load}, c.tones)));
  }
  // In the audio every bit is four times the bytes of its mono period.
  Settings s = quietSettings(false);
  s.format = SampleFormat::Stereo16;
  convertTo(dir, s, "s.bin", "s.wav");
  EXPECT_TRUE(sameBytes(dir.read("s.wav"),
                        model::wavFile({load}, model::audioFor(SampleFormat::Stereo16))));
}

TEST(Conversion, stereo_64k_image_size_fields_pass_16_mb) {
  TempDir dir;
  Bytes image = patternImage(65536, 81);
  dir.write("m.bin", image);
  Settings s = quietSettings(false);
  s.format = SampleFormat::Stereo16;
  RunResult r = convertTo(dir, s, "m.bin", "m.wav");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // A 64K load goes out with control byte 0xC9 and its blank pages included, whatever the
  // blank-page setting says.
  Load load = model::cartridgeLoad(image, 0xC9, 0, true);
  Bytes expected = model::wavFile({load}, model::audioFor(SampleFormat::Stereo16));
  // 16777216 is 2 to the 24th. Unless the expected data passes it, the top byte of the size field
  // would be zero and the check on it would prove nothing.
  ASSERT_GT(expected.size(), 44u + 16777216);
  Bytes wav = dir.read("m.wav");
  EXPECT_TRUE(sameBytes(wav, expected));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav[43], 1);  // the top byte of the data size is in use
}
}  // namespace

namespace {

// A target that is no regular file is written directly: standard output
// carries the raw file and nothing else at level 0.
TEST(Conversion, output_to_standard_output_is_the_file_itself) {
  TempDir dir;
  Bytes image = cartImage(2048, 93);
  dir.write("g.bin", image);
  // At detail level 0 no report is printed, which matters here because it would be mixed into the
  // file's bytes on the same stream.
  RunResult r = runTonebin({"-d0", "-r", "-o/dev/stdout", "g.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(sameBytes(Bytes(r.out.begin(), r.out.end()),
                        model::rawFile({model::cartridgeLoad(image, 0xCA)})));
  // No g.wav and no temporary file may appear beside the image.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"g.bin"});
}

// The first zero bit and one bit after the clearing tone, as the file holds
// them: a 5-sample zero and a 10-sample one, so one odd and one even period.
// 16-bit stereo carries a sample s as (s - 128) * 256 on both channels.
TEST(Conversion, square_levels_at_every_volume_in_the_file) {
  struct Level {
    int volume;  // 0: no -v
    // From volume 1 up, high is 128 + 12 * volume and low is 128 - 12.5 * volume with halves
    // rounded up: volume 3 gives 164, and 90.5 becomes 91.
    int high, low;
  };
  const Level levels[] = {{0, 246, 5},  {1, 140, 116}, {2, 152, 103}, {3, 164, 91},
                          {4, 176, 78}, {5, 188, 66},  {6, 200, 53},  {7, 212, 41},
                          {8, 224, 28}, {9, 236, 16},  {10, 248, 3}};
  struct Format {
    const char* flag;
    size_t clearingSamples;  // 0.1 s of whole clearing periods
    bool stereo;
  };
  const Format formats[] = {{"-k0", 84 * 26, false}, {"-k1", 86 * 51, false}, {"-k2", 86 * 51, true}};
  TempDir dir;
  dir.write("v.bin", cartImage(2048, 21));
  for (const Format& f : formats) {
    for (const Level& l : levels) {
      SCOPED_TRACE(testing::Message() << f.flag << " volume " << l.volume);
      // -05 is the option -0 with the value 5 and -110 is -1 with 10, the two bit lengths in
      // samples.
      std::vector<std::string> args = {"-d0", f.flag, "-05", "-110", "-ov.wav"};
      if (l.volume) args.push_back("-v" + std::to_string(l.volume));
      args.push_back("v.bin");
      RunResult r = runTonebin(args, dir.path());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      int h = l.high, m = 128, o = l.low;
      Bytes samples;
      // The stream after the clearing tone starts with 0x55, so its first two bits are a zero and
      // a one. The 5-sample period has a midline sample between its halves; the 10-sample one
      // splits evenly into five high and five low.
      for (int s : {h, h, m, o, o, h, h, h, h, h, o, o, o, o, o}) {
        // Multiplying by 256 leaves the low byte 0 and puts s - 128 in the high byte, low byte
        // first in the file: 246 becomes 0x00, 0x76 and 5 becomes 0x00, 0x85.
        auto v = static_cast<uint8_t>(s - 128);
        if (f.stereo)
          samples.insert(samples.end(), {0, v, 0, v});
        else
          samples.push_back(static_cast<uint8_t>(s));
      }
      // A stereo frame holds two 16-bit samples, so the offset in samples counts four bytes each.
      size_t at = 44 + f.clearingSamples * (f.stereo ? 4 : 1);
      EXPECT_TRUE(sameBytes(slice(dir.read("v.wav"), at, samples.size()), samples));
    }
  }
}

// Files without -v, and sine files at any volume, are the bytes tonebin has
// always written: the CRC of each whole file, taken from earlier builds.
TEST(Conversion, files_without_a_volume_and_sine_files_keep_their_bytes) {
  struct Case {
    std::vector<std::string> flags;
    // A fixed number does not depend on the load model, so a change made alike in tonebin and in
    // the model still shows up here.
    uint32_t crc;
  };
  const Case cases[] = {
      {{}, 0x1936F84B},
      {{"-k0"}, 0xC53E2402},
      {{"-k2"}, 0x20464BC8},
      {{"-f0"}, 0x5DBE6855},
      {{"-k0", "-f2"}, 0xFE75E987},
      {{"-k2", "-f4"}, 0xB512B92B},
      {{"-05", "-19"}, 0x5F8112D5},
      {{"-w1"}, 0xC425B3D6},
      {{"-w1", "-v3"}, 0x64B5E907},
      {{"-w1", "-v1", "-k0"}, 0xAF0BE1B3},
      {{"-w1", "-v10", "-k2"}, 0x583B1CA0},
  };
  TempDir dir;
  dir.write("c.bin", cartImage(4096, 7, {3, 9}));
  for (const Case& c : cases) {
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-d0", "-oc.wav", "c.bin"});
    RunResult r = runTonebin(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    uint32_t crc = imageCrc(dir.read("c.wav"));
    // On failure the message gives the flags and the CRC actually found, in the same hexadecimal
    // form as the table.
    EXPECT_EQ(crc, c.crc) << testing::PrintToString(c.flags) << ": CRC 0x" << std::hex << crc;
  }
}

}  // namespace
