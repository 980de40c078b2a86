// Fuzzes one image through identification and the whole stream writer.
// The first four input bytes choose the settings, the rest is the image;
// short inputs are padded to the nearest size the converter takes, so the
// interesting paths (schemes, header pages, CRC lists) are reached.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "cart/schemes.h"
#include "scratch.h"
#include "tonebin/run.h"

namespace {

const std::string& scratchImage() {
  static const std::string name = makeScratchDir("tonebin-fuzz") + "/img.bin";
  return name;
}

const std::vector<size_t> kSizes = imageSizes();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t a = data[0], b = data[1], c = data[2], d = data[3];
  std::vector<uint8_t> image(data + 4, data + size);
  if (a & 0x80) {
    // Pad up to a size the converter takes, repeating the bytes given.
    size_t want = kSizes[(a >> 3) % kSizes.size()];
    if (image.empty()) image.push_back(0);
    size_t given = image.size();
    image.resize(want);
    for (size_t i = given; i < want; ++i) image[i] = image[i % given];
  }
  {
    std::ofstream f(scratchImage(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  }

  CommandLine cl;
  Settings& s = cl.settings;
  s.target = (a & 1) ? Target::Supercharger : Target::CuttleCart;
  s.output = (a >> 1) & 1 ? OutputKind::Raw : OutputKind::Wav;
  bool rate44 = (a >> 2) & 1;
  s.format = !rate44                            ? SampleFormat::Mono22050
             : (b & 1) && image.size() <= 16384 ? SampleFormat::Stereo16
                                                : SampleFormat::Mono44100;
  s.waveform = (b >> 1) & 1 ? Waveform::Sine : Waveform::Square;
  s.sendBlankPages = (b >> 2) & 1;
  s.speed = (b >> 3) % 5;
  if ((b >> 6) && c % 11) s.volumeTenths = c % 11;
  if ((d & 1) && c) s.controlByte = c;
  if (d & 2) s.scheme = static_cast<SchemeId>((d >> 2) % std::size(kSchemes));
  if ((d >> 7) & 1) s.startAddress = static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(c * 7));
  if ((c >> 7) & 1) s.multiLoadByte = d;
  s.detail = (c >> 2) & 3;
  s.outputName = "/dev/null";
  std::string entry = scratchImage();
  if (a & 0x40) entry += "+" + scratchImage();
  cl.names.push_back(entry);

  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  runConversion(cl, con);
  return 0;
}
