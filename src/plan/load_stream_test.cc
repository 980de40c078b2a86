/*
 * Plans small images with planLoad(), writes them with writeEntryStream() into a recorder, and
 * compares the order of calls and the resulting bytes with what the tests put together themselves.
 * One Recorder serves as output and as progress listener, so both kinds of call land in one log in
 * the order they came.
 */
#include "plan/load_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace {

// Keeps the stream as bytes, and what happened in order: the tones, the
// loads' headers and pages as the progress hears of them.
class Recorder : public StreamOut, public StreamProgress {
 public:
  // Logged but not added to stream, so the expected bytes start with the first header tone.
  void clearingTone(int periods) override { log.push_back("clearing " + std::to_string(periods)); }
  void repeat(uint8_t byte, int count) override {
    log.push_back(hex(Bytes{byte}) + "x " + std::to_string(count));  // "55 x 40"
    stream.insert(stream.end(), static_cast<size_t>(count), byte);
  }
  // Not logged: headers and pages show in the log through the progress calls.
  void bytes(std::span<const uint8_t> bytes) override {
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  void loadStarting(size_t load) override { log.push_back("load " + std::to_string(load)); }
  void headerSent(size_t load) override { log.push_back("header " + std::to_string(load)); }
  void pageStarting(size_t load, const PageToSend& page) override {
    log.push_back("page " + std::to_string(load) + "." + std::to_string(page.index));
  }

  std::vector<std::string> log;
  Bytes stream;
};

// A 2K image of two pages in use (0 and 7), its reset vector 0xF123.
LoadPlan twoPageLoad(const std::string& name, uint8_t fill) {
  // Pages 1 to 6 stay zero and are left out of the plan, as nothing asks for blank pages.
  Bytes image(2048, 0);
  std::fill_n(image.begin(), 256, fill);
  image[1] = 0x01;  // not blank
  for (size_t i = 0x700; i < 0x800; ++i) image[i] = static_cast<uint8_t>(i);
  // The low byte comes first, at page 7 (0x700) plus 0xFC.
  image[0x7FC] = 0x23;
  image[0x7FD] = 0xF1;
  PlanResult r = planLoad(name, image, image.size(), Settings{}, false);
  EXPECT_TRUE(r.plan);
  return *r.plan;
}

TEST(LoadStream, tones_header_blocks_and_records_in_order) {
  const std::vector<LoadPlan> loads = {twoPageLoad("a.bin", 0x11), twoPageLoad("b.bin", 0x22)};
  Timing t = timingFor(Settings{});
  Recorder r;
  writeEntryStream(loads, t, r, &r);

  const std::string tone = "55 x ";
  // "load 1" stands before the inter-load tone, since the progress call comes ahead of the tone
  // that leads into the load.
  EXPECT_EQ(r.log, (std::vector<std::string>{
                       "clearing " + std::to_string(t.clearingPeriods),
                       "load 0",
                       tone + std::to_string(t.headerToneBytes),
                       "54 x 1",
                       "header 0",
                       "page 0.0",
                       "page 0.7",
                       "load 1",
                       tone + std::to_string(t.interLoadToneBytes),
                       tone + std::to_string(t.headerToneBytes),
                       "54 x 1",
                       "header 1",
                       "page 1.0",
                       "page 1.7",
                       tone + std::to_string(t.closingToneBytes),
                   }));

  // Start 0xF123, control byte 0xCA, 2 pages, multi-load 0, speed bytes
  // of 2 pages (0x18, 0x01), and the checksum that makes them sum to 0x55.
  const Bytes header = {0x23, 0xF1, 0xCA, 0x02, 0x5C, 0x00, 0x18, 0x01};
  Bytes want;
  for (size_t i = 0; i < loads.size(); ++i) {
    size_t tones = static_cast<size_t>(t.headerToneBytes + (i > 0 ? t.interLoadToneBytes : 0));
    want.insert(want.end(), tones, 0x55);
    want.push_back(0x54);
    // One header serves both loads, since the fill byte changes page data but not the vector or
    // the page count. Without the fifth byte the sum is 0x1F9; 0x5C brings it to 0x255, whose low
    // byte is 0x55.
    want.insert(want.end(), header.begin(), header.end());
    // The page bank and checksum come from the plan, so what is tested here is their place in the
    // stream.
    for (const PageToSend& page : loads[i].pages) {
      want.push_back(page.pageBank);
      want.push_back(page.checksum);
      auto data = loads[i].pageData(page.index);
      want.insert(want.end(), data.begin(), data.end());
    }
  }
  want.insert(want.end(), static_cast<size_t>(t.closingToneBytes), 0x55);
  EXPECT_TRUE(sameBytes(r.stream, want));
  // Page 7 of a 2K image lands in bank 0 at page 7.
  EXPECT_EQ(loads[0].pages[1].pageBank, 0x1C);
}

TEST(LoadStream, a_load_of_no_pages_is_its_tones_and_header_block) {
  // Each page is one repeated byte and counts as blank, so none of the eight is sent.
  Bytes image(2048, 0xEA);
  PlanResult p = planLoad("blank.bin", image, image.size(), Settings{}, false);
  ASSERT_TRUE(p.plan);
  ASSERT_EQ(p.plan->pagesSent(), 0);
  Timing t = timingFor(Settings{});
  Recorder r;
  writeEntryStream(std::vector<LoadPlan>{*p.plan}, t, r, &r);
  size_t expected = static_cast<size_t>(t.headerToneBytes) + 1 + load::kHeaderBlockBytes +
                    static_cast<size_t>(t.closingToneBytes);
  EXPECT_EQ(r.stream.size(), expected);
  EXPECT_EQ(r.log.back(), "55 x " + std::to_string(t.closingToneBytes));
}

}  // namespace
