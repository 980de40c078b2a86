/*
 * Computes the output a conversion is expected to give, for tests to compare with. The load
 * builders turn an image into a start address, control bytes and page records; stream() serialises
 * these with their checksums and tones; render() draws each bit as samples. rawFile and wavFile
 * join the steps, both with the clearing tone first. The functions share no state, and the wave
 * shapes come from bitPeriod and toOutputBytes.
 */
#include "support/load_model.h"

#include <cmath>

#include "audio/waveform.h"

namespace model {

Bytes page(const Bytes& image, size_t p) {
  return Bytes(image.begin() + static_cast<long>(p * 256),
               image.begin() + static_cast<long>(p * 256 + 256));
}

bool isBlank(const Bytes& image, size_t p) {
  // Blank means one repeated value, whatever it is, not just zero.
  for (size_t j = 1; j < 256; ++j)
    if (image[p * 256 + j] != image[p * 256]) return false;
  return true;
}

uint8_t pageBank(unsigned bank, unsigned pageInBank) {
  // Bank 5, page 3 gives 1 | 3 << 2 | 1 << 5 = 0x2D.
  return static_cast<uint8_t>((bank % 4) | pageInBank << 2 | (bank / 4) << 5);
}

Load cartridgeLoad(const Bytes& image, const Cartridge& c) {
  size_t pages = image.size() / 256;
  // A negative startPage picks page 15 for images of 4K and up, else page 7. For 2K the address is
  // then read at 7 * 256 + 0xFC = 0x7FC, low byte first.
  int startPage = c.startPage >= 0 ? c.startPage : (pages >= 16 ? 15 : 7);
  size_t vector = static_cast<size_t>(startPage) * 256 + 0xFC;
  Load l;
  l.start = static_cast<uint16_t>(image[vector] | image[vector + 1] << 8);
  l.control = c.control;
  for (size_t p = 0; p < pages; ++p) {
    bool blank = isBlank(image, p);
    if (!blank) ++l.nonBlank;
    if (blank && !c.allPages) continue;
    // The place comes from the page's position in the image, so skipped blank pages do not shift
    // later ones: page 10 goes to page 2 of the bank after firstBank.
    auto bank = static_cast<unsigned>(p / 8) + c.firstBank;
    l.records.push_back({pageBank(bank, static_cast<unsigned>(p % 8)), page(image, p)});
  }
  return l;
}

Load headerPageLoad(const Bytes& image, bool allPages) {
  const size_t h = 8192;
  Load l;
  l.start = static_cast<uint16_t>(image[h] | image[h + 1] << 8);
  l.control = image[h + 2];
  l.multi = image[h + 5];
  // A larger count in the image is cut to 24 pages.
  int count = image[h + 3] > 24 ? 24 : image[h + 3];
  for (int p = 0; p < count; ++p) {
    bool blank = isBlank(image, static_cast<size_t>(p));
    if (!blank) ++l.nonBlank;
    if (blank && !allPages) continue;
    l.records.push_back(
        {image[h + 16 + static_cast<size_t>(p)], page(image, static_cast<size_t>(p))});
  }
  return l;
}

Load bareImageLoad(const Bytes& image, bool allPages) {
  Load l = cartridgeLoad(image, Cartridge{0x1D, 0, allPages, 23});
  return l;
}

Bytes headerBlock(const Load& l) {
  // A pageCount of zero or more overrides the true number of records, so a header can disagree
  // with what follows it.
  int count = l.pageCount >= 0 ? l.pageCount : static_cast<int>(l.records.size());
  // Blank pages do not count here, even when they are sent. With 24 non-blank pages, 6144 / 21 is
  // cut to 292, and 548 is stored as 24 02 in hex.
  unsigned speed = 256u * static_cast<unsigned>(l.nonBlank) / 21 + 256;
  Bytes b = {static_cast<uint8_t>(l.start & 0xFF),
             static_cast<uint8_t>(l.start >> 8),
             l.control,
             static_cast<uint8_t>(count & 0xFF),
             0,
             l.multi,
             static_cast<uint8_t>(speed & 0xFF),
             static_cast<uint8_t>(speed >> 8)};
  unsigned sum = 0;
  for (uint8_t x : b) sum += x;
  // Byte 4 was zero while summing, so the whole block now adds up to 0x55 modulo 256: a sum of
  // 0x130 gives 0x25.
  b[4] = static_cast<uint8_t>((0x55 - sum) & 0xFF);
  return b;
}

Tones tonesFor(int sampleRate, int zeroSamples, int oneSamples, double headerSeconds) {
  // This is bytes per second for a byte with four zeros and four ones, as 0x55 has. At 44100 Hz
  // with 6 and 10 samples it is 689, so one second gives tones of 688, 1377 and 343 bytes.
  int rate = sampleRate / (zeroSamples + oneSamples) / 4;
  Tones t;
  double header = std::floor(rate * headerSeconds);
  t.header = header >= 1 ? static_cast<int>(header) - 1 : 0;
  double twice = std::ceil(2 * rate * headerSeconds);
  t.interLoad = twice >= 1 ? static_cast<int>(twice) - 1 : 0;
  t.closing = rate / 2 > 1 ? rate / 2 - 1 : 0;
  return t;
}

Bytes stream(const std::vector<Load>& loads, const Tones& tones) {
  Bytes s;
  for (size_t i = 0; i < loads.size(); ++i) {
    const Load& l = loads[i];
    s.insert(s.end(), static_cast<size_t>(tones.header), 0x55);
    // 0x55 alternates 0 and 1; the two zero bits ending 0x54 break that pattern just before the
    // header.
    s.push_back(0x54);
    Bytes h = headerBlock(l);
    s.insert(s.end(), h.begin(), h.end());
    for (const Record& r : l.records) {
      unsigned sum = r.pageBank;
      for (uint8_t d : r.data) sum += d;
      s.push_back(r.pageBank);
      // Page&bank byte, checksum and data together add up to 0x55 modulo 256.
      s.push_back(static_cast<uint8_t>((0x55 - sum) & 0xFF));
      s.insert(s.end(), r.data.begin(), r.data.end());
    }
    // An inter-load tone is followed by the next load's own header tone.
    int tone = i + 1 < loads.size() ? tones.interLoad : tones.closing;
    s.insert(s.end(), static_cast<size_t>(tone), 0x55);
  }
  return s;
}

Audio audioFor(SampleFormat format, int zeroSamples, int oneSamples, Waveform waveform,
               std::optional<int> volumeTenths) {
  Audio a;
  bool low = format == SampleFormat::Mono22050;
  a.sampleRate = low ? 22050 : 44100;
  a.channels = format == SampleFormat::Stereo16 ? 2 : 1;
  a.bitsPerSample = format == SampleFormat::Stereo16 ? 16 : 8;
  a.zero = toOutputBytes(bitPeriod(zeroSamples, waveform, volumeTenths), SampleLayout{format});
  a.one = toOutputBytes(bitPeriod(oneSamples, waveform, volumeTenths), SampleLayout{format});
  a.clearing =
      toOutputBytes(bitPeriod(low ? 26 : 51, Waveform::Sine, volumeTenths), SampleLayout{format});
  // Both choices last about a tenth of a second: 84 * 26 samples at 22050 Hz, 86 * 51 at 44100 Hz.
  a.clearingPeriods = low ? 84 : 86;
  return a;
}

Bytes render(const Bytes& stream, const Audio& a) {
  Bytes out;
  for (uint8_t byte : stream) {
    // The highest bit goes first. Zeros and ones may differ in length, so the size depends on the
    // bits as well as the byte count.
    for (int bit = 7; bit >= 0; --bit) {
      const Bytes& wave = (byte >> bit) & 1 ? a.one : a.zero;
      out.insert(out.end(), wave.begin(), wave.end());
    }
  }
  return out;
}

Bytes wavHeader(const Audio& a, uint32_t dataBytes) {
  Bytes b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto id = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
  };
  uint32_t block = static_cast<uint32_t>(a.channels * a.bitsPerSample / 8);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data chunk's head make 36.
  id("RIFF"), put(dataBytes + 36, 4), id("WAVE");
  id("fmt "), put(16, 4), put(1, 2), put(static_cast<uint32_t>(a.channels), 2);
  put(static_cast<uint32_t>(a.sampleRate), 4), put(static_cast<uint32_t>(a.sampleRate) * block, 4);
  put(block, 2), put(static_cast<uint32_t>(a.bitsPerSample), 2);
  id("data"), put(dataBytes, 4);
  return b;
}

Bytes clearingTone(const Audio& a) {
  Bytes out;
  for (int k = 0; k < a.clearingPeriods; ++k)
    out.insert(out.end(), a.clearing.begin(), a.clearing.end());
  return out;
}

Bytes rawFile(const std::vector<Load>& loads, const Audio& a, const Tones& tones) {
  Bytes out = clearingTone(a);
  Bytes s = stream(loads, tones);
  // Only the clearing tone is in samples here; the loads follow as plain stream bytes, not drawn
  // as waves.
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes wavFile(const std::vector<Load>& loads, const Audio& a, const Tones& tones) {
  Bytes body = clearingTone(a);
  Bytes drawn = render(stream(loads, tones), a);
  body.insert(body.end(), drawn.begin(), drawn.end());
  // The header holds the size of the finished body, clearing tone included, so it is made last.
  Bytes out = wavHeader(a, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace model
