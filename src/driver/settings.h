// The settings of one run: filled once from the command line, read by every
// part of the program.  The driver also keeps the header-tone length and
// each image's start address here, and a 64K image raises pflag.
#pragma once

#include <cstdint>
#include <string>

#include "cli/queue.h"

struct parmFlags {
  int dflag = 1;            // detail level; above 3 behaves as 3
  int fflag = 1;            // load speed 0..4, first index into bitLength
  int kflag = 1;            // 0 = 22050 Hz, 1 = 44100 Hz
  int wflag = 0;            // 0 = square bits, 1 = sine bits
  int stereoFlag = 0;       // 1 = 16-bit stereo at 44100 Hz
  int mflag = 0;            // multi is to be sent as the multi-load byte
  int pflag = 0;            // send blank pages too
  int sflag = 0;            // startHi/startLo were given
  int vflag = 0;            // a volume was given
  char tflag = 'c';         // 'c' = Cuttle Cart, 's' = Supercharger
  int zeroBitLength = 0;    // user's zero-bit length in samples; 0 = from the table
  int oneBitLength = 0;     // user's one-bit length in samples; 0 = from the table
  int control = 0;          // user's control byte; 0 = none
  int createMode = 0;       // 0 = WAV, 1 = raw load stream
  int binFileCount = 0;     // queue entries, that is output files
  int bankSwitchMode = -1;  // scheme named with -b; -1 = none
  float headerSeconds = 1.0f;
  float clearingSeconds = 0.1f;
  float hlength = 0;        // header tone in stream bytes, a whole number
  std::string wavFileName;  // -o, or the current entry's default name
  std::string fullPath;     // directory prefix for several output files
  Queue binFileQ;
  unsigned multi = 0;
  unsigned volume = 0;  // 1..10; 0 = not given
  uint8_t startHi = 0;
  uint8_t startLo = 0;
};
