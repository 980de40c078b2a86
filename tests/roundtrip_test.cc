// Round trips: tonebin writes a load file in-process, tonecheck decodes it
// and must recover exactly the pages of every image, at every setting and
// after what a real audio chain does to the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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
#include "support/inprocess.h"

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
  addq(parms.binFileQ, entryIn(dir, entry), parms.binFileCount);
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

// What an audio chain does to a signal, on samples centred on 0 at the
// 8-bit scale.
using Signal = std::vector<double>;

// Band-limited resampling: output sample n is the input at n * step
// (step above 1 shortens the signal).  A windowed sinc with its cutoff
// below both Nyquist frequencies, as a sound card's converter has it; the
// kernel is tabulated once per call.
Signal resample(const Signal& x, double step) {
  constexpr double kZeroCrossings = 12;
  constexpr int kTablePerSample = 512;
  double cutoff = 0.95 * std::min(1.0, 1.0 / step);
  double reach = kZeroCrossings / cutoff;
  std::vector<double> kernel(static_cast<size_t>(reach * kTablePerSample) + 2);
  for (size_t i = 0; i < kernel.size(); ++i) {
    double d = static_cast<double>(i) / kTablePerSample;
    double arg = std::numbers::pi * cutoff * d;
    double sinc = d == 0 ? 1.0 : std::sin(arg) / arg;
    double u = std::min(d / reach, 1.0);
    double blackman = 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2 * std::numbers::pi * u);
    kernel[i] = cutoff * sinc * blackman;
  }
  Signal y(static_cast<size_t>(static_cast<double>(x.size()) / step));
  for (size_t n = 0; n < y.size(); ++n) {
    double t = static_cast<double>(n) * step;
    long lo = std::max(0L, static_cast<long>(std::ceil(t - reach)));
    long hi = std::min(static_cast<long>(x.size()) - 1, static_cast<long>(std::floor(t + reach)));
    double sum = 0;
    for (long k = lo; k <= hi; ++k) {
      double at = std::abs(t - static_cast<double>(k)) * kTablePerSample;
      auto i = static_cast<size_t>(at);
      double frac = at - static_cast<double>(i);
      sum += x[static_cast<size_t>(k)] * (kernel[i] + frac * (kernel[i + 1] - kernel[i]));
    }
    y[n] = sum;
  }
  return y;
}

// A first-order low-pass, as a cable's capacitance and a source's
// resistance make one.
Signal lowPass(Signal x, double cornerHz, double rate) {
  double a = 1 - std::exp(-2 * std::numbers::pi * cornerHz / rate);
  double state = x.empty() ? 0 : x[0];
  for (double& v : x) v = state += a * (v - state);
  return x;
}

// Gaussian noise of the given standard deviation, the same on every run:
// a sum of twelve uniform values from a fixed-seed generator.
Signal addNoise(Signal x, double sigma) {
  std::mt19937 gen(2600);
  for (double& v : x) {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += static_cast<double>(gen()) / 4294967296.0;
    v += sigma * (sum - 6);
  }
  return x;
}

Signal scaled(Signal x, double factor) {
  for (double& v : x) v *= factor;
  return x;
}

// A 16-bit mono WAV of the signal, the form a recording comes in.
Bytes wav16(const Signal& x, uint32_t rate) {
  Bytes b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto id = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
  };
  uint32_t data = static_cast<uint32_t>(2 * x.size());
  id("RIFF"), put(36 + data, 4), id("WAVE"), id("fmt "), put(16, 4), put(1, 2), put(1, 2);
  put(rate, 4), put(2 * rate, 4), put(2, 2), put(16, 2), id("data"), put(data, 4);
  for (double v : x) put(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(v * 256), -32768L, 32767L))), 2);
  return b;
}

// One link of a chain between our file and the device: from a signal at
// its rate to a signal and the rate it is played at.
struct Chain {
  const char* name;
  std::function<Signal(const Signal&, double rate, double& outRate)> apply;
};

const std::vector<Chain>& chains() {
  using S = const Signal&;
  static const std::vector<Chain> all = {
      {"48000 Hz", [](S x, double r, double& o) { return resample(x, r / (o = 48000)); }},
      {"22050 Hz", [](S x, double r, double& o) { return resample(x, r / (o = 22050)); }},
      {"-20 dB", [](S x, double r, double& o) { return o = r, scaled(x, 0.1); }},
      {"inverted", [](S x, double r, double& o) { return o = r, scaled(x, -1); }},
      {"noise 12", [](S x, double r, double& o) { return o = r, addNoise(x, 12); }},
      {"noise 30", [](S x, double r, double& o) { return o = r, addNoise(x, 30); }},
      {"noise 50", [](S x, double r, double& o) { return o = r, addNoise(x, 50); }},
      {"low-pass 4 kHz", [](S x, double r, double& o) { return o = r, lowPass(x, 4000, r); }},
      {"low-pass 2 kHz", [](S x, double r, double& o) { return o = r, lowPass(x, 2000, r); }},
      {"2% fast", [](S x, double r, double& o) { return o = r, resample(x, 1.02); }},
      {"2% slow", [](S x, double r, double& o) { return o = r, resample(x, 1 / 1.02); }},
      // A phone: its own rate, a little fast, a soft top end, an inverting
      // output stage turned down, and hiss at the same ratio as noise 12.
      {"all at once", [](S x, double r, double& o) {
         o = 48000;
         return addNoise(scaled(lowPass(resample(x, r / 48000 * 1.02), 8000, 48000), -0.1), 1.2);
       }},
  };
  return all;
}

