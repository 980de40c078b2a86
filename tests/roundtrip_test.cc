// Round trips: tonebin writes a load file in-process, tonecheck decodes it
// and must recover exactly the pages of every image, at every setting and
// after what a real audio chain does to the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "format/load_format.h"
#include "format/riff.h"
#include "support/e2e.h"
#include "support/inprocess.h"
#include "support/wav.h"

namespace {

struct Options {
  SampleFormat format = SampleFormat::Mono44100;
  int speed = 1;
  Waveform waveform = Waveform::Square;
  std::optional<int> volume = std::nullopt;
  OutputKind output = OutputKind::Wav;
  Target target = Target::CuttleCart;
  bool sendBlankPages = false;
  float headerSeconds = 1.0f;
};

// Converts the entry (image names in dir joined with "+") and returns the
// file tonebin wrote.
Bytes convert(const TempDir& dir, const std::string& entry, const Options& o) {
  Settings s = quietSettings(false);
  s.format = o.format;
  s.speed = o.speed;
  s.waveform = o.waveform;
  s.volumeTenths = o.volume;
  s.output = o.output;
  s.target = o.target;
  s.sendBlankPages = o.sendBlankPages;
  s.headerSeconds = o.headerSeconds;
  s.outputName = "out.wav";
  RunResult r = convertIn(dir, s, {entry});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return dir.read("out.wav");
}

// tonecheck's verdict on a file made here, with the images it should hold:
// its exit status and what it printed.
RunResult check(const Bytes& file, bool raw, const std::vector<Bytes>& images) {
  TempDir dir;
  dir.write("load", file);
  std::vector<std::string> args;
  if (raw) args.push_back("--raw");
  args.push_back("load");
  for (size_t i = 0; i < images.size(); ++i) {
    std::string name = "image" + std::to_string(i) + ".bin";
    dir.write(name, images[i]);
    args.push_back(name);
  }
  return runProgram(TONECHECK_BINARY, args, dir.path());
}

// Every load clean and each image found whole in its load, under the
// placement expected.
void expectRecovered(const Bytes& file, bool raw, const std::vector<Bytes>& images,
                     const std::vector<std::string>& placementsExpected) {
  RunResult r = check(file, raw, images);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& placement : placementsExpected)
    EXPECT_NE(r.out.find(placement), std::string::npos) << placement << " in\n" << r.out;
}

const std::string kCuttle = "the Cuttle Cart's placement";

// The page&bank bytes of count pages placed from firstBank on.
std::vector<uint8_t> pageBanksFrom(int count, unsigned firstBank) {
  std::vector<uint8_t> b;
  for (int p = 0; p < count; ++p)
    b.push_back(load::pageBankByte(static_cast<unsigned>(p), firstBank));
  return b;
}

struct RoundTrip {
  const char* name;
  Options settings;
  std::vector<size_t> sizes;  // one image per load; 8448 is a Supercharger image
  std::vector<std::string> placement;
};

TEST(RoundTrip, every_setting_recovers_the_pages) {
  const std::vector<RoundTrip> cases = {
      {"default", {}, {2048}, {kCuttle}},
      {"22050 Hz speed 0 volume 10",
       {.format = SampleFormat::Mono22050, .speed = 0, .volume = 10},
       {4096},
       {kCuttle}},
      {"22050 Hz speed 1 sine",
       {.format = SampleFormat::Mono22050, .waveform = Waveform::Sine},
       {2048},
       {kCuttle}},
      {"22050 Hz speed 4", {.format = SampleFormat::Mono22050, .speed = 4}, {2048}, {kCuttle}},
      {"44100 Hz speed 0 sine volume 3",
       {.speed = 0, .waveform = Waveform::Sine, .volume = 3},
       {2048},
       {kCuttle}},
      {"44100 Hz speed 2 volume 7", {.speed = 2, .volume = 7}, {8192}, {kCuttle}},
      {"44100 Hz speed 3 sine", {.speed = 3, .waveform = Waveform::Sine}, {2048}, {kCuttle}},
      {"44100 Hz speed 4", {.speed = 4}, {4096}, {kCuttle}},
      {"16-bit stereo", {.format = SampleFormat::Stereo16}, {4096}, {kCuttle}},
      {"raw stream", {.output = OutputKind::Raw}, {2048}, {kCuttle}},
      {"raw stream of 256 pages", {.output = OutputKind::Raw}, {65536}, {kCuttle}},
      {"multi-load group", {.speed = 2}, {2048, 4096, 2048}, {kCuttle, kCuttle, kCuttle}},
      {"Supercharger target 2K",
       {.target = Target::Supercharger},
       {2048},
       {"the Supercharger's bank 2"}},
      {"Supercharger target 4K sine",
       {.waveform = Waveform::Sine, .target = Target::Supercharger},
       {4096},
       {"the Supercharger's banks 1 and 2"}},
      {"Supercharger image",
       {.speed = 3, .target = Target::Supercharger},
       {8448},
       {"the placement its header page gives"}},
      {"headerless Supercharger image", {}, {6144}, {"the Supercharger's banks 0 to 2"}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string entry;
    std::vector<Bytes> images;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      Bytes img = c.sizes[i] == supercharger::kImageBytes
                      ? headerPageImage(24, pageBanksFrom(24, 0), 0)
                      : patternImage(c.sizes[i], static_cast<uint8_t>(i + 1));
      std::string name = "i" + std::to_string(i) + ".bin";
      dir.write(name, img);
      entry += (i ? "+" : "") + name;
      images.push_back(img);
    }
    expectRecovered(convert(dir, entry, c.settings), c.settings.output == OutputKind::Raw, images,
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
    double blackman =
        0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2 * std::numbers::pi * u);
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
  Bytes frames;
  for (double v : x)
    wav::putLittleEndian(frames,
                         static_cast<uint16_t>(static_cast<int16_t>(
                             std::clamp(std::lround(v * 256), -32768L, 32767L))),
                         2);
  return wav::pcmFile({1, rate, 16}, frames);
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
      // A phone: its own rate, a little fast, a soft top end, an output
      // stage turned down, and hiss at the same ratio as noise 12 (the
      // column "inverted" says what inverting does).
      {"all at once",
       [](S x, double r, double& o) {
         o = 48000;
         return addNoise(scaled(lowPass(resample(x, r / 48000 * 1.02), 8000, 48000), 0.1), 1.2);
       }},
  };
  return all;
}

