// A multi-load entry as a file per load, for players that play tracks: an
// MP3 player's "next" or a CD's track does what the pause between loads
// does.  Each part is a whole file of the run's format whose frames are
// the entry's own, cut where the next load's lead-in tone starts, so the
// parts joined in order are the single file's frames exactly; beside them
// an extended M3U playlist lists them in order.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/renderer.h"
#include "io/byte_sink.h"
#include "io/output_file.h"
#include "plan/settings.h"

struct PartFile {
  std::string name;
  std::string title;  // "game1 – load 1 of 3"
  FrameSpan frames;
};

// The title of part `part` (from 1) of `parts`, after the game's name part.
std::string partTitle(const std::string& game, int part, int parts);

// Opens output for name, or ends the run: "ERROR: unable to create wavFile
// NAME" (or what names the file in place of "wavFile": "playlist"), and
// the system's reason on a line of its own.  kind as OutputFile::holds().
void openOrFail(OutputFile& output, const std::string& name, const std::string& kind,
                const char* what = "wavFile");
// A text file written whole, as an output file is.
void writeTextFile(const std::string& name, const std::string& text, const char* what);

// Takes the entry's frames and writes each part in turn, each committed
// once its last frame is in.
class PartFiles : public ByteSink {
 public:
  PartFiles(const Settings& settings, const riff::PcmFormat& pcm, std::vector<PartFile> parts);
  ~PartFiles() override;
  void write(std::span<const uint8_t> frames) override;
  // Ends the run unless every part was written whole.
  void finish();

 private:
  struct Open;
  void openNext();
  void closeCurrent();

  const Settings& settings_;
  riff::PcmFormat pcm_;
  std::vector<PartFile> parts_;
  size_t next_ = 0;
  uint64_t left_ = 0;  // bytes of the open part still to come
  std::unique_ptr<Open> open_;
};

// The playlist of the parts, the names relative to its own folder (the
// parts lie beside it) and the lengths in whole seconds, rounded up.
std::string playlistText(const std::vector<PartFile>& parts, uint32_t sampleRate);
