// The load as the simplest loader hears it: the assumption behind every
// verdict tonecheck gives.
//
// A Supercharger or Cuttle Cart reads its cassette input through a
// comparator.  The loader modelled here is of the simplest kind: the
// comparator switches at the signal's local midline (the mean of the
// surrounding 0.2 s) with a hysteresis of 5 % of the local half range
// (half the distance between the highest and the lowest sample there)
// on either side of it; the time between two successive rising switches
// is a bit's period, timed to a fraction of a sample; the two bit lengths
// are learnt from the header tone, whose bits alternate zero and one, and
// every period after it is a one when it is longer than their midpoint
// and a zero otherwise.  Nothing is passed over and no split period is
// joined: a glitch is an extra edge, a lost edge a long period, and either
// shifts every bit after it.  A load is read when the sync byte 0x54 ends
// the tone, its header block's checksum holds and every one of the
// records it announces arrives with its checksum holding.
//
// A player or cable that inverts the signal turns the falling switches
// into rising ones: inverted, the loader times the falling ones.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "check/signal/handoff.h"
#include "format/load_format.h"

// How the loader read one load, from its sync byte on.
struct LoaderLoad {
  double syncPosition = 0;  // where the sync byte's first period starts
  double end = 0;           // where its last record ended, or the input did
  double zero = 0, one = 0, threshold = 0;  // learnt from the tone
  std::array<uint8_t, load::kHeaderBlockBytes> header{};
  bool headerOk = false;
  int pageRecords = 0;    // announced by the header
  int recordsRead = 0;    // records that arrived, whole or not
  int recordsOk = 0;      // of them, the ones whose checksum held
  int firstFailed = -1;   // the first record whose checksum failed (0-based)
  double firstFailedPosition = 0;
  bool complete = false;  // every record announced arrived
  bool inProgress = false;  // handed over while still being read
  // What the periods of the load showed: periods far shorter than a zero
  // bit (an extra edge split a period), far longer than a one bit (an edge
  // went missing), and longer than four one bits (the signal stopped).
  size_t extraEdges = 0, lostEdges = 0, silences = 0;
  double firstExtraEdge = -1, firstLostEdge = -1, firstSilence = -1;

  bool read() const { return headerOk && complete && recordsOk == pageRecords; }
};

// From periods to loads: the tone learnt, the sync byte found, the header
// block and the records read.  Periods come in order, each from the end
// of the one before.
class LoaderReader {
 public:
  void period(double start, double end);
  // The input ends: a load being read ends with it.
  void finish(double end);
  // The loads read since the last call, a load that is still being read
  // last (complete false).
  std::vector<LoaderLoad> handOver();
  // Every bit read in loads, for tests.
  std::vector<uint8_t>* bitLog = nullptr;

 private:
  static constexpr size_t kToneRun = 32;
  enum class State { search, tone, header, records };
  void searchPeriod(double start, double end);
  bool toneFound();
  void tonePeriod(double start, double end);
  void loadPeriod(double start, double end);
  void byteDone(double end);
  bool emptyTone(uint8_t bit);
  void endLoad(double end);

  State state_ = State::search;
  std::array<double, kToneRun> ring_{};  // the last periods, for the tone
  size_t ringed_ = 0;                    // periods put in the ring
  std::array<double, kToneRun> ringStarts_{};
  size_t alternating_ = 0;               // of them, the last that alternate
  int lastStep_ = 0;                     // the last period longer (1) or shorter (-1)
  double lastPeriod_ = 0;
  uint8_t shift_ = 0;
  uint8_t lastBit_ = 0;
  double recordStart_ = 0;
  double headerEnd_ = 0;
  LoaderLoad load_;
  size_t bitsInByte_ = 0;
  uint8_t byte_ = 0;
  size_t bytesInPart_ = 0;
  // After a header announcing no pages (0x00, which also stands for 256):
  // the bits that alternate since, a tone when they make a tone's run.
  bool emptyOrFull_ = false;
  size_t alternatingAfter_ = 0;
  unsigned sum_ = 0;
  std::vector<LoaderLoad> done_;
};

// The lowest (or highest) value of a sliding window of groups, kept as
// the groups come and go: the values that may still be the window's
// extreme, best first, in a ring that holds a whole window.
template <bool highest>
class WindowExtreme {
 public:
  explicit WindowExtreme(size_t window) : ring_(std::bit_ceil(window + 1)) {}
  void add(size_t index, float value) {
    while (size_ > 0 && !better(ring_[slot(size_ - 1)].value, value)) --size_;
    if (size_ == ring_.size()) drop();  // cannot happen while the window fits
    ring_[slot(size_++)] = {index, value};
  }
  // Values of groups before first leave the window.
  void leave(size_t first) {
    while (size_ > 0 && ring_[head_].index < first) drop();
  }
  float extreme() const { return ring_[head_].value; }

