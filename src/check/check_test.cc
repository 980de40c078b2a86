// tonecheck on files no player or recorder should write, and on the many
// that odd ones do: whatever the input, a clear report or message and one
// of the three exit statuses, never a crash or an endless run.
#include "check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "check/decode/loads.h"
#include "check/test_helpers.h"
#include "format/load_format.h"

namespace {

using namespace checktest;

// Runs the whole program inside the test process, with string streams in place of the console, so
// a test can compare the exit status and both outputs. argv holds pointers into the strings of
// args, which is taken by value and so outlives the call.
RunResult runCheck(std::vector<std::string> args) {
  std::vector<const char*> argv = {"tonecheck"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  int status = tonecheckMain(static_cast<int>(argv.size()), argv.data(), con);
  return {status, out.str(), err.str()};
}

using wav::chunk;
using wav::fmtBody;

// A "fmt " chunk whose block align agrees with its other fields: 2 channels of 16 bits give 4. The
// division drops a remainder, so 12-bit mono gives 1. Cases that need a wrong block align or
// another rate call fmtBody themselves.
Bytes fmtOf(uint16_t tag, uint16_t channels, uint16_t bits) {
  return chunk("fmt ", fmtBody(tag, channels, bits, static_cast<uint16_t>(channels * bits / 8)));
}

Bytes riff(const std::vector<Bytes>& chunks) { return wav::riffFile(chunks); }

// A stream of 387 bytes: 60 of tone, the sync byte, 8 of header, one record of 258 and 60 of
// closing tone. The header starts at 60 + 1, the offset used throughout these tests. pageCount
// changes only what the header claims; the stream still carries one record.
Bytes onePageLoad(uint8_t pageCount = 1) {
  Bytes page(256);
  // 7 is odd, so the 256 products differ modulo 256 and each byte value appears once: byte 36 is
  // 255, and byte 37 wraps from 262 to 6.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
  Bytes s = loadStream({page}, 60, 60);
  s[60 + 1 + load::header::kPageCount] = pageCount;
  // The checksum moves against the page count, so the header still adds up and the odd count alone
  // is under test. A count of 0 raises it by 1, 255 lowers it by 254 modulo 256, and 1 leaves it
  // as it was.
  s[60 + 1 + load::header::kChecksum] = static_cast<uint8_t>(s[60 + 1 + 4] + 1 - pageCount);
  return s;
}

// A load as a square wave at 22050 Hz (zero 3 samples, one 5), each
// sample written by put in the width and channels asked for.
template <typename Put>
Bytes samplesOf(const Bytes& stream, unsigned channels, Put putSample) {
  Bytes b;
  for (uint8_t level : squareSamples(stream, 3, 5)) {
    // Unsigned levels centred on 128 become values from -1 up to just under 1, the range the put
    // functions scale from. Each channel gets the same value, so the mean of all channels is the
    // same wave as any one of them.
    double v = (static_cast<int>(level) - 128) / 128.0;
    for (unsigned c = 0; c < channels; ++c) putSample(b, v);
  }
  return b;
}

Bytes noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& v : b) {
    // A linear congruential generator that wraps modulo 2^32, so a seed gives the same bytes on
    // every run and a failing case can be repeated. The top byte is taken because the low bits of
    // such a generator repeat after short cycles.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

void put24(Bytes& b, double v) {
  // The value goes through a signed integer first, so negatives keep their two's complement form
  // in the low 3 bytes: -1 becomes -8388607, written as 0x800001.
  put(b, static_cast<uint32_t>(static_cast<int32_t>(v * 8388607)), 3);
}
void put16(Bytes& b, double v) {
  put(b, static_cast<uint16_t>(static_cast<int16_t>(v * 32767)), 2);
}
void put8(Bytes& b, double v) {
  // WAV keeps 8-bit samples unsigned with silence at 128, unlike the wider integers: -1 gives 1, 0
  // gives 128 and 1 gives 255.
  b.push_back(static_cast<uint8_t>(128 + static_cast<int>(v * 127)));
}
void putF32(Bytes& b, double v) { put(b, std::bit_cast<uint32_t>(static_cast<float>(v)), 4); }
void putF64(Bytes& b, double v) {
  uint64_t x = std::bit_cast<uint64_t>(v);
  // The low half goes first, as WAV stores the 8 bytes little-endian.
  put(b, static_cast<uint32_t>(x), 4);
  put(b, static_cast<uint32_t>(x >> 32), 4);
}
void put32(Bytes& b, double v) {
  // The factor is a little under 2^31 - 1, so values from -1 to 1 stay inside int32_t; converting
  // a double outside that range would be undefined.
  put(b, static_cast<uint32_t>(static_cast<int32_t>(v * 2147483000.0)), 4);
}

// Every width and layout of WAV that recorders write carries the load.
TEST(CheckFormats, every_integer_and_float_width_in_any_channels_is_read) {
  struct Case {
    const char* name;
    uint16_t tag, channels, bits;
    void (*put)(Bytes&, double);
    std::string description;
  };
  const std::vector<Case> cases = {
      {"8-bit", 1, 1, 8, put8, "8-bit mono WAV at 22050 Hz"},
      {"16-bit stereo", 1, 2, 16, put16, "16-bit stereo WAV at 22050 Hz"},
      {"24-bit", 1, 1, 24, put24, "24-bit mono WAV at 22050 Hz"},
      {"32-bit, 6 channels", 1, 6, 32, put32, "32-bit 6-channel WAV at 22050 Hz"},
      {"float", 3, 1, 32, putF32, "32-bit float mono WAV at 22050 Hz"},
      {"double stereo", 3, 2, 64, putF64, "64-bit float stereo WAV at 22050 Hz"},
      {"extensible 24-bit", 0xFFFE, 2, 24, put24, "24-bit stereo WAV at 22050 Hz"},
      {"extensible float", 0xFFFE, 1, 32, putF32, "32-bit float mono WAV at 22050 Hz"},
  };
  TempDir dir;
  const Bytes stream = onePageLoad();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes fmt = fmtBody(c.tag, c.channels, c.bits, static_cast<uint16_t>(c.channels * c.bits / 8));
    if (c.tag == 0xFFFE) {
      // The tag 0xFFFE only says that an extension follows. Its size field of 22 counts the bytes
      // after itself: 2 for the valid bits, 4 for the speaker mask, and a 16-byte subformat made
      // of a 2-byte tag and the 14 bytes of guid.
      put(fmt, 22, 2);
      put(fmt, c.bits, 2);
      put(fmt, 3, 4);
      const uint8_t guid[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      // The real encoding stands here, 3 for float and 1 for integer samples. A reader that went
      // by the bit width alone could not tell 32-bit float from 32-bit integer.
      put(fmt, c.put == putF32 ? 3 : 1, 2);
      fmt.insert(fmt.end(), std::begin(guid), std::end(guid));
    }
    dir.write("in.wav",
              riff({chunk("fmt ", fmt), chunk("data", samplesOf(stream, c.channels, c.put))}));
    RunResult r = runCheck({dir / "in.wav"});
    // The first line is compared whole, so an extra channel note or a wrong width fails even when
    // the load itself decodes.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), dir / "in.wav" + ": " + c.description);
    EXPECT_NE(r.out.find("OK: 1 load decoded cleanly\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
  }
}

TEST(CheckFormats, malformed_wav_files_get_a_report_or_a_clear_message) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> faults;  // container faults
    std::string err;                  // after "tonecheck: <path>: "
    int status;
  };
  const Bytes stream = onePageLoad();
  const Bytes samples = samplesOf(stream, 1, put8);
  const Bytes data = chunk("data", samples);
  // The body is 8 + 4 + 5 = 17 bytes, an odd size, so a reader has to pass over the pad byte to
  // find the next chunk. The length given to std::string keeps the final NUL, which a plain
  // literal would lose.
  Bytes list;
  append(list, "INFOISFT");
  put(list, 5, 4);
  append(list, std::string("odd!\0", 5));
  Bytes noPad = riff({fmtOf(1, 1, 8), chunk("data", {128, 129, 130})});
  noPad.pop_back();  // the pad byte after an odd-sized data chunk
  // The RIFF size at offset 4 must shrink with the file, or the case would also test a wrong size.
  // It goes from 4 + 24 + 12 = 40 to 39, so the low byte alone is enough.
  noPad[4] = static_cast<uint8_t>(noPad[4] - 1);
  const std::string widths =
      "; integer samples of 8, 16, 24 or 32 bits and float samples of 32 or 64 bits can be "
      "read\n";
  // Status 2 is for files whose samples cannot be read at all. A readable file with no load in it,
  // such as silence, a steady level or noise, is a fault and gives 1. Data of unknown size takes
  // in everything after it, so a later "fmt " is not found, while with a known size it is. The
  // sample rate limits are tried on both sides: 999 and 768001 are refused, 1000 and 768000
  // accepted.
  const std::vector<Case> cases = {
      {"chunks before and between fmt and data",
       riff({chunk("LIST", list), fmtOf(1, 1, 8), chunk("junk", {1}), data}),
       {},
       "",
       0},
      {"fmt after data", riff({data, fmtOf(1, 1, 8)}), {}, "", 0},
      {"odd-sized data without its pad byte", noPad, {}, "", 1},
      {"odd-sized 16-bit data",
       riff({fmtOf(1, 1, 16), chunk("data", {1, 2, 3})}),
       {"the data holds 3 bytes, not a whole number of 2-byte frames"},
       "",
       1},
      {"block align 0",
       riff({chunk("fmt ", fmtBody(1, 1, 8, 0)), data}),
       {"the block align field says 0 bytes, but 8-bit samples in 1 channels take 1",
        "the byte rate field says 0, but 22050 Hz with 1-byte frames is 22050"},
       "",
       1},
      {"no samples", riff({fmtOf(1, 1, 8), chunk("data", {})}), {}, "", 1},
      {"DC only", riff({fmtOf(1, 1, 8), chunk("data", Bytes(22050, 200))}), {}, "", 1},
      {"noise", riff({fmtOf(1, 1, 8), chunk("data", noise(44100, 7))}), {}, "", 1},
      {"a header tone that never ends",
       riff({fmtOf(1, 1, 8), chunk("data", samplesOf(Bytes(2000, 0x55), 1, put8))}),
       {},
       "",
       1},
      {"fmt after data of no known size",
       riff({chunk("data", samples, 0xFFFFFFFF), fmtOf(1, 1, 8)}),
       {},
       "it has no complete \"fmt \" chunk\n",
       2},
      {"fmt too short",
       riff({chunk("fmt ", {1, 0, 1, 0}), data}),
       {},
       "it has no complete \"fmt \" chunk\n",
       2},
      {"chunk past the end",
       riff({fmtOf(1, 1, 8), chunk("LIST", list, 0xFFFFFFF0), data}),
       {},
       "it has no \"data\" chunk (its \"LIST\" chunk of 4294967280 bytes runs past the end of the "
       "file)\n",
       2},
      {"only a RIFF header", riff({}), {}, "it has no complete \"fmt \" chunk\n", 2},
      {"0 channels",
       riff({chunk("fmt ", fmtBody(1, 0, 16, 0)), data}),
       {},
       "its \"fmt \" chunk says 0 channels; 1 to 1024 can be read\n",
       2},
      {"65535 channels",
       riff({chunk("fmt ", fmtBody(1, 65535, 8, 65535)), data}),
       {},
       "its \"fmt \" chunk says 65535 channels; 1 to 1024 can be read\n",
       2},
      {"12-bit", riff({fmtOf(1, 1, 12), data}), {}, "its samples are 12-bit integers" + widths, 2},
      {"16-bit float",
       riff({fmtOf(3, 1, 16), data}),
       {},
       "its samples are 16-bit float" + widths,
       2},
      {"rate 0",
       riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 0)), data}),
       {},
       "its sample rate field is 0\n",
       2},
      // Rates no player sends are refused before anything is sized from them.
      {"rate 1", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 1)), data}), {},
       "a sample rate of 1 Hz is not audio\n", 2},
      {"rate 999", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 999)), data}), {},
       "a sample rate of 999 Hz is not audio\n", 2},
      {"rate 1000", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 1000)), data}), {}, "", 0},
      {"rate 768000", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 768000)), data}), {}, "", 0},
      {"rate 768001", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 768001)), data}), {},
       "a sample rate of 768001 Hz is not audio\n", 2},
      {"rate 2^31 - 1", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 0x7FFFFFFF)), data}), {},
       "a sample rate of 2147483647 Hz is not audio\n", 2},
      {"rate 2^32 - 1", riff({chunk("fmt ", fmtBody(1, 1, 8, 1, 0xFFFFFFFF)), data}), {},
       "a sample rate of 4294967295 Hz is not audio\n", 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.wav", c.file);
    const std::string path = dir / "in.wav";
    RunResult r = runCheck({path});
    // The error text must match exactly, and be empty whenever a report was made, so a stray
    // warning fails the case too.
    EXPECT_EQ(r.err, c.err.empty() ? "" : "tonecheck: " + path + ": " + c.err);
    EXPECT_EQ(r.status, c.status) << r.out;
    std::string faults;
    for (const std::string& f : c.faults) faults += "container fault: " + f + "\n";
    if (c.status != 2) {
      // The expected faults must stand together as whole lines, in this order. Where status 0 is
      // expected the list is empty and a line must begin with "load 1"; a container fault there
      // would show in the status instead.
      EXPECT_NE(r.out.find("\n" + faults + (c.status == 0 ? "load 1" : "")), std::string::npos)
          << r.out;
    }
  }
}

