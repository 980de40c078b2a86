// A cue sheet of the run's files, for burning an audio CD whose tracks are
// the loads: one FILE for each file written, one TRACK for each load in
// it, starting where the load's part starts (see loadParts()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CueTrack {
  std::string title;
  uint64_t firstFrame = 0;  // in the file's frames
};

struct CueFile {
  std::string name;  // as the sheet names it: from the sheet's own folder
  bool mp3 = false;  // else a WAVE file (WAV or FLAC)
  std::vector<CueTrack> tracks;
};

// A CD holds at most this many tracks.
inline constexpr int kMaxCdTracks = 99;

// "mm:ss:ff" of a frame at sampleRate in CD frames (75 a second), rounded
// down.
std::string cdTime(uint64_t frame, uint32_t sampleRate);

// The sheet: the tracks numbered from 01 through every file in order.
std::string cueSheetText(const std::vector<CueFile>& files, uint32_t sampleRate);

// The name of output as a cue sheet at cueName names it: from the sheet's
// folder, with "/" between folders.
std::string nameFromCueSheet(const std::string& output, const std::string& cueName);
