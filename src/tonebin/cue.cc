/*
 * Builds a cue sheet's text in memory and works out how the sheet names the audio files; writing
 * it out is left to the caller. cueSheetText prints file names as given apart from their quotes,
 * so they must already have gone through nameFromCueSheet.
 */
#include "tonebin/cue.h"

#include <filesystem>

#include "base/text.h"

namespace {

// A cue sheet quotes its texts and has no way to write a quote inside one.
std::string quoted(std::string text) {
  for (char& c : text)
    if (c == '"') c = '\'';
  return "\"" + text + "\"";
}

}  // namespace

std::string cdTime(uint64_t frame, uint32_t sampleRate) {
  // Multiplying before dividing keeps the precision: at 44100 Hz, frame 1000000 gives 1700 CD
  // frames, printed as 00:22:50. A sampleRate of zero would divide by zero.
  uint64_t cdFrames = frame * 75 / sampleRate;
  return sformat("%02llu:%02llu:%02llu", static_cast<unsigned long long>(cdFrames / 75 / 60),
                 static_cast<unsigned long long>(cdFrames / 75 % 60),
                 static_cast<unsigned long long>(cdFrames % 75));
}

std::string cueSheetText(const std::vector<CueFile>& files, uint32_t sampleRate) {
  std::string text;
  int track = 0;
  for (const CueFile& file : files) {
    text += "FILE " + quoted(file.name) + (file.mp3 ? " MP3\n" : " WAVE\n");
    for (const CueTrack& t : file.tracks) {
      text += sformat("  TRACK %02d AUDIO\n", ++track);
      text += "    TITLE " + quoted(t.title) + "\n";
      text += "    INDEX 01 " + cdTime(t.firstFrame, sampleRate) + "\n";
    }
  }
  return text;
}

std::string nameFromCueSheet(const std::string& output, const std::string& cueName) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(cueName).parent_path();
  fs::path out(output);
  // Sheet and output both start from the current folder, so the name already fits.
  if (folder.empty() && out.is_relative()) return out.generic_string();
  std::error_code ec;
  fs::path from = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
  fs::path to = fs::absolute(out, ec).lexically_normal();
  fs::path relative = to.lexically_relative(from);
  // No relative path exists between different roots, such as two Windows drives; the absolute one
  // stands in.
  return (relative.empty() ? to : relative).generic_string();
}
