// The edges of a signal, as the curve a device's input hears crosses its
// midline (edge_finding_stages.h says how they are found), found on threads of
// their own a few blocks ahead of the bits read from them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "check/input/samples.h"
#include "check/signal/edge_records.h"
#include "check/signal/handoff.h"
#include "check/signal/loader_view.h"

class MidlineTracker;
class StretchCutter;
class CrossingFollower;
struct FollowGuess;
struct GroupStretch;

// The edges of a source's signal, found block by block as they are asked
// for; edges before the last release are forgotten.  The source is read,
// and its samples measured, on a thread of its own; its blocks then pass
// the stages, on threads of their own too, a few blocks ahead of the
// caller reading the bits of the edges it already has: the loader view's
// levels (loader_view.h), then its comparator; then the midline, with the
// loads the loader view reads from its comparator's edges, and the cut of
// the block into a stretch of groups that can be judged on its own; then
// the hysteresis and the intervals where the curve may cross the midline,
// with the curve's points there, worked out for several blocks at once by
// a few judging threads, which also follow the crossings of each block to
// its edges ahead of its turn (from no state at all).  The caller follows
// the first crossings of each block from where the block before left off,
// until they agree with those followed ahead, and takes the rest.
//
// The caller counts a block as read where it would have read the block
// itself, a set number of blocks ahead of the edges it has taken, and its
// meter then takes over that block's measures: what the report reads of
// the signal depends on the edges taken, never on how far the reading
// thread has got.  The loads the loader view read come to the caller with
// the blocks counted as read, as the measures do.
class EdgeSource {
 public:
  // everywhere: the curve is worked out between every two samples, not
  // only where it may cross the midline (the same edges, slower; for tests).
  // inverted: the loader view listens as through a player that inverts.
  explicit EdgeSource(SampleSource& source, bool everywhere = false, bool inverted = false);
  ~EdgeSource();
  EdgeSource(const EdgeSource&) = delete;
  EdgeSource& operator=(const EdgeSource&) = delete;

  // Edge i (counting from the first of the input); false when the input
  // ends before it.  i must not be below the last release.
  bool get(size_t i, Edge& e) {
    if (i >= base_ && head_ + (i - base_) < edges_.size()) {
      e = edges_[head_ + (i - base_)];
      return true;
    }
    return fetch(i, e);
  }
  // Edges below index i will not be asked for again.
  void release(size_t i) {
    if (i <= base_) return;
    const size_t n = std::min(i - base_, edges_.size() - head_);
    head_ += n;
    base_ += n;
  }
  // No load starts before edge i: a search for one passed over what lies
  // before it.  Its edges go, and with them the measures of the signal
  // there, which no load's report will ask for: a stream without a load
  // is checked in the memory of a short one.
  void releaseSearched(size_t i) {
    release(i);
    searching_ = true;
    releaseSearchedMeasures();
  }
  // A load begins: its measures are kept from here on, whatever the search
  // let go before.
  void loadFound() { searching_ = false; }
  // The first edge still held: a search cannot start before it.
  size_t firstHeld() const { return base_; }
  // Frames read so far: all of them once get() has returned false.
  uint64_t frames() const { return frames_; }
  // What the blocks counted as read so far measure.
  SignalMeter& meter() { return meter_; }
  unsigned sampleRate() const { return rate_; }
  // The loads the loader view read in the blocks counted as read, in
  // order, the last perhaps still being read (inProgress); the caller
  // takes them from the front.
  std::deque<LoaderLoad>& loaderLoads() { return loaderLoads_; }

 private:
  // A block on its way through the stages: its samples (none: the end of
  // the input), then what the loader view's levels and comparator found
  // in it, then its stretch to judge, then the intervals where its curve
  // may cross the midline and its crossings followed ahead of its turn.
  // A stage that fails passes on why.
  struct Samples {
    std::vector<float> samples;
    size_t frames = 0;
    std::span<const float> view() const { return std::span(samples).first(frames); }
  };
  struct Heard {
    Samples block;
    std::vector<SwitchPoints> points;  // the loader's, of the groups it completes
    std::vector<double> loaderEdges;   // the loader's comparator's, in it
    std::exception_ptr failed;
  };
  // A block to judge, with its stretch of groups, and its place in the
  // order in which blocks are followed.
  struct ToJudge {
    Samples block;
    std::unique_ptr<GroupStretch> stretch;
    size_t turn = 0;
    std::exception_ptr failed;
  };
  // What the reading thread tells the caller of each block it read.
  struct Read {
    size_t frames = 0;
    SignalMeter measures;
    std::exception_ptr failed;
  };
  // What the loader view read in a block.
  struct LoaderNews {
    std::vector<LoaderLoad> loads;
    std::exception_ptr failed;
  };
  // Leave for the reading thread to read one more block.
  struct Credit {};
  // A block judged: the intervals where its curve may cross the midline,
  // and its crossings followed ahead of its turn.
  struct Judged {
    size_t frames = 0;
    std::vector<CurveInterval> intervals;
    std::unique_ptr<FollowGuess> guess;
    std::exception_ptr failed;
  };
  bool more();
  void releaseSearchedMeasures();
  bool fetch(size_t i, Edge& e);
  void startStages();
  void stopStages();
  template <typename Loop>
  void runStage(Loop loop);
  void abandon(std::exception_ptr failure);
  [[noreturn]] void rethrowAbandoned();
  void countBlockRead();
  void readBlocks();
  void levelBlocks();
  void compareBlocks();
  void trackBlocks();
  void judgeBlocks();
  void takeLoaderNews();

  SampleSource& source_;
  unsigned rate_;
  // Each used by its stage's thread only.
  std::unique_ptr<MidlineTracker> tracker_;
  std::unique_ptr<StretchCutter> cutter_;    // the tracking thread's
  std::unique_ptr<CrossingFollower> follower_;  // the caller's
  LoaderView loader_;
  std::deque<LoaderLoad> loaderLoads_;
  std::vector<Edge> edges_;
  size_t head_ = 0;  // where the first edge still held is in edges_
  size_t base_ = 0;  // its index
  uint64_t frames_ = 0;
  SignalMeter meter_;
  bool ended_ = false;
  bool searching_ = true;  // for the start of a load: see releaseSearched()
  size_t inFlight_ = 0;       // blocks counted as read whose edges have not been taken
  bool sourceEnded_ = false;  // the source has given its last block
  // From each stage to the next, and each buffer back, emptied, with its
  // room kept, to the stage that fills it.
  Handoff<Credit> credits_;
  Handoff<Credit> judgeSlots_;  // leave for a judging thread to take a block
  Handoff<Read> reads_;
  Handoff<Samples> toLevel_;
  Handoff<Heard> toCompare_;
  Handoff<Heard> toTrack_;
  Handoff<LoaderNews> loaderNews_;
  Handoff<ToJudge> toJudge_;
  InTurns<Judged> judged_;
  size_t turn_ = 0;  // of the next block the caller takes
  Handoff<std::vector<float>> spareSamples_;
  Handoff<std::vector<CurveInterval>> spareIntervals_;
  Handoff<std::unique_ptr<FollowGuess>> spareGuesses_;
  // Why the stages stopped, where a block could not even be passed on.
  std::mutex abandonedMutex_;
  std::exception_ptr abandoned_;
  bool everywhere_;
  std::thread reading_, leveling_, comparing_, tracking_;
  std::vector<std::thread> judging_;
};
