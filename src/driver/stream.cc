/*
 * Turns load bytes into sampled bit periods, or passes them through unchanged when createMode is
 * nonzero, and writes the result to the sink. setUpStream has to run first: it fixes the lengths,
 * timing and waveforms that the counting and writing functions read from the shared Stream. It
 * leaves wavFile alone, so the caller must point that at a sink before any write. Tones of 0x55,
 * header blocks and page records all pass through processByte, while the clearing tone is written
 * directly as samples.
 */
#include "driver/stream.h"

#include <algorithm>
#include <cmath>

namespace {

// The lower bound of 1 keeps the sum of the two bit lengths, which setUpStream divides by, above
// zero.
int clampedLength(int length) { return std::clamp(length, 1, kMaxBitSamples); }

void emitRun(Stream& s, uint8_t byte, int count) {
  for (int k = 0; k < count; ++k) processByte(s, byte, s.createMode);
}

}  // namespace

void setUpStream(Stream& s, parmFlags& parms) {
  // The command line keeps these in range; a record filled some other way
  // is brought into range here, so the samples, their timing and the WAV
  // header always agree.  Stereo is always at 44100 Hz.
  parms.fflag = std::clamp(parms.fflag, 0, 4);
  parms.stereoFlag = parms.stereoFlag ? 1 : 0;
  parms.kflag = parms.stereoFlag ? 1 : std::clamp(parms.kflag, 0, 1);
  parms.volume = std::min(parms.volume, 10u);
  // The range test is negated so that NaN, which fails both comparisons, is replaced too.
  if (!(parms.headerSeconds >= 0.0f && parms.headerSeconds <= 10.0f)) parms.headerSeconds = 1.0f;
  if (!(parms.clearingSeconds >= 0.0f && parms.clearingSeconds <= 10.0f))
    parms.clearingSeconds = 0.1f;
  int fflag = parms.fflag;
  s.kflag = parms.kflag;
  s.stereoFlag = parms.stereoFlag;
  s.createMode = parms.createMode;
  s.headerSeconds = parms.headerSeconds;
  s.clearingSeconds = parms.clearingSeconds;
  // The table entry is rewritten in place for stereo; start from the
  // mono lengths on every run.
  s.clearingToneLength = {26, 51};

  // A length of 0 selects the table entry, so one bit can be given its own length while the other
  // stays standard.
  s.zeroBitLength =
      clampedLength(parms.zeroBitLength ? parms.zeroBitLength : bitLength[fflag][s.kflag][0]);
  s.oneBitLength =
      clampedLength(parms.oneBitLength ? parms.oneBitLength : bitLength[fflag][s.kflag][1]);

  auto volume = static_cast<double>(parms.volume);
  // The clearing tone is a sine whatever the bits are.
  createSineWave(s.clearingTone, s.clearingToneLength[s.kflag], volume, 1);
  createSineWave(s.zeroBit, s.zeroBitLength, volume, parms.wflag);
  createSineWave(s.oneBit, s.oneBitLength, volume, parms.wflag);

  // Timing comes from sample counts, before any stereo conversion.
  s.bytesPerSecond = (sampleRate(s.kflag) / (s.zeroBitLength + s.oneBitLength)) / 4;
  // A 0x55 byte holds four zeros and four ones, hence the division by 4 above: 44100 / (6 + 10) =
  // 2756, and 2756 / 4 = 689 bytes a second. A header of 1.0 second then makes hlength 689.
  parms.hlength = static_cast<float>(
      std::floor(static_cast<double>(s.bytesPerSecond) * static_cast<double>(parms.headerSeconds)));

  // Conversion also rewrites the lengths, 6 and 10 samples becoming 24 and 40 bytes. Timing worked
  // out after it would come to 172 bytes a second instead of 689.
  if (s.stereoFlag) {
    make16BitStereo(s.clearingTone, s.clearingToneLength[1]);
    make16BitStereo(s.zeroBit, s.zeroBitLength);
    make16BitStereo(s.oneBit, s.oneBitLength);
  }

  // This must follow the stereo step, since it copies the periods in their final form. Clearing
  // first lets a Stream be set up again.
  s.byteWaves.clear();
  for (int byte = 0; byte < 256; ++byte) {
    s.byteWaveOffset[byte] = static_cast<uint32_t>(s.byteWaves.size());
    for (int bit = 7; bit >= 0; --bit) {
      bool one = (byte >> bit) & 1;
      const WaveBuffer& wave = one ? s.oneBit : s.zeroBit;
      s.byteWaves.insert(s.byteWaves.end(), wave.begin(),
                         wave.begin() + (one ? s.oneBitLength : s.zeroBitLength));
    }
    // Lengths differ by byte value because ones are longer: with periods of 6 and 10, 0x00 takes
    // 48 bytes, 0x55 takes 64 and 0xFF takes 80.
    s.byteWaveLength[byte] = static_cast<uint32_t>(s.byteWaves.size()) - s.byteWaveOffset[byte];
  }
}

void putZeroBit(Stream& s) {
  s.wavFile->write(
      std::span<const uint8_t>(s.zeroBit.data(), static_cast<size_t>(s.zeroBitLength)));
}

void putOneBit(Stream& s) {
  s.wavFile->write(std::span<const uint8_t>(s.oneBit.data(), static_cast<size_t>(s.oneBitLength)));
}

void putByte(Stream& s, uint8_t currByte) { s.wavFile->put(currByte); }