bool survives(const Bytes& wav, const Bytes& image) {
  WavAudio a = readWav(wav);
  if (!a.unusable.empty() || !a.problems.empty()) return false;
  std::vector<Load> loads = decodeAudio(a.samples, a.sampleRate);
  return loads.size() == 1 && loads[0].clean() && matchImage(image, loads[0]).faults.empty();
}

// Which speeds and waveforms come through which chains: 'y' where the
// load arrives whole, '-' where it does not, one mark per chain above.
// docs/tonecheck.md shows this table.
TEST(Degradation, speeds_and_waveforms_through_audio_chains) {
  struct Row {
    int kflag, fflag, wflag;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {0, 0, 0, "yyyyyy-yyyyy"}, {0, 1, 0, "yyyyyy-y-yyy"}, {0, 2, 0, "yyyyyy-yyyyy"},
      {1, 0, 0, "yyyyyy-yyyyy"}, {1, 1, 0, "yyyyyy-yyyyy"}, {1, 2, 0, "y-yyyy-yyyyy"},
      {1, 3, 0, "y-yyyy-yyyyy"}, {1, 4, 0, "y-yyyy-yyyyy"},
      {0, 0, 1, "yyyyy--yyyyy"}, {0, 1, 1, "yyyyy--yyyyy"}, {0, 2, 1, "yyyyy--yyyyy"},
      {1, 0, 1, "yyyyy--yyyyy"}, {1, 1, 1, "yyyyy--yyyyy"}, {1, 2, 1, "yyyyy--yyyyy"},
      {1, 3, 1, "y-yyy--y-yyy"}, {1, 4, 1, "y-yyy--yyyyy"},
  };
  TempDir dir;
  // Two pages of data between blank ones, behind a half-second tone: short
  // files, so that the whole table takes about a second.
  Bytes image(2048, 0);
  Bytes data = patternImage(512, 3);
  std::copy(data.begin(), data.end(), image.begin() + 1024);
  dir.write("a.bin", image);
  for (const Row& row : rows) {
    Settings s{.kflag = row.kflag, .fflag = row.fflag, .wflag = row.wflag, .headerSeconds = 0.5f};
    WavAudio a = readWav(convert(dir, "a.bin", s));
    Signal x(a.samples.begin(), a.samples.end());
    std::string got, names;
    for (const Chain& c : chains()) {
      double outRate = 0;
      Signal y = c.apply(x, a.sampleRate, outRate);
      got += survives(wav16(y, static_cast<uint32_t>(outRate)), image) ? 'y' : '-';
      names += std::string(" ") + c.name + ",";
    }
    EXPECT_EQ(got, row.expected) << (row.kflag ? "44100" : "22050") << " Hz, speed " << row.fflag
                                 << (row.wflag ? ", sine" : ", square") << "; chains:" << names;
  }
}

// Volumes 1 to 5 put the middle sample of an odd period at 128, above
// their high level, which moves the edges of short odd periods.
// docs/tonecheck.md describes these limits.
TEST(Degradation, low_volumes_with_odd_periods) {
  struct Row {
    int kflag, fflag;
    const char* expected;  // volumes 1 to 6: 'y' where the load arrives whole
  };
  const std::vector<Row> rows = {{0, 1, "--yyyy"}, {0, 2, "--yyyy"}, {1, 0, "yyyyyy"}, {1, 4, "-yyyyy"}};
  TempDir dir;
  Bytes image = patternImage(2048, 3);
  dir.write("a.bin", image);
  for (const Row& row : rows) {
    std::string got;
    for (unsigned volume = 1; volume <= 6; ++volume) {
      Settings s{.kflag = row.kflag, .fflag = row.fflag, .volume = volume, .headerSeconds = 0.5f};
      std::vector<Load> loads = decodeAudio(readWav(convert(dir, "a.bin", s)).samples, row.kflag ? 44100 : 22050);
      got += loads.size() == 1 && loads[0].clean() && matchImage(image, loads[0]).faults.empty() ? 'y' : '-';
    }
    EXPECT_EQ(got, row.expected) << (row.kflag ? "44100" : "22050") << " Hz, speed " << row.fflag;
  }
}

}  // namespace
