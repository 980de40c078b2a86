// What tonecheck says about a check: each load as it arrives, what follows
// the last, how the images compare, and the verdict; and the extract and
// the plot made from the same loads.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "check/decode/loads.h"
#include "check/report/findings.h"
#include "check/report/options.h"
#include "check/report/plot.h"

inline constexpr int kCheckClean = 0;
inline constexpr int kCheckFault = 1;

struct Image {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Prints the loads as they arrive and keeps what the end of the run needs:
// the loads the images are compared with, the extract and the plot.
class Report {
 public:
  // meter is the audio's, or null for a raw stream.
  Report(std::ostream& out, const Options& o, const Listening& listening, SignalMeter* meter,
         size_t images)
      : out_(out), o_(o), listening_(listening), meter_(meter), images_(images) {}

  // A position and a length as the report gives them: times for audio,
  // bytes for a raw stream.
  std::string at(double position) const;
  std::string span(double length) const;

  void load(Load&& l);
  // The loads the loader view read, taken from as the decoder's arrive.
  void listenAsLoader(std::deque<LoaderLoad>* loads) { loaderLoads_ = loads; }

  size_t faults() const { return faults_; }
  // The loads reported: those whose header block held.
  size_t loads() const { return count_; }
  // The last load failed: what follows may be the rest of it (after a
  // dropout, or read out of step), no trailing audio.
  bool lastFailed() const { return lastFailed_; }
  const std::vector<Load>& kept() const { return kept_; }
  PlotData& plot() { return plot_; }
  // Prints the notes of the extract and writes it.
  void writeExtract(const std::string& target) const;

 private:
  void printSummary(const Load& l, size_t number) const;
  void printPageBanks(const Load& l) const;
  // The faults of a load, printed, in the order they happened.
  std::vector<PlotFault> printFaults(const Load& l, const LoaderOutcome& loader) const;
  void printRecordCount(size_t failed, const Load& l) const;
  void printVerdict(const Load& l, size_t faults) const;
  void printFindings(const Load& l, size_t faults, const LoaderOutcome& loader) const;
  void addToPlot(const Load& l, std::vector<PlotFault> faults);
  void keepForExtract(const Load& l);

  std::ostream& out_;
  const Options& o_;
  Listening listening_;
  SignalMeter* meter_;
  std::deque<LoaderLoad>* loaderLoads_ = nullptr;
  size_t images_;
  size_t count_ = 0, faults_ = 0;
  bool lastFailed_ = false;
  std::vector<Load> kept_;
  std::vector<uint8_t> extract_;
  size_t extracted_ = 0;
  std::vector<std::string> extractNotes_;
  PlotData plot_;
};

// What follows the last load: a missing load is a fault, trailing data
// only worth a mention.  The faults found.
size_t reportRunEnd(const DecodeSummary& summary, const Report& report, bool raw,
                    const SignalMeter* meter, const Listening& listening, std::ostream& out);

// Each image is compared with the load that arrived in its place; the
// faults found.
size_t matchImages(const std::vector<Image>& images, const std::vector<Load>& kept,
                   bool verbose, std::ostream& out);

void drawPlot(const std::string& target, PlotData& plot, const DecodeSummary& summary,
              std::ostream& out);

// The last line; the exit status.
int printVerdict(size_t faults, size_t loads, bool withImages, std::ostream& out);

// Writes a whole output file, or ends the run as unusable.
void writeWhole(const std::string& target, std::span<const uint8_t> bytes);