bool survives(const Bytes& wav, const Bytes& image) {
  return check(wav, false, {image}).status == 0;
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
      {0, 0, 0, "yyy-yy-yyyyy"}, {0, 1, 0, "yyy-yy-y-yyy"}, {0, 2, 0, "yyy-yy-yyyyy"},
      {1, 0, 0, "yyy-yy-yyyyy"}, {1, 1, 0, "yyy-yy-yyyyy"}, {1, 2, 0, "yyy-yy-yyyyy"},
      {1, 3, 0, "y-y-yy-yyyyy"}, {1, 4, 0, "y-y-yy-yyyyy"}, {0, 0, 1, "yyy-y--yyyyy"},
      {0, 1, 1, "yyy-yy-yyyyy"}, {0, 2, 1, "yyy-y--yyyyy"}, {1, 0, 1, "yyy----yyyy-"},
      {1, 1, 1, "yyy-y--yyyyy"}, {1, 2, 1, "yyy-y--yyyyy"}, {1, 3, 1, "y-y-y--yyyyy"},
      {1, 4, 1, "y-y-y--yyyyy"},
  };
  TempDir dir;
  // Two pages of data between blank ones, behind a half-second tone: short
  // files, so that the whole table takes about a second.
  Bytes image(2048, 0);
  Bytes data = patternImage(512, 3);
  std::copy(data.begin(), data.end(), image.begin() + 1024);
  dir.write("a.bin", image);
  for (const Row& row : rows) {
    Options s{.format = row.kflag ? SampleFormat::Mono44100 : SampleFormat::Mono22050,
              .speed = row.fflag,
              .waveform = row.wflag ? Waveform::Sine : Waveform::Square,
              .headerSeconds = 0.5f};
    // tonebin's 8-bit mono samples, centred on 0.
    Bytes wav = convert(dir, "a.bin", s);
    Signal x;
    for (size_t i = riff::kHeaderBytes; i < wav.size(); ++i) x.push_back(wav[i] - 128.0);
    double rate = row.kflag ? 44100 : 22050;
    std::string got, names;
    for (const Chain& c : chains()) {
      double outRate = 0;
      Signal y = c.apply(x, rate, outRate);
      got += survives(wav16(y, static_cast<uint32_t>(outRate)), image) ? 'y' : '-';
      names += std::string(" ") + c.name + ",";
    }
    EXPECT_EQ(got, row.expected) << (row.kflag ? "44100" : "22050") << " Hz, speed " << row.fflag
                                 << (row.wflag ? ", sine" : ", square") << "; chains:" << names;
  }
}