void processByte(Stream& s, uint8_t pByte, int mode) {
  if (mode != 0) {
    putByte(s, pByte);
    return;
  }
  if (s.byteWaves.empty()) {
    // Waveforms not laid out per byte (a stream set up by hand): bit by bit.
    for (int bit = 7; bit >= 0; --bit) {
      if ((pByte >> bit) & 1)
        putOneBit(s);
      else
        putZeroBit(s);
    }
    return;
  }
  // The same periods putOneBit and putZeroBit write, in one copy.
  s.wavFile->write(std::span<const uint8_t>(s.byteWaves.data() + s.byteWaveOffset[pByte],
                                            s.byteWaveLength[pByte]));
}

// At 44100 Hz mono, 44100 / 51 = 864 periods a second, and 0.1 s gives 86. In stereo the length is
// 204, so 216 a second gives 21, halved upwards to 11.
int clearingToneCount(const Stream& s) {
  int Q = sampleRate(s.kflag) / s.clearingToneLength[s.kflag];
  double S = std::floor(Q * static_cast<double>(s.clearingSeconds));
  if (S <= 0) return 0;
  auto n = static_cast<int>(S);
  // Stereo periods are four times the bytes; half as many of them are sent.
  return s.stereoFlag ? (n + 1) / 2 : n;
}

// The comparison is strict, so a whole hlength of 689 gives 688 bytes, and 0 or 1 gives none.
int headerToneCount(float hlength) {
  int count = 0;
  for (int k = 1; static_cast<float>(k) < hlength; ++k) ++count;
  return count;
}

// H keeps its fraction, unlike hlength: 689 * 0.002 doubles to about 2.76 and gives 2 bytes where
// the header tone gets none.
int interLoadToneCount(const Stream& s) {
  float H = static_cast<float>(s.bytesPerSecond) * s.headerSeconds;
  int count = 0;
  for (int k = 1; static_cast<float>(k) < 2 * H; ++k) ++count;
  return count;
}

// For 689 bytes a second this is 344 - 1 = 343; the floor at 0 covers rates of 0 and 1.
int closingToneCount(const Stream& s) { return std::max(0, s.bytesPerSecond / 2 - 1); }

// Bypasses processByte, so createMode has no effect on this tone.
void writeClearingTone(Stream& s) {
  std::span<const uint8_t> period(s.clearingTone.data(),
                                  static_cast<size_t>(s.clearingToneLength[s.kflag]));
  for (int k = clearingToneCount(s); k > 0; --k) s.wavFile->write(period);
}

// The sync byte differs from the tone only in its last bit, which breaks the alternation. It is
// sent even when the tone count is 0.
void writeHeaderTone(Stream& s, float hlength) {
  emitRun(s, kToneByte, headerToneCount(hlength));
  processByte(s, kSyncByte, s.createMode);
}

void writeInterLoadTone(Stream& s) { emitRun(s, kToneByte, interLoadToneCount(s)); }

void writeClosingTone(Stream& s) { emitRun(s, kToneByte, closingToneCount(s)); }

SpeedBytes speedBytes(int gamePageCount) {
  return {static_cast<uint8_t>(256 * gamePageCount / 21),
          static_cast<uint8_t>(gamePageCount / 21 + 1)};
}

// Slot 4 stays 0 while summing, so the checksum does not count itself. A sum of 0x28C gives 0x55 -
// 0x8C = 0xC9 modulo 256.
std::array<uint8_t, kHeaderBlockBytes> headerBlockBytes(const HeaderBlock& h) {
  std::array<uint8_t, kHeaderBlockBytes> b = {
      h.startLo, h.startHi,   h.controlByte,    h.pageCount,
      0,         h.multiByte, h.speed.speedLow, h.speed.speedHi};
  unsigned sum = 0;
  for (uint8_t byte : b) sum += byte;
  b[4] = static_cast<uint8_t>(kChecksumTarget - sum);
  return b;
}

void writeHeaderBlock(Stream& s, const HeaderBlock& h) {
  for (uint8_t byte : headerBlockBytes(h)) processByte(s, byte, s.createMode);
}

// init_bank is added to the low bits, so (p % 32) / 8 + init_bank must stay below 4 or it carries
// into the page field. Page 15 from bank 1 gives 1 + 28 + 1 = 0x1E.
uint8_t pgBankByte(unsigned p, unsigned init_bank) {
  return static_cast<uint8_t>(32 * (p / 32) + ((p % 32) / 8) + 4 * (p % 8) + init_bank);
}

uint8_t pageChecksum(uint8_t pg_bank_byte, std::span<const uint8_t, kPageBytes> page) {
  unsigned sum = 0;
  for (uint8_t byte : page) sum += byte;
  return static_cast<uint8_t>(kChecksumTarget - pg_bank_byte - sum);
}

// in_byte is written as given; the caller gets it from pageChecksum with the same pg_bank_byte.
void writePageRecord(Stream& s, uint8_t pg_bank_byte, uint8_t in_byte,
                     std::span<const uint8_t, kPageBytes> page) {
  processByte(s, pg_bank_byte, s.createMode);
  processByte(s, in_byte, s.createMode);
  for (uint8_t byte : page) processByte(s, byte, s.createMode);
}

bool isBlankPage(std::span<const uint8_t, kPageBytes> page) {
  return std::adjacent_find(page.begin(), page.end(), std::not_equal_to<>()) == page.end();
}