// An AIFF of 8-bit samples (signed, as AIFF keeps them) at a rate, which
// libsndfile reads: its rate is an 80-bit extended float.
Bytes aiff8(const Bytes& samples, uint32_t rate) {
  // AIFF is big-endian, so this writes the highest of the n bytes first.
  auto be = [](Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Finds the highest set bit of the rate, which gives the exponent. For 44100 it is bit 15, since
  // 32768 <= 44100 < 65536. The loop stops at 0, so a rate of 0 ends it too.
  int top = 31;
  while (top > 0 && !(rate >> top & 1u)) --top;
  Bytes comm, ssnd, body;
  be(comm, 1, 2);
  be(comm, samples.size(), 4);
  be(comm, 8, 2);
  // The exponent is biased by 16383, and the 64-bit mantissa holds its leading 1 explicitly, so
  // the rate is shifted until its top bit is bit 63. 44100 gives the exponent 16398 and a mantissa
  // that starts with AC44.
  be(comm, 16383u + static_cast<unsigned>(top), 2);
  be(comm, static_cast<uint64_t>(rate) << (63 - top), 8);
  // The 8 zero bytes are the offset and block size fields that come before the samples in an SSND
  // chunk.
  be(ssnd, 0, 8);
  // Moves the middle from 128 to 0 for signed samples: 128 becomes 0 and 255 becomes 127.
  for (uint8_t v : samples) ssnd.push_back(static_cast<uint8_t>(v - 128));
  append(body, "AIFFCOMM");
  be(body, comm.size(), 4);
  body.insert(body.end(), comm.begin(), comm.end());
  append(body, "SSND");
  be(body, ssnd.size(), 4);
  body.insert(body.end(), ssnd.begin(), ssnd.end());
  Bytes file;
  append(file, "FORM");
  be(file, body.size(), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The same limits as for WAV, reached on the other path: openAudio hands an AIFF to libsndfile and
// checks the rate it reports. Where that library is not installed the run ends with another
// message, and this test fails.
TEST(CheckFormats, other_formats_at_rates_no_player_sends_are_refused) {
  struct Case {
    uint32_t rate;
    int status;
  };
  const Case cases[] = {{8, 2}, {999, 2}, {1000, 0}, {44100, 0}, {768000, 0}, {800000, 2}};
  const Bytes samples = squareSamples(onePageLoad());
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    dir.write("in.aiff", aiff8(samples, c.rate));
    const std::string path = dir / "in.aiff";
    RunResult r = runCheck({path});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.status == 2 ? sformat("tonecheck: %s: a sample rate of %u Hz is not audio\n",
                                             path.c_str(), c.rate)
                                   : "");
  }
}

TEST(CheckFormats, odd_page_counts_and_random_raw_streams) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string out;  // after the first line, up to the length line
    int status;
  };
  Bytes zeroPages = onePageLoad(0);
  // Cuts the stream after the header, at 69 bytes, so no record follows a header that promises
  // none. The 16 tone bytes added next are not counted in the load's reported length of 69.
  zeroPages.resize(60 + 1 + 8);  // an empty load, then its closing tone
  zeroPages.insert(zeroPages.end(), 16, load::kToneByte);
  const std::string header0 =
      "load 1 at byte 0, 69 bytes long\n  start address F000, control byte CA, ";
  const std::string noLoad = "no load found: no header tone with a sync byte after it\n";
  // With 255 pages promised, the closing tone is taken for the start of the second record. That is
  // why the load is reported as all 387 bytes, with 1 of 255 records complete.
  const std::vector<Case> cases = {
      {"page count 0", zeroPages,
       header0 + "0 pages, multi-load byte 00, speed bytes 0C 01\n  clean\n", 0},
      {"page count 255", onePageLoad(255),
       "load 1 at byte 0, 387 bytes long\n  start address F000, control byte CA, 255 pages, "
       "multi-load byte 00, "
       "speed bytes 0C 01\n  the file ends inside this load at byte 387, after 1 "
       "of 255 records\n"
       "  1 fault\n"
       "  first failure: the end of the file at byte 387\n"
       "  likely cause: the stream is cut off inside the load: copy the whole file again\n",
       1},
      {"random bytes", noise(100000, 3), noLoad, 1},
      {"nothing", {}, noLoad, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.raw", c.stream);
    const std::string path = dir / "in.raw";
    RunResult r = runCheck({"--raw", path});
    // The whole report is compared, from the first line to the verdict, so any added or reordered
    // line shows up here.
    EXPECT_EQ(r.out, path + ": raw load stream\n" + c.out +
                         sformat("length %zu bytes\n", c.stream.size()) +
                         (c.status == 0 ? "OK: 1 load decoded cleanly\n" : "FAILED: 1 fault\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
  }
}

// Cut anywhere, a load still gives a report and a fault, never a crash
// and never a clean load.
TEST(CheckFormats, load_cut_at_every_point_is_a_fault) {
  const Bytes stream = onePageLoad();
  // 327 bytes, the shortest stream that holds the complete load. The loop stops one short of it
  // and starts from an empty file, which has to be a fault as well.
  const size_t end = 60 + 1 + 8 + 258;  // the closing tone is not needed
  TempDir dir;
  for (size_t n = 0; n < end; ++n) {
    dir.write("cut.raw", Bytes(stream.begin(), stream.begin() + static_cast<long>(n)));
    RunResult r = runCheck({"--raw", dir / "cut.raw"});
    EXPECT_EQ(r.status, 1) << n << r.out;
  }
  const Bytes samples = samplesOf(stream, 1, put8);
  // Counts the samples that the first 327 bytes take, so that each cut falls before the load is
  // complete. With one channel of 8 bits a sample is a byte, and the count can index samples
  // directly.
  const size_t samplesEnd =
      squareSamples(Bytes(stream.begin(), stream.begin() + static_cast<long>(end)), 3, 5).size();
  // 37 is no multiple of 3 or 5, so the cuts fall at varying points inside a wave period and not
  // just at its edges.
  for (size_t n = 0; n < samplesEnd; n += 37) {
    dir.write("cut.wav",
              riff({fmtOf(1, 1, 8), chunk("data", Bytes(samples.begin(),
                                                        samples.begin() + static_cast<long>(n)))}));
    RunResult r = runCheck({dir / "cut.wav"});
    EXPECT_EQ(r.status, 1) << n << r.out;
  }
}

// Two minutes of empty loads one after another: each tone's search and
// read go on from where the last left off, so the whole file takes about
// as long as one pass over it.
TEST(CheckFormats, thousands_of_loads_decode_in_one_pass) {
  Bytes one;
  one.reserve(64);
  // Each load is 40 + 1 + 8 + 5 = 54 bytes, so 1500 make 81000 bytes or 648000 bits. At about 4
  // samples a bit and 22050 Hz that is close to 118 seconds.
  one.assign(40, load::kToneByte);
  one.push_back(load::kSyncByte);
  auto h = load::encodeHeaderBlock({0xF000, 0xCA, 0, 0, load::speedBytes(1)});
  one.insert(one.end(), h.begin(), h.end());
  one.insert(one.end(), 5, load::kToneByte);
  Bytes stream;
  for (int k = 0; k < 1500; ++k) stream.insert(stream.end(), one.begin(), one.end());
  TempDir dir;
  dir.write("many.wav", riff({fmtOf(1, 1, 8), chunk("data", samplesOf(stream, 1, put8))}));
  RunResult r = runCheck({dir / "many.wav"});
  EXPECT_NE(r.out.find("\nOK: 1500 loads decoded cleanly\n"), std::string::npos)
      << r.out.substr(0, 2000);
  dir.write("many.raw", stream);
  RunResult raw = runCheck({"--raw", dir / "many.raw"});
  EXPECT_NE(raw.out.find("\nOK: 1500 loads decoded cleanly\n"), std::string::npos);
}

// A raw stream of tiny loads must not grow into an extract hundreds of
// times its size: no more loads than a multi-load byte tells apart.
TEST(CheckFormats, extract_holds_at_most_256_loads) {
  Bytes one;
  one.reserve(64);
  one.assign(34, load::kToneByte);
  one.push_back(load::kSyncByte);
  auto h = load::encodeHeaderBlock({0xF000, 0xCA, 0, 0, load::speedBytes(1)});
  one.insert(one.end(), h.begin(), h.end());
  one.insert(one.end(), 4, load::kToneByte);
  Bytes stream;
  for (int k = 0; k < 300; ++k) stream.insert(stream.end(), one.begin(), one.end());
  TempDir dir;
  dir.write("many.raw", stream);
  RunResult r = runCheck({"--raw", "--extract=" + dir / "x.img", dir / "many.raw"});
  // Loads past the extract's limit are still decoded and reported; they are only left out of the
  // file.
  EXPECT_NE(r.out.find("load 300 at "), std::string::npos);
  const std::string tail =
      "load 257 and those after it not extracted: an extract holds at most 256 loads\n"
      "extracted 256 loads to " +
      dir / "x.img" + "\nOK: 300 loads decoded cleanly\n";
  // This must hold before the subtraction below: on a shorter output the unsigned difference would
  // wrap and substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // Leaving loads out of the extract is not a fault, so the status stays 0.
  EXPECT_EQ(r.status, 0);
  // Each load fills a whole image in the extract, however few bytes it took in the stream.
  EXPECT_EQ(dir.read("x.img").size(), 256 * supercharger::kImageBytes);
}

// Bits at the level of the decoder: the sync byte and which period is the
// zero bit, a glitch in the tone, a header block that fails its checksum.
TEST(CheckLoads, sync_byte_settles_the_bytes_and_a_bad_header_is_a_fault) {
  struct Case {
    const char* name;
    Bytes stream;
    bool headerOk;
    size_t loads;
  };
  Bytes good = onePageLoad();
  Bytes badHeader = good;
  // One flipped bit breaks the header's checksum. The load is still delivered, with headerOk false
  // and its record decoded, so the report can say what is wrong with it.
  badHeader[60 + 1 + 2] ^= 0x01;  // the control byte
  Bytes glitch = good;
  // After this byte 39 bytes of tone remain, enough for the load to be found at its usual place.
  glitch[20] = 0x57;  // two equal bits in the tone: no sync byte, the tone goes on
  Bytes shortTone = good;
  std::fill(shortTone.begin(), shortTone.begin() + 57, 0x00);  // 24 tone bits before the sync byte
  const std::vector<Case> cases = {
      {"clean", good, true, 1},
      {"bad header", badHeader, false, 1},
      {"tone with equal bits in it", glitch, true, 1},
      {"tone too short", shortTone, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBits bits(c.stream);
    std::vector<Load> loads;
    // The decoder is driven directly here, with no file or report between. The second event, for
    // wave periods, is left null, as check does when no plot is asked for.
    DecodeSummary s =
        decodeLoads(bits, {[&](Load&& l) { loads.push_back(std::move(l)); }, nullptr});
    // An assertion and not an expectation, because the lines below index loads[0].
    ASSERT_EQ(loads.size(), c.loads);
    EXPECT_EQ(s.loads, c.loads);
    if (c.loads == 0) continue;
    EXPECT_EQ(loads[0].headerOk, c.headerOk);
    // Positions in a raw stream count bytes from its start: 60 of tone and the sync byte put the
    // header at 61.
    EXPECT_EQ(loads[0].headerPosition, 61.0);
    EXPECT_EQ(loads[0].records.size(), 1u);
    EXPECT_EQ(loads[0].records[0].ok, true);
    EXPECT_FALSE(s.trailing);
  }
}

}  // namespace
