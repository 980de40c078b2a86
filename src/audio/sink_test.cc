/*
 * Reads files back from a temporary directory to check that buffering changes neither the bytes
 * nor their order. The cases lie on both sides of the buffer size, because large writes and
 * patches take other paths once bytes have left the buffer. Fatal errors arrive as a thrown
 * RunEnd, provoked on a device that refuses every write.
 */
#include "audio/sink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/console.h"
#include "support/e2e.h"

namespace {

TEST(Sink, bytes_arrive_in_order_across_the_buffer) {
  TempDir dir;
  Bytes expected;
  {
    Sink sink;
    ASSERT_TRUE(sink.create(dir / "out"));
    EXPECT_TRUE(sink.isOpen());
    EXPECT_EQ(sink.name(), dir / "out");
    const Bytes header = {'H', 'D', 'R'};
    // The header goes into expected but not into counted, since flength leaves it out.
    sink.writeUncounted(header);
    expected = header;
    // Blocks of awkward sizes and single bytes, well past one buffer.
    Bytes block = patternImage(70001, 3);
    uint64_t counted = 0;
    // Forty rounds of 70,002 bytes make 2,800,080, more than two buffers of 1,048,576, and the odd
    // size lets blocks straddle the buffer's end.
    for (int round = 0; round < 40; ++round) {
      sink.write(block);
      expected.insert(expected.end(), block.begin(), block.end());
      sink.put(static_cast<uint8_t>(round));
      expected.push_back(static_cast<uint8_t>(round));
      counted += block.size() + 1;
    }
    EXPECT_EQ(sink.flength, counted);
    sink.close();
    EXPECT_FALSE(sink.isOpen());
  }
  Bytes got = dir.read("out");
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST(Sink, create_starts_the_count_afresh_and_replaces_the_file) {
  TempDir dir;
  // Longer than what replaces it, so a create that did not truncate would leave old bytes behind.
  dir.write("out", Bytes(1000, 0xAA));
  Sink sink;
  ASSERT_TRUE(sink.create(dir / "out"));
  EXPECT_EQ(sink.flength, 0u);
  sink.put(1);
  sink.close();
  EXPECT_EQ(dir.read("out"), Bytes{1});
}

TEST(Sink, create_fails_where_no_file_can_be_made) {
  TempDir dir;
  Sink sink;
  // Opening can make the file but not the directory it should stand in.
  EXPECT_FALSE(sink.create(dir / "no-such-dir/out"));
  EXPECT_FALSE(sink.isOpen());
}

TEST(Sink, patch_rewrites_four_bytes_and_writing_goes_on_at_the_end) {
  TempDir dir;
  Sink sink;
  ASSERT_TRUE(sink.create(dir / "out"));
  sink.write(Bytes(100, 0));
  sink.patch32(10, 0x04030201);
  // Must land at offset 100, which shows that the patch did not move the writing position.
  sink.write(Bytes{0xEE});
  // Covers offsets 96 to 99, the last four before 0xEE, so a patch one byte too wide would show.
  sink.patch32(96, 0xA1B2C3D4);
  sink.close();
  Bytes expected(100, 0);
  expected[10] = 1, expected[11] = 2, expected[12] = 3, expected[13] = 4;
  expected[96] = 0xD4, expected[97] = 0xC3, expected[98] = 0xB2, expected[99] = 0xA1;
  expected.push_back(0xEE);
  EXPECT_EQ(dir.read("out"), expected) << hex(dir.read("out"), 128);
}

TEST(Sink, patch_reaches_bytes_already_written_out) {
  TempDir dir;
  Sink sink;
  ASSERT_TRUE(sink.create(dir / "out"));
  sink.write(Bytes(3 << 20, 0));  // more than the buffer holds
  // The write leaves its last 1 MiB in the buffer. This patch flushes it, so the next one also
  // finds its bytes in the file.
  sink.patch32(4, 0x04030201);
  sink.patch32((3 << 20) - 4, 0x08070605);
  sink.close();
  Bytes out = dir.read("out");
  ASSERT_EQ(out.size(), size_t{3 << 20});
  EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + 8)), "00 00 00 00 01 02 03 04 ");
  EXPECT_EQ(hex(Bytes(out.end() - 4, out.end())), "05 06 07 08 ");
}

TEST(Sink, a_sink_dropped_by_a_fatal_error_keeps_what_was_written) {
  TempDir dir;
  {
    Sink sink;
    ASSERT_TRUE(sink.create(dir / "out"));
    // There is no close: the destructor at the end of the scope has to write these three bytes.
    sink.write(Bytes{1, 2, 3});
  }
  EXPECT_EQ(dir.read("out"), (Bytes{1, 2, 3}));
}

// Runs f on a sink writing to the full device and returns how the run ended.
RunEnd endOnFullDevice(const std::function<void(Sink&)>& f) {
  Sink sink;
  // The device opens normally and fails only when written to. Status -1 sets a failed open apart
  // from the ways a run ends.
  if (!sink.create("/dev/full")) return {-1, "cannot open /dev/full"};
  try {
    f(sink);
  } catch (const RunEnd& end) {
    return end;
  }
  return {0, "no error"};
}

TEST(Sink, write_errors_end_the_run) {
  const std::string message = "ERROR: unable to write wavFile /dev/full\n";
  const std::function<void(Sink&)> cases[] = {
      [](Sink& s) {
        // One byte fits the buffer, so the error first appears in the flush that close makes.
        s.put(0x55);
        s.close();
      },
      [](Sink& s) {
        Bytes big(3 << 20, 0x55);
        // Three times the buffer's size, so write itself has to flush and fails.
        s.write(big);
      },
      [](Sink& s) {
        s.write(Bytes(64, 0));
        s.patch32(4, 1);  // patched in the buffer; the disk refuses it at close
        s.close();
      },
  };
  int n = 0;
  for (const auto& f : cases) {
    RunEnd end = endOnFullDevice(f);
    EXPECT_EQ(end.status, 1) << "case " << n;
    EXPECT_EQ(end.message, message) << "case " << n;
    EXPECT_FALSE(end.toStderr) << "case " << n;
    ++n;
  }
}

}  // namespace