// Which volumes come through which chains, for the settings a user is
// likeliest to lower the volume at: 'y' where the load arrives whole, one
// mark per chain of the speeds table above and a last one for a player
// whose output clips at half of full scale.  The levels shrink about the
// midline, so a lower volume only trades away the margin over noise.
// README.md's volume advice and docs/tonecheck.md quote this table.
TEST(Degradation, volumes_through_audio_chains) {
  struct Row {
    int kflag, fflag, volume;  // volume 0: no -v
    const char* expected;
  };
  const std::vector<Row> rows = {
      {1, 1, 0, "yyy-yy-yyyyyy"},
      {1, 1, 1, "yyy----yyyy-y"},
      {1, 1, 2, "yyy----yyyy-y"},
      {1, 1, 3, "yyy----yyyy-y"},
      {1, 1, 4, "yyy-y--yyyyyy"},
      {1, 1, 5, "yyy-y--yyyyyy"},
      {1, 1, 6, "yyy-y--yyyyyy"},
      {1, 1, 7, "yyy-y--yyyyyy"},
      {1, 1, 8, "yyy-y--yyyyyy"},
      {1, 1, 9, "yyy-yy-yyyyyy"},
      {1, 1, 10, "yyy-yy-yyyyyy"},
      {0, 2, 0, "yyy-yy-yyyyyy"},
      {0, 2, 1, "yyy----yyyy-y"},
      {0, 2, 2, "yyy----yyyy-y"},
      {0, 2, 3, "yyy----yyyy-y"},
      {0, 2, 4, "yyy-y--yyyy-y"},
      {0, 2, 5, "yyy-y--yyyy-y"},
      {0, 2, 6, "yyy-y--yyyy-y"},
      {0, 2, 7, "yyy-y--yyyyyy"},
      {0, 2, 8, "yyy-y--yyyyyy"},
      {0, 2, 9, "yyy-y--yyyyyy"},
      {0, 2, 10, "yyy-yy-yyyyyy"},
      {1, 4, 0, "y-y-yy-yyyyyy"},
      {1, 4, 1, "yyy----yyyy-y"},
      {1, 4, 2, "yyy----yyyy-y"},
      {1, 4, 3, "yyy----yyyy-y"},
      {1, 4, 4, "yyy-y--yyyyyy"},
      {1, 4, 5, "yyy-y--yyyyyy"},
      {1, 4, 6, "yyy-y--yyyyyy"},
      {1, 4, 7, "yyy-y--yyyyyy"},
      {1, 4, 8, "yyy-yy-yyyyyy"},
      {1, 4, 9, "yyy-yy-yyyyyy"},
      {1, 4, 10, "y-y-yy-yyyyyy"},
  };
  std::vector<Chain> all = chains();
  all.push_back({"clipped at half scale", [](const Signal& x, double r, double& o) {
                   o = r;
                   Signal y = x;
                   for (double& v : y) v = std::clamp(v, -64.0, 64.0);
                   return y;
                 }});
  TempDir dir;
  Bytes image(2048, 0);
  Bytes data = patternImage(512, 3);
  std::copy(data.begin(), data.end(), image.begin() + 1024);
  dir.write("a.bin", image);
  for (const Row& row : rows) {
    Options s{.format = row.kflag ? SampleFormat::Mono44100 : SampleFormat::Mono22050,
              .speed = row.fflag,
              .volume = row.volume ? std::optional<int>(row.volume) : std::nullopt,
              .headerSeconds = 0.5f};
    Bytes wav = convert(dir, "a.bin", s);
    Signal x;
    for (size_t i = riff::kHeaderBytes; i < wav.size(); ++i) x.push_back(wav[i] - 128.0);
    double rate = row.kflag ? 44100 : 22050;
    std::string got;
    for (const Chain& c : all) {
      double outRate = 0;
      Signal y = c.apply(x, rate, outRate);
      got += survives(wav16(y, static_cast<uint32_t>(outRate)), image) ? 'y' : '-';
    }
    EXPECT_EQ(got, row.expected) << (row.kflag ? "44100" : "22050") << " Hz, speed " << row.fflag
                                 << ", volume " << row.volume;
  }
}

// Every volume of both waveforms decodes from the clean file, at every
// speed and rate, and the report gives its level.
TEST(RoundTrip, every_volume_and_waveform_decodes_from_a_clean_file) {
  TempDir dir;
  Bytes image(2048, 0);
  Bytes data = patternImage(512, 5);
  std::copy(data.begin(), data.end(), image.begin() + 1024);
  dir.write("a.bin", image);
  for (SampleFormat format : {SampleFormat::Mono44100, SampleFormat::Mono22050}) {
    for (int speed = 0; speed <= 4; ++speed) {
      for (Waveform wave : {Waveform::Square, Waveform::Sine}) {
        for (int volume = 1; volume <= 10; ++volume) {
          SCOPED_TRACE(sformat("%s, speed %d, %s, -v%d",
                               format == SampleFormat::Mono44100 ? "44100 Hz" : "22050 Hz", speed,
                               wave == Waveform::Sine ? "sine" : "square", volume));
          Options s{.format = format,
                    .speed = speed,
                    .waveform = wave,
                    .volume = volume,
                    .headerSeconds = 0.5f};
          RunResult r = check(convert(dir, "a.bin", s), false, {image});
          EXPECT_EQ(r.status, 0) << r.out;
          EXPECT_NE(r.out.find("\nsignal: highest sample +0."), std::string::npos) << r.out;
        }
      }
    }
  }
}

