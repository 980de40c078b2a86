// From samples to edges: the signal as a device's input hears it.
//
// The file's samples are only points of the waveform a player sends: the
// converter behind them (a DAC, a phone, a Bluetooth receiver) puts the
// band-limited curve through those points on the wire, and that curve can
// cross its midline between two samples, or elsewhere than a straight line
// between them suggests.  So edges are found on that curve, worked out at
// four points per sample with a windowed sinc, but only between samples
// where it may cross the midline; where two samples lie far out on one
// side, the curve between them stays there, and a comparison suffices.
//
// The midline is a running mean over 5 ms, centred, so any level and any
// DC offset or slow drift will do; it is held near halfway between the
// signal's two levels, so that a signal that dwells longer on one level,
// or has spikes beyond it, does not drag it towards that level.  An edge
// is where the curve crosses the midline, timed between two of its
// points, once it has also moved clear of the midline by a hysteresis of
// a quarter of its recent mean distance from it, so that noise riding on
// a level stretch adds no edges.  Edges alternate rising and falling.
// Times are in samples of the file, from its first sample.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "check/samples.h"

struct Edge {
  double time = 0;  // in samples of the input
  bool rising = false;
};

// How finely the signal is reconstructed.
inline constexpr unsigned kUpsampling = 4;

class EdgeFinder;

// The edges of a source's signal, found block by block as they are asked
// for; edges before the last release are forgotten.  The source is read
// on the caller's thread; the edges of its blocks are found on a thread
// of their own, a block or two ahead, while the caller reads the bits of
// the edges it already has.
class EdgeSource {
 public:
  // everywhere: the curve is worked out between every two samples, not
  // only where it may cross the midline (the same edges, slower; for tests).
  explicit EdgeSource(SampleSource& source, bool everywhere = false);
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
  // The first edge still held: a search cannot start before it.
  size_t firstHeld() const { return base_; }
  // Frames read so far: all of them once get() has returned false.
  uint64_t frames() const { return frames_; }
  unsigned sampleRate() const { return rate_; }

 private:
  // A block of samples for the finder (none: the end of the input), and
  // the edges found in it.
  struct Block {
    std::vector<float> samples;
    size_t frames = 0;
    std::vector<Edge> edges;
    std::exception_ptr failed;
  };
  bool more();
  bool fetch(size_t i, Edge& e);
  void readBlock();
  void findEdges();

  SampleSource& source_;
  unsigned rate_;
  std::unique_ptr<EdgeFinder> finder_;  // used by the finding thread only
  std::vector<Edge> edges_;
  size_t head_ = 0;  // where the first edge still held is in edges_
  size_t base_ = 0;  // its index
  uint64_t frames_ = 0;
  bool ended_ = false;
  // Between the two threads, under the mutex: blocks read and not yet
  // searched, blocks searched and not yet taken, buffers to read into.
  std::mutex mutex_;
  std::condition_variable toFind_, found_;
  std::deque<Block> read_, searched_;
  std::vector<std::vector<float>> spare_;
  std::vector<std::vector<Edge>> spareEdges_;  // emptied, their room kept
  bool stop_ = false;
  size_t inFlight_ = 0;       // blocks read whose edges have not been taken
  bool sourceEnded_ = false;  // the source has given its last block
  std::thread finding_;
};
