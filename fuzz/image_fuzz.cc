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

#include "cli/queue.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "scratch.h"

namespace {

const std::string& scratchImage() {
  static const std::string name = makeScratchDir("tonebin-fuzz") + "/img.bin";
  return name;
}

constexpr size_t kSizes[] = {2048, 4096, 6144, 8192, 8448, 12288, 16384, 32767, 32768, 65536};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t a = data[0], b = data[1], c = data[2], d = data[3];
  std::vector<uint8_t> image(data + 4, data + size);
  if (a & 0x80) {
    // Pad up to a size the converter takes, repeating the bytes given.
    size_t want = kSizes[(a >> 3) % std::size(kSizes)];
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

  parmFlags parms;
  parms.tflag = (a & 1) ? 's' : 'c';
  parms.createMode = (a >> 1) & 1;
  parms.kflag = (a >> 2) & 1;
  parms.stereoFlag = parms.kflag && (b & 1) && image.size() <= 16384;
  parms.wflag = (b >> 1) & 1;
  parms.pflag = (b >> 2) & 1;
  parms.fflag = (b >> 3) % 5;
  parms.volume = (b >> 6) ? c % 11 : 0;
  parms.control = (d & 1) ? c : 0;
  parms.bankSwitchMode = (d & 2) ? (d >> 2) % 17 : -1;
  parms.sflag = (d >> 7) & 1;
  parms.startHi = c;
  parms.startLo = static_cast<uint8_t>(c * 7);
  parms.mflag = (c >> 7) & 1;
  parms.multi = d;
  parms.dflag = (c >> 2) & 3;
  parms.wavFileName = "/dev/null";
  std::string entry = scratchImage();
  if (a & 0x40) entry += "+" + scratchImage();
  addq(parms.binFileQ, entry, parms.binFileCount);

  std::ostringstream out, err;
  std::istringstream in;
  Console con{out, err, in};
  convertQueue(parms, con);
  return 0;
}
