// The load stream: the bytes a Supercharger or Cuttle Cart reads from its
// audio input, and how each of them becomes sound.
//
// One load is: a header tone of 0x55 bytes (alternating bits the receiver
// locks on to), the sync byte 0x54, an 8-byte header block (start address,
// control byte, page count, checksum, multi-load byte, two speed bytes) and
// one 258-byte record per 256-byte page (page&bank byte, checksum, data).
// Every checksum makes the bytes it covers sum to 0x55.  A file starts with
// a clearing tone; loads of a multi-load file are joined by a longer run of
// 0x55, and the file ends with a short one.
//
// On the wire a bit is one period of a waveform; a zero is the shorter
// period, a one the longer.  Bytes go out most significant bit first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/sink.h"
#include "audio/waveform.h"
#include "driver/settings.h"

inline constexpr int kPageBytes = 256;
inline constexpr uint8_t kToneByte = 0x55;
inline constexpr uint8_t kSyncByte = 0x54;
inline constexpr uint8_t kChecksumTarget = 0x55;
inline constexpr int kHeaderBlockBytes = 8;

// Period lengths in samples by speed (fflag), rate (kflag: 22050, 44100 Hz)
// and bit value.
inline constexpr int bitLength[5][2][2] = {
    {{5, 9}, {15, 21}}, {{3, 7}, {6, 10}}, {{3, 5}, {5, 8}}, {{3, 5}, {4, 8}}, {{3, 5}, {4, 7}},
};

// The prepared waveforms and timing of a run.  Lengths are the bytes of one
// period as written: samples in mono, 4 bytes a sample in 16-bit stereo.
struct Stream {
  WaveBuffer zeroBit{}, oneBit{}, clearingTone{};
  int zeroBitLength = 0;
  int oneBitLength = 0;
  std::array<int, 2> clearingToneLength = {26, 51};
  int bytesPerSecond = 0;
  float headerSeconds = 1.0f;
  float clearingSeconds = 0.1f;
  int kflag = 1;
  int stereoFlag = 0;
  int createMode = 0;
  Sink* wavFile = nullptr;
  // The eight bit periods of every byte value, most significant bit first,
  // laid end to end: a stream byte costs one copy.
  std::vector<uint8_t> byteWaves;
  std::array<uint32_t, 256> byteWaveOffset{};
  std::array<uint32_t, 256> byteWaveLength{};
};

// Chooses the bit lengths, builds the three waveforms, works out
// bytesPerSecond and parms.hlength, and converts to stereo where asked.
void setUpStream(Stream& s, parmFlags& parms);

// The sample rate of the run.
inline int sampleRate(int kflag) { return kflag == 0 ? 22050 : 44100; }

void putZeroBit(Stream& s);
void putOneBit(Stream& s);
void putByte(Stream& s, uint8_t currByte);
// Eight bit periods, most significant first (mode 0), or the byte itself.
void processByte(Stream& s, uint8_t pByte, int mode);

// The number of clearing-tone periods that open a file.
int clearingToneCount(const Stream& s);
// Stream bytes of the tones.
int headerToneCount(float hlength);
int interLoadToneCount(const Stream& s);
int closingToneCount(const Stream& s);

void writeClearingTone(Stream& s);
void writeHeaderTone(Stream& s, float hlength);  // header tone, then the sync byte
void writeInterLoadTone(Stream& s);
void writeClosingTone(Stream& s);

// The speed bytes carry floor(256 * g / 21) + 256 for g pages to load.
struct SpeedBytes {
  uint8_t speedLow, speedHi;
};
SpeedBytes speedBytes(int gamePageCount);

struct HeaderBlock {
  uint8_t startLo, startHi, controlByte, pageCount, multiByte;
  SpeedBytes speed;
};
std::array<uint8_t, kHeaderBlockBytes> headerBlockBytes(const HeaderBlock& h);
void writeHeaderBlock(Stream& s, const HeaderBlock& h);

// The page&bank byte of page p: bits 0-1 the 2K bank mod 4, bits 2-4 the
// page within that bank, bits 5-7 the bank / 4; init_bank shifts the bank.
uint8_t pgBankByte(unsigned p, unsigned init_bank);
// The record checksum of a page.
uint8_t pageChecksum(uint8_t pg_bank_byte, std::span<const uint8_t, kPageBytes> page);
void writePageRecord(Stream& s, uint8_t pg_bank_byte, uint8_t in_byte,
                     std::span<const uint8_t, kPageBytes> page);

// A page is blank when all its bytes are equal, whatever their value.
bool isBlankPage(std::span<const uint8_t, kPageBytes> page);