 private:
  struct Entry {
    size_t index = 0;
    float value = 0;
  };
  static bool better(float kept, float value) { return highest ? kept > value : kept < value; }
  size_t slot(size_t k) const { return (head_ + k) & (ring_.size() - 1); }
  void drop() {
    head_ = slot(1);
    --size_;
  }
  std::vector<Entry> ring_;
  size_t head_ = 0, size_ = 0;
};

// Where the comparator switches in each group of samples: the midline of
// the window around the group, and the hysteresis on either side of it.
struct SwitchPoints {
  float upper = 0, lower = 0;
};
inline constexpr size_t kLoaderGroup = 32;  // samples that share a midline

// The switch points of each group, known once the window after it has come.
class LoaderLevels {
 public:
  explicit LoaderLevels(unsigned rate);
  // The next samples; the switch points of the groups whose windows they
  // complete.
  void feed(std::span<const float> samples, std::vector<SwitchPoints>& points);
  // The input ends: the switch points of the groups left.
  void finish(std::vector<SwitchPoints>& points);

 private:
  struct Group {
    double sum = 0;
    float lowest = 0, highest = 0;
    size_t size = 0;
  };
  static Group wholeGroup(const float* s);
  static Group partOfGroup(std::span<const float> s);
  void enter(const Group& g, std::vector<SwitchPoints>& points);
  SwitchPoints judgeGroup();

  size_t half_;  // groups on each side of the one judged
  // The groups from the first in the window on, group g in slot g of a
  // ring that holds more than a window.
  std::vector<Group> groups_;
  size_t entered_ = 0;      // groups entered
  size_t windowFirst_ = 0;  // the first group in the window
  size_t judged_ = 0;         // the next group to judge
  std::vector<float> partial_;  // a group begun, not yet whole
  double windowSum_ = 0;
  size_t windowSize_ = 0;
  WindowExtreme<false> lowest_;  // of the window
  WindowExtreme<true> highest_;
  size_t windowEnd_ = 0;  // groups entered
};

// The comparator: the samples of each group against its switch points,
// and the times of the bit edges where it switches.
class LoaderComparator {
 public:
  explicit LoaderComparator(bool inverted) : inverted_(inverted) {}
  // The next samples, and the switch points of the groups that have them
  // (they come some groups behind the samples; all of them at the end).
  void feed(std::span<const float> samples, std::span<const SwitchPoints> points,
            std::vector<double>& edges);

 private:
  void judgeGroup(const SwitchPoints& p, std::vector<double>& edges);

  bool inverted_;
  std::vector<float> samples_;  // of the groups not yet judged
  size_t samplesHead_ = 0;
  uint64_t index_ = 0;  // of the next sample judged
  float previous_ = 0;
  bool high_ = false;
};

// From samples to the periods between the loader's bit edges: the
// comparator with its midline and hysteresis.
class LoaderEdges {
 public:
  LoaderEdges(unsigned rate, bool inverted) : levels_(rate), comparator_(inverted) {}
  // The next samples; the times of the bit edges they complete.
  void feed(std::span<const float> samples, std::vector<double>& edges) {
    points_.clear();
    levels_.feed(samples, points_);
    comparator_.feed(samples, points_, edges);
  }
  // The input ends: its last samples' edges.
  void finish(std::vector<double>& edges) {
    points_.clear();
    levels_.finish(points_);
    comparator_.feed({}, points_, edges);
  }

 private:
  LoaderLevels levels_;
  LoaderComparator comparator_;
  std::vector<SwitchPoints> points_;
};

// The whole loader: samples in, loads out, in three stages that can run
// on three threads, one after the other: the switch points (levels()),
// the comparator's edges (comparator()), and the loads read from them.
class LoaderView {
 public:
  LoaderView(unsigned rate, bool inverted) : levels_(rate), comparator_(inverted) {}
  LoaderLevels& levels() { return levels_; }
  LoaderComparator& comparator() { return comparator_; }
  // The edges the comparator timed in the next frames.
  void hear(std::span<const double> edges, size_t frames);
  // The input ends.
  void finish() { reader_.finish(static_cast<double>(frames_)); }
  std::vector<LoaderLoad> handOver() { return reader_.handOver(); }

 private:
  // Each stage's state on lines of memory of its own (kApart), as each
  // runs on a thread of its own.
  alignas(kApart) LoaderLevels levels_;
  alignas(kApart) LoaderComparator comparator_;
  alignas(kApart) LoaderReader reader_;
  double lastEdge_ = std::numeric_limits<double>::quiet_NaN();
  uint64_t frames_ = 0;
};