// What each chain's report says: the cause of every load a chain loses,
// and what the measures of the signal show when the load survives.  The
// chains of the tables above, and three more: a player that clips at +9 dB
// over the file's level, one that turns its volume down during the load
// (a "volume levelling"), and the inversion already among them.
TEST(Degradation, every_chain_gets_the_cause_it_should) {
  struct Words {
    const char* kept;  // in the report of a load that survives, or ""
    const char* lost;  // in the report of one that does not, or ""
  };
  std::vector<Chain> all = chains();
  all.push_back({"clipped at +9 dB", [](const Signal& x, double r, double& o) {
                   o = r;
                   Signal y = x;
                   for (double& v : y) v = std::clamp(v * 2.818, -128.0, 127.0);
                   return y;
                 }});
  all.push_back({"volume ramp to -20 dB", [](const Signal& x, double r, double& o) {
                   o = r;
                   Signal y = x;
                   const auto n = static_cast<double>(y.size());
                   for (size_t i = 0; i < y.size(); ++i)
                     y[i] *= 1 - 0.9 * static_cast<double>(i) / n;
                   return y;
                 }});
  // One entry per chain, in the order of all.
  const std::vector<Words> words = {
      {"", ""},
      {"", "smeared"},
      {"", ""},
      {"", "inverted: its bits start on a falling edge, and a loader times rising edges"},
      {"", "noise"},
      {"", "noise"},
      {"", "noise"},
      {"", ""},
      {"", ""},
      {"", ""},
      {"", ""},
      {"", "weak signal"},
      {"clipping: ", ""},
      {"the level changes by", ""},
  };
  ASSERT_EQ(words.size(), all.size());
  struct Row {
    int kflag, fflag, wflag;
    std::optional<int> volume;
    const char* expected;  // 'y' where the load arrives whole
  };
  const std::vector<Row> rows = {
      {1, 1, 0, std::nullopt, "yyy-yy-yyyyyyy"}, {1, 4, 0, std::nullopt, "y-y-yy-yyyyyyy"},
      {0, 2, 1, std::nullopt, "yyy-y--yyyyyyy"}, {1, 1, 0, 1, "yyy----yyyy-yy"},
      {1, 1, 1, 1, "yyy----yyyy-yy"},
  };
  TempDir dir;
  Bytes image(2048, 0);
  Bytes data = patternImage(512, 3);
  std::copy(data.begin(), data.end(), image.begin() + 1024);
  dir.write("a.bin", image);
  for (const Row& row : rows) {
    Options s{.format = row.kflag ? SampleFormat::Mono44100 : SampleFormat::Mono22050,
              .speed = row.fflag,
              .waveform = row.wflag ? Waveform::Sine : Waveform::Square,
              .volume = row.volume,
              .headerSeconds = 0.5f};
    Bytes wav = convert(dir, "a.bin", s);
    Signal x;
    for (size_t i = riff::kHeaderBytes; i < wav.size(); ++i) x.push_back(wav[i] - 128.0);
    const double rate = row.kflag ? 44100 : 22050;
    std::string got;
    for (size_t c = 0; c < all.size(); ++c) {
      SCOPED_TRACE(sformat("%.0f Hz, speed %d, %s, volume %d, %s", rate, row.fflag,
                           row.wflag ? "sine" : "square", row.volume.value_or(0), all[c].name));
      double outRate = 0;
      Signal y = all[c].apply(x, rate, outRate);
      RunResult r = check(wav16(y, static_cast<uint32_t>(outRate)), false, {image});
      const bool kept = r.status == 0;
      got += kept ? 'y' : '-';
      if (!kept) {
        EXPECT_NE(r.out.find("likely cause: "), std::string::npos) << r.out;
      }
      // A clip over a -v1 file's level stays below full scale.
      const std::string want = kept ? words[c].kept : words[c].lost;
      if (!want.empty() && !(row.volume && want == "clipping: ")) {
        EXPECT_NE(r.out.find(want), std::string::npos) << want << " in\n" << r.out;
      }
      // Only the ramp changes the level.
      if (words[c].kept != std::string("the level changes by")) {
        EXPECT_EQ(r.out.find("the level changes"), std::string::npos) << r.out;
      }
    }
    EXPECT_EQ(got, row.expected) << rate << " Hz, speed " << row.fflag;
  }
}

}  // namespace
