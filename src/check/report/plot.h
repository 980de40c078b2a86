// A picture of a check: the file's timeline with every load (its tone,
// its header block and records) and every fault where it happened, and a
// histogram of the bits' period lengths with each load's threshold.
// Plain SVG, so any browser shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlotFault {
  double at = 0;
  std::string what;
};

struct PlotLoad {
  double start = 0, sync = 0, header = 0, end = 0;
  std::vector<double> records;  // where each record starts
  std::vector<PlotFault> faults;
  double threshold = 0;
  bool clean = false;
};

// Period lengths counted in bins of a tenth of a sample.
class PeriodHistogram {
 public:
  static constexpr double kBinWidth = 0.1;
  static constexpr size_t kBins = 2000;
  void add(double length);
  const std::vector<uint64_t>& bins() const { return bins_; }
  uint64_t total() const { return total_; }

 private:
  std::vector<uint64_t> bins_ = std::vector<uint64_t>(kBins, 0);
  uint64_t total_ = 0;
};

struct PlotData {
  // An endless stream is drawn in bounded memory: the plot keeps the first
  // loads and fault marks, and counts the rest.
  static constexpr size_t kMaxLoads = 1000, kMaxFaultMarks = 10000;

  std::string title;
  bool raw = false;   // positions are bytes, and there are no periods
  double rate = 1;    // positions per second of the timeline's unit
  double length = 0;  // the input's length in positions
  std::vector<PlotLoad> loads;
  size_t faultMarks = 0;  // kept with the loads, by addPlotLoad
  uint64_t loadsNotDrawn = 0, faultsNotMarked = 0;
  bool trailing = false;
  double trailingFrom = 0;
  PeriodHistogram histogram;
};

// Adds a load, or counts it past the loads and fault marks kept.
void addPlotLoad(PlotData& data, PlotLoad load);

std::string renderSvg(const PlotData& data);
