// tonecheck end to end: the real binary on files that tonebin's own code
// writes in a scratch directory; exact output, status and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audio/sink.h"
#include "audio/wav.h"
#include "check/check.h"
#include "check/images.h"
#include "driver/driver.h"
#include "driver/stream.h"
#include "report/format.h"
#include "support/e2e.h"
#include "support/inprocess.h"

namespace {

#ifdef TONECHECK_BINARY
RunResult runTonecheck(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(TONECHECK_BINARY, args, cwd);
}
#endif

// Converts the "+"-joined image names of dir into dir/out, with the
// settings given by the caller on top of the defaults.
template <typename Adjust>
Bytes convert(const TempDir& dir, const std::string& entry, const std::string& out, Adjust adjust) {
  parmFlags parms;
  parms.dflag = 0;
  adjust(parms);
  addq(parms.binFileQ, entryIn(dir, entry), parms.binFileCount);
  parms.wavFileName = dir / out;
  std::ostringstream o, e;
  std::istringstream in;
  Console con{o, e, in};
  EXPECT_EQ(convertQueue(parms, con), 0) << o.str() << e.str();
  return dir.read(out);
}

Bytes convert(const TempDir& dir, const std::string& entry, const std::string& out) {
  return convert(dir, entry, out, [](parmFlags&) {});
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The load of a 2K image at default settings, written through the stream
// functions so that one data bit of page `flipPage` can be changed after
// its checksum was taken.
void writeLoadWithFlippedBit(const std::string& path, const Bytes& image, int flipPage, int bit) {
  parmFlags parms;
  Stream s;
  setUpStream(s, parms);
  Sink sink;
  ASSERT_TRUE(sink.create(path));
  writeWavHeader(sink, 1);
  s.wavFile = &sink;
  writeClearingTone(s);
  writeHeaderTone(s, parms.hlength);
  writeHeaderBlock(s, {image[0x7FC], image[0x7FD], 0xCA, 8, 0, speedBytes(8)});
  for (int p = 0; p < 8; ++p) {
    std::array<uint8_t, kPageBytes> page;
    std::copy_n(image.begin() + p * kPageBytes, kPageBytes, page.begin());
    uint8_t pg = pgBankByte(static_cast<unsigned>(p), 0);
    uint8_t sum = pageChecksum(pg, page);
    if (p == flipPage) page[10] ^= static_cast<uint8_t>(1 << bit);
    writePageRecord(s, pg, sum, page);
  }
  writeClosingTone(s);
  patchWavSizes(sink);
  sink.close();
}

std::string loadLine2K(const Bytes& image) {
  return sformat("  start address %02X%02X, control byte CA, 8 pages, multi-load byte 00, speed bytes 61 01\n",
                 image[0x7FD], image[0x7FC]);
}

const char* const kPages2K = "  page&bank: 00 04 08 0C 10 14 18 1C\n";

#ifdef TONECHECK_BINARY

TEST(Tonecheck, clean_file_matches_its_image) {
  TempDir dir;
  Bytes image = patternImage(2048, 1);
  dir.write("a.bin", image);
  convert(dir, "a.bin", "a.wav");
  RunResult r = runTonecheck({"a.wav", "a.bin"}, dir.path());
  EXPECT_EQ(r.out, "a.wav: 8-bit mono WAV at 44100 Hz, 4.601 s\n"
                   "load 1 at 1.099 s: zero bit 6.00 samples, one bit 10.00 samples, bits start on a rising edge\n" +
                       loadLine2K(image) + kPages2K +
                       "a.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                       "OK: 1 load decoded cleanly, images matched\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Tonecheck, flipped_data_bit_names_its_record) {
  TempDir dir;
  Bytes image = patternImage(2048, 1);
  dir.write("a.bin", image);
  writeLoadWithFlippedBit(dir / "a.wav", image, 2, 5);
  RunResult r = runTonecheck({"a.wav", "a.bin"}, dir.path());
  EXPECT_EQ(r.out, "a.wav: 8-bit mono WAV at 44100 Hz, 4.601 s\n"
                   "load 1 at 1.099 s: zero bit 6.00 samples, one bit 10.00 samples, bits start on a rising edge\n" +
                       loadLine2K(image) + kPages2K +
                       "  record 3 (page&bank 08) checksum failed at 1.855 s\n"
                       "a.bin: 1 of 8 pages not intact in the Cuttle Cart's placement\n"
                       "  page 2 (page&bank 08) arrived damaged (its checksum failed)\n"
                       "FAILED: 2 faults\n");
  EXPECT_EQ(r.status, 1);
}

// A WAV of tonebin's with one of its header fields changed: the load
// still decodes, and the container check names the field.
TEST(Tonecheck, wrong_size_or_format_field_fails_the_container_check) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint32_t>> fields;  // offset, new 32-bit value
    std::vector<std::string> faults;
  };
  TempDir dir;
  Bytes image = patternImage(2048, 1);
  dir.write("a.bin", image);
  Bytes good = convert(dir, "a.bin", "a.wav");
  auto size = static_cast<uint32_t>(good.size());
  const std::vector<Case> cases = {
      {"RIFF size", {{4, size - 7}},
       {sformat("the RIFF size field says %u bytes, but %u bytes follow it", size - 7, size - 8)}},
      {"data size", {{40, size}},
       {sformat("the data size field says %u bytes, but %u bytes follow it", size, size - 44)}},
      {"sizes never patched", {{4, 0x80808080}, {40, 0}},
       {sformat("the RIFF size field says 2155905152 bytes, but %u bytes follow it", size - 8),
        sformat("the data size field says 0 bytes, but %u bytes follow it", size - 44)}},
      {"byte rate", {{28, 22050}}, {"the byte rate field says 22050, but 44100 Hz with 1-byte frames is 44100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wav = good;
    for (auto [at, value] : c.fields) put32(wav, at, value);
    dir.write("bad.wav", wav);
    RunResult r = runTonecheck({"bad.wav"}, dir.path());
    std::string expected = "bad.wav: 8-bit mono WAV at 44100 Hz, 4.601 s\n";
    for (const std::string& f : c.faults) expected += "container fault: " + f + "\n";
    expected += "load 1 at 1.099 s: zero bit 6.00 samples, one bit 10.00 samples, bits start on a rising edge\n" +
                loadLine2K(image) + kPages2K +
                sformat("FAILED: %zu fault%s\n", c.faults.size(), c.faults.size() == 1 ? "" : "s");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
  }
}

// A minimal WAV header of any format, with a few bytes of samples.
Bytes wavOfFormat(uint16_t tag, uint16_t channels, uint16_t bits) {
  Bytes b(44 + 12, 0);
  std::string ids = "RIFF....WAVEfmt ";
  std::copy(ids.begin(), ids.end(), b.begin());
  put32(b, 4, static_cast<uint32_t>(b.size() - 8));
  put32(b, 16, 16);
  b[20] = static_cast<uint8_t>(tag);
  b[22] = static_cast<uint8_t>(channels);
  put32(b, 24, 44100);
  put32(b, 28, 44100u * channels * bits / 8);
  b[32] = static_cast<uint8_t>(channels * bits / 8);
  b[34] = static_cast<uint8_t>(bits);
  std::string data = "data";
  std::copy(data.begin(), data.end(), b.begin() + 36);
  put32(b, 40, 12);
  return b;
}

TEST(Tonecheck, unusable_input_ends_with_status_2) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  TempDir dir;
  dir.write("a.bin", patternImage(2048, 1));
  dir.write("float.wav", wavOfFormat(3, 1, 32));
  dir.write("24bit.wav", wavOfFormat(1, 1, 24));
  dir.write("6ch.wav", wavOfFormat(1, 6, 16));
  convert(dir, "a.bin", "a.wav");
  const std::string usage = tonecheckUsage;
  const std::string header = "a.wav: 8-bit mono WAV at 44100 Hz, 4.601 s\n";
  const std::vector<Case> cases = {
      {{}, "", "tonecheck: no file to check\n" + usage, 2},
      {{"--help"}, usage, "", 0},
      {{"--loud", "a.wav"}, "", "tonecheck: unknown option --loud\n" + usage, 2},
      {{"a.wav", "--extract"}, "", "tonecheck: --extract needs the name of the file to write\n" + usage, 2},
      {{"none.wav"}, "", "tonecheck: cannot read none.wav\n", 2},
      {{"a.bin"}, "",
       "tonecheck: a.bin: it is not a WAV file: it does not begin with a RIFF/WAVE header "
       "(for a raw load stream use --raw)\n", 2},
      {{"float.wav"}, "", "tonecheck: float.wav: its samples are not integer PCM (format tag 3)\n", 2},
      {{"24bit.wav"}, "",
       "tonecheck: 24bit.wav: its samples are 24-bit mono; only 8-bit or 16-bit PCM, mono or stereo, can be read\n", 2},
      {{"6ch.wav"}, "",
       "tonecheck: 6ch.wav: its samples are 16-bit in 6 channels; only 8-bit or 16-bit PCM, mono or stereo, can be "
       "read\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    RunResult r = runTonecheck(c.args, dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  // A missing image is unusable too, after the file's own report.
  RunResult r = runTonecheck({"a.wav", "none.bin"}, dir.path());
  EXPECT_EQ(r.err, "tonecheck: cannot read image none.bin\n");
  EXPECT_EQ(r.status, 2);
}

// A Supercharger image: 24 pages, start address F800, control byte 1B,
// multi-load byte 03, its pages placed in banks 2, 0 and 1 in that order.
Bytes superchargerImage() {
  Bytes img = patternImage(kLoadImageBytes, 5);
  std::fill(img.begin() + kHeaderPageOffset, img.end(), 0);
  const uint8_t header[] = {0x00, 0xF8, 0x1B, 24, 0, 0x03};
  std::copy(std::begin(header), std::end(header), img.begin() + kHeaderPageOffset);
  for (unsigned p = 0; p < 24; ++p)
    img[kHeaderPageOffset + kPgBankListOffset + p] = pgBankByte(p % 8, (p / 8 + 2) % 3);
  return img;
}

TEST(Tonecheck, extracted_supercharger_image_converts_to_the_same_load) {
  TempDir dir;
  Bytes image = superchargerImage();
  dir.write("game.bin", image);
  Bytes wav = convert(dir, "game.bin", "game.wav", [](parmFlags& p) { p.tflag = 's'; });
  RunResult r = runTonecheck({"--extract", "got.bin", "game.wav", "game.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  start address F800, control byte 1B, 24 pages, multi-load byte 03, speed bytes 24 02\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("game.bin: all 24 pages intact, in the placement its header page gives\n"
                       "extracted 1 load to got.bin\n"
                       "OK: 1 load decoded cleanly, images matched\n"),
            std::string::npos) << r.out;

  Bytes got = dir.read("got.bin");
  ASSERT_EQ(got.size(), kLoadImageBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 24 * kPageBytes, got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 24 * kPageBytes, got.begin() + kHeaderPageOffset, [](uint8_t v) { return v == 0; }));
  const size_t h = kHeaderPageOffset;
  EXPECT_EQ(hex(Bytes(got.begin() + h, got.begin() + h + 8)), hex({0x00, 0xF8, 0x1B, 24, 0x01, 0x03, 0x24, 0x02}));
  for (unsigned j = 0; j < 24; ++j) {
    uint8_t pg = image[h + kPgBankListOffset + j];
    EXPECT_EQ(got[h + kPgBankListOffset + j], pg) << "record " << j;
    std::array<uint8_t, kPageBytes> page;
    std::copy_n(image.begin() + j * kPageBytes, kPageBytes, page.begin());
    EXPECT_EQ(got[h + kChecksumListOffset + j], pageChecksum(pg, page)) << "record " << j;
  }
  // tonebin reads the extract as the Supercharger image it is.
  EXPECT_EQ(convert(dir, "got.bin", "again.wav"), wav);
}

TEST(Tonecheck, extracted_4k_image_sits_in_banks_1_and_2) {
  TempDir dir;
  Bytes image = patternImage(4096, 2);
  dir.write("a.bin", image);
  convert(dir, "a.bin", "a.wav", [](parmFlags& p) { p.tflag = 's'; });
  RunResult r = runTonecheck({"--extract", "got.bin", "a.wav", "a.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("a.bin: all 16 pages intact, in the Supercharger's banks 1 and 2\n"), std::string::npos)
      << r.out;
  Bytes got = dir.read("got.bin");
  ASSERT_EQ(got.size(), kLoadImageBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), got.begin()));
  for (size_t j = 0; j < 24; ++j) {
    uint8_t pg = got[kHeaderPageOffset + kPgBankListOffset + j];
    unsigned bank = pg % 4 + 4 * (pg / 32);
    EXPECT_EQ(bank, j < 16 ? 1 + j / 8 : 0) << "record " << j;
  }
  EXPECT_EQ(got[kHeaderPageOffset + 3], 16);
}

TEST(Tonecheck, multi_load_file_reports_each_load_against_its_image) {
  TempDir dir;
  Bytes a = patternImage(2048, 1), b = patternImage(2048, 2);
  dir.write("a.bin", a);
  dir.write("b.bin", b);
  convert(dir, "a.bin+b.bin", "ab.wav");

  RunResult ok = runTonecheck({"ab.wav", "a.bin", "b.bin", "--extract", "ab.img"}, dir.path());
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("load 2 at "), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("a.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                        "b.bin: all 8 pages intact, in the Cuttle Cart's placement\n"
                        "extracted 2 loads to ab.img\n"
                        "OK: 2 loads decoded cleanly, images matched\n"),
            std::string::npos)
      << ok.out;
  EXPECT_EQ(dir.read("ab.img").size(), 2 * kLoadImageBytes);

  RunResult wrong = runTonecheck({"ab.wav", "b.bin", "a.bin", "a.bin"}, dir.path());
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("b.bin: 8 of 8 pages not intact in the Cuttle Cart's placement\n"
                           "  page 0 (page&bank 00) arrived with other data\n"),
            std::string::npos)
      << wrong.out;
  EXPECT_NE(wrong.out.find("a.bin: no load arrived for it\nFAILED: 17 faults\n"), std::string::npos) << wrong.out;
}

TEST(Tonecheck, inverted_recording_starts_its_bits_on_a_falling_edge) {
  TempDir dir;
  Bytes image = patternImage(2048, 1);
  dir.write("a.bin", image);
  Bytes wav = convert(dir, "a.bin", "a.wav");
  for (size_t i = kWavHeaderBytes; i < wav.size(); ++i) wav[i] = static_cast<uint8_t>(255 - wav[i]);
  dir.write("inv.wav", wav);
  RunResult r = runTonecheck({"inv.wav", "a.bin"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(": zero bit 6.00 samples, one bit 10.00 samples, bits start on a falling edge\n"),
            std::string::npos) << r.out;
}

TEST(Tonecheck, raw_stream_faults_are_placed_by_byte) {
  TempDir dir;
  Bytes image = patternImage(2048, 1);
  dir.write("a.bin", image);
  Bytes raw = convert(dir, "a.bin", "a.raw", [](parmFlags& p) { p.createMode = 1; });
  // 86 clearing-tone periods of 51 bytes, 688 tone bytes, the sync byte,
  // the header block: records start at 5083.
  const size_t record3 = 4386 + 688 + 1 + 8 + 2 * 258;
  raw[record3 + 2 + 10] ^= 0x20;
  dir.write("flip.raw", raw);
  dir.write("cut.raw", Bytes(raw.begin(), raw.begin() + static_cast<long>(record3 + 3 * 258 - 1)));
  const std::string start = "load 1 at byte 5075\n" + loadLine2K(image);

  RunResult flip = runTonecheck({"--raw", "flip.raw"}, dir.path());
  EXPECT_EQ(flip.out, sformat("flip.raw: raw load stream, %zu bytes\n", raw.size()) + start + kPages2K +
                          sformat("  record 3 (page&bank 08) checksum failed at byte %zu\n", record3) +
                          "FAILED: 1 fault\n");
  EXPECT_EQ(flip.status, 1);

  RunResult cut = runTonecheck({"--raw", "cut.raw"}, dir.path());
  EXPECT_EQ(cut.out, sformat("cut.raw: raw load stream, %zu bytes\n", record3 + 3 * 258 - 1) + start +
                         "  page&bank: 00 04 08 0C\n"
                         "  record 3 (page&bank 08) checksum failed at byte " + std::to_string(record3) + "\n" +
                         sformat("  the file ends inside this load at byte %zu, after 4 of 8 records\n",
                                 record3 + 3 * 258 - 2) +
                         "FAILED: 2 faults\n");
  EXPECT_EQ(cut.status, 1);
}

TEST(Tonecheck, load_of_256_pages_is_not_extracted) {
  TempDir dir;
  dir.write("big.bin", patternImage(65536, 4));
  convert(dir, "big.bin", "big.raw", [](parmFlags& p) { p.createMode = 1; });
  RunResult r = runTonecheck({"--raw", "--extract", "big.img", "big.raw", "big.bin"}, dir.path());
  EXPECT_NE(r.out.find("  start address "), std::string::npos);
  EXPECT_NE(r.out.find(", 256 pages, multi-load byte 00, speed bytes 30 0D\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("big.bin: all 256 pages intact, in the Cuttle Cart's placement\n"
                       "load 1 has 256 pages, more than a Supercharger load holds: not extracted\n"
                       "nothing to extract\n"
                       "OK: 1 load decoded cleanly, images matched\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("big.img"));
}

TEST(Tonecheck, silence_holds_no_load) {
  TempDir dir;
  Bytes wav = wavOfFormat(1, 1, 8);
  wav.resize(44 + 44100, 128);
  put32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
  put32(wav, 40, 44100);
  dir.write("quiet.wav", wav);
  RunResult r = runTonecheck({"quiet.wav"}, dir.path());
  EXPECT_EQ(r.out, "quiet.wav: 8-bit mono WAV at 44100 Hz, 1.000 s\n"
                   "no load found: no header tone with a sync byte after it\n"
                   "FAILED: 1 fault\n");
  EXPECT_EQ(r.status, 1);
}

// The sanitizers reserve more address space than the limit allows.
#if defined(TONECHECK_BINARY) && !defined(__SANITIZE_ADDRESS__)
TEST(Tonecheck, running_out_of_memory_ends_with_a_message) {
  TempDir dir;
  // 60 million frames of 8-bit mono, a sparse file: the samples and the
  // midline's sums take far more than the 400 MB the run may have.
  Bytes header = wavOfFormat(1, 1, 8);
  header.resize(44);
  const uint32_t frames = 60'000'000;
  put32(header, 4, frames + 36);
  put32(header, 40, frames);
  dir.write("long.wav", header);
  std::filesystem::resize_file(dir / "long.wav", 44 + frames);
  RunResult r = runProgram("/bin/sh", {"-c", std::string("ulimit -v 400000 && exec ") + TONECHECK_BINARY + " long.wav"},
                           dir.path());
  EXPECT_EQ(r.out, "long.wav: 8-bit mono WAV at 44100 Hz, 1360.544 s\n");
  EXPECT_EQ(r.err, "tonecheck: out of memory\n");
  EXPECT_EQ(r.status, 2);
}
#endif

#endif

}  // namespace
