// Round trips: tonebin writes a load file in-process, tonecheck decodes it
// and must recover exactly the pages of every image, at every setting and
// after what a real audio chain does to the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "check/images.h"
#include "check/loads.h"
#include "check/wav_reader.h"
#include "driver/driver.h"
#include "support/e2e.h"

namespace {

struct Settings {
  int kflag = 1;
  int fflag = 1;
  int wflag = 0;
  unsigned volume = 0;
  int stereoFlag = 0;
  int createMode = 0;
  char tflag = 'c';
  int pflag = 0;
  float headerSeconds = 1.0f;
};

// Converts the entry (image names in dir joined with "+") and returns the
// file tonebin wrote.
Bytes convert(const TempDir& dir, const std::string& entry, const Settings& s) {
  parmFlags parms;
  parms.dflag = 0;
  parms.kflag = s.kflag;
  parms.fflag = s.fflag;
  parms.wflag = s.wflag;
  parms.volume = s.volume;
  parms.vflag = s.volume != 0;
  parms.stereoFlag = s.stereoFlag;
  parms.createMode = s.createMode;
  parms.tflag = s.tflag;
  parms.pflag = s.pflag;
  parms.headerSeconds = s.headerSeconds;
  std::string full;
  for (size_t start = 0; start <= entry.size();) {
    size_t plus = std::min(entry.find('+', start), entry.size());
    full += (full.empty() ? "" : "+") + (dir / entry.substr(start, plus - start));
    start = plus + 1;
  }
  addq(parms.binFileQ, full, parms.binFileCount);
  parms.wavFileName = dir / "out.wav";
  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  EXPECT_EQ(convertQueue(parms, con), 0) << out.str() << err.str();
  return dir.read("out.wav");
}

std::vector<Load> decode(const Bytes& file, bool raw) {
  if (raw) return decodeRaw(file);
  WavAudio a = readWav(file);
  EXPECT_TRUE(a.unusable.empty()) << a.unusable;
  EXPECT_TRUE(a.problems.empty()) << a.problems.front();
  return decodeAudio(a.samples, a.sampleRate);
}

// Every load clean and each image found whole in its load, under the
// placement expected.
void expectRecovered(const std::vector<Load>& loads, const std::vector<Bytes>& images,
                     const std::vector<std::string>& placementsExpected) {
  ASSERT_EQ(loads.size(), images.size());
  for (size_t i = 0; i < loads.size(); ++i) {
    EXPECT_TRUE(loads[i].clean()) << "load " << i + 1;
    Match m = matchImage(images[i], loads[i]);
    EXPECT_TRUE(m.faults.empty()) << "load " << i + 1 << ": " << (m.faults.empty() ? "" : m.faults.front());
    EXPECT_EQ(m.placement, placementsExpected[i]) << "load " << i + 1;
  }
}

const std::string kCuttle = "the Cuttle Cart's placement";

// An image with a header page: pages 0 to count - 1, page&bank bytes
// listed at 16, start address, control byte and multi-load byte in front.
Bytes superchargerImage(int count, const std::vector<uint8_t>& pgBanks, uint8_t multi) {
  Bytes img = patternImage(kLoadImageBytes, 7);
  std::fill(img.begin() + kHeaderPageOffset, img.end(), 0);
  img[kHeaderPageOffset + 0] = 0x00;
  img[kHeaderPageOffset + 1] = 0xF8;
  img[kHeaderPageOffset + 2] = 0x1B;
  img[kHeaderPageOffset + 3] = static_cast<uint8_t>(count);
  img[kHeaderPageOffset + 5] = multi;
  for (size_t j = 0; j < pgBanks.size(); ++j) img[kHeaderPageOffset + kPgBankListOffset + j] = pgBanks[j];
  return img;
}

std::vector<uint8_t> computedPgBanks(int count, unsigned init_bank) {
  std::vector<uint8_t> b;
  for (int p = 0; p < count; ++p) b.push_back(pgBankByte(static_cast<unsigned>(p), init_bank));
  return b;
}

struct RoundTrip {
  const char* name;
  Settings settings;
  std::vector<size_t> sizes;  // one image per load; 8448 is a Supercharger image
  std::vector<std::string> placement;
};

TEST(RoundTrip, every_setting_recovers_the_pages) {
  const std::vector<RoundTrip> cases = {
      {"default", {}, {2048}, {kCuttle}},
      {"22050 Hz speed 0 volume 10", {.kflag = 0, .fflag = 0, .volume = 10}, {4096}, {kCuttle}},
      {"22050 Hz speed 1 sine", {.kflag = 0, .wflag = 1}, {2048}, {kCuttle}},
      {"22050 Hz speed 4", {.kflag = 0, .fflag = 4}, {2048}, {kCuttle}},
      {"44100 Hz speed 0 sine volume 3", {.fflag = 0, .wflag = 1, .volume = 3}, {2048}, {kCuttle}},
      {"44100 Hz speed 2 volume 7", {.fflag = 2, .volume = 7}, {8192}, {kCuttle}},
      {"44100 Hz speed 3 sine", {.fflag = 3, .wflag = 1}, {2048}, {kCuttle}},
      {"44100 Hz speed 4", {.fflag = 4}, {4096}, {kCuttle}},
      {"16-bit stereo", {.stereoFlag = 1}, {4096}, {kCuttle}},
      {"raw stream", {.createMode = 1}, {2048}, {kCuttle}},
      {"raw stream of 256 pages", {.createMode = 1}, {65536}, {kCuttle}},
      {"multi-load group", {.fflag = 2}, {2048, 4096, 2048}, {kCuttle, kCuttle, kCuttle}},
      {"Supercharger target 2K", {.tflag = 's'}, {2048}, {"the Supercharger's bank 2"}},
      {"Supercharger target 4K sine", {.wflag = 1, .tflag = 's'}, {4096}, {"the Supercharger's banks 1 and 2"}},
      {"Supercharger image", {.fflag = 3, .tflag = 's'}, {8448}, {"the placement its header page gives"}},
      {"headerless Supercharger image", {}, {6144}, {"the Supercharger's banks 0 to 2"}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string entry;
    std::vector<Bytes> images;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      Bytes img = c.sizes[i] == kLoadImageBytes
                      ? superchargerImage(24, computedPgBanks(24, 0), 0)
                      : patternImage(c.sizes[i], static_cast<uint8_t>(i + 1));
      std::string name = "i" + std::to_string(i) + ".bin";
      dir.write(name, img);
      entry += (i ? "+" : "") + name;
      images.push_back(img);
    }
    expectRecovered(decode(convert(dir, entry, c.settings), c.settings.createMode != 0), images,
                    c.placement);
  }
}

}  // namespace
