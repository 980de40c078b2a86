// From samples to edges: the signal as a device's input hears it.
//
// The file's samples are only points of the waveform a player sends: the
// converter behind them (a DAC, a phone, a Bluetooth receiver) puts the
// band-limited curve through those points on the wire, and that curve can
// cross its midline between two samples, or elsewhere than a straight line
// between them suggests.  So the signal is first reconstructed at four
// times the rate with a steep band-limited resampler (libsoxr), and edges
// are found on that.
//
// The midline is a running mean over 5 ms, centred on each point, so any
// level and any DC offset or slow drift will do; it is held near halfway
// between the signal's two levels, so that a signal that dwells longer on
// one level, or has spikes beyond it, does not drag it towards that level.  An edge is where the
// signal crosses the midline, timed between two points of the
// reconstruction, once it has also moved clear of the midline by a
// hysteresis of a quarter of its recent mean distance from it, so that
// noise riding on a level stretch adds no edges.  Edges alternate rising
// and falling.  Times are in samples of the file, from its first sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "check/audio_input.h"

struct Edge {
  double time = 0;  // in samples of the input
  bool rising = false;
};

// How finely the signal is reconstructed.
inline constexpr unsigned kUpsampling = 4;

class EdgeFinder;

// The edges of a source's signal, found block by block as they are asked
// for; edges before the last release are forgotten.
class EdgeSource {
 public:
  EdgeSource(SampleSource& source);
  ~EdgeSource();
  EdgeSource(const EdgeSource&) = delete;
  EdgeSource& operator=(const EdgeSource&) = delete;

  // Edge i (counting from the first of the input); false when the input
  // ends before it.  i must not be below the last release.
  bool get(size_t i, Edge& e);
  // Edges below index i will not be asked for again.
  void release(size_t i);
  // The first edge still held: a search cannot start before it.
  size_t firstHeld() const { return base_; }
  // Frames read so far: all of them once get() has returned false.
  uint64_t frames() const { return frames_; }
  unsigned sampleRate() const { return rate_; }

 private:
  bool more();
  SampleSource& source_;
  unsigned rate_;
  std::unique_ptr<EdgeFinder> finder_;
  std::deque<Edge> edges_;
  size_t base_ = 0;  // index of edges_.front()
  uint64_t frames_ = 0;
  bool ended_ = false;
  std::vector<float> in_;
};

// The edges of a whole signal held in memory, for tests.
std::vector<Edge> findEdges(const std::vector<float>& samples, unsigned sampleRate);

#include "check/loads.h"

// The bits of an audio signal.  A tone is found as a run of periods,
// between edges of one kind, that alternate short and long; the kind of
// edge that shows it with the stronger contrast is the one that starts
// the bits (a chain that inverts the signal starts them with a falling
// edge).  The tone teaches the two lengths and the threshold between them,
// and goes on teaching them while it lasts.
//
// A glitch (a dip or spike of a sample or two, from a codec or a loose
// contact) splits a period in two; a period far shorter than a zero bit is
// such a piece, and is joined to the neighbour that makes the better bit
// of it, so the bits after it keep their count.
class AudioBits : public BitReader {
 public:
  explicit AudioBits(EdgeSource& edges) : edges_(edges) {}
  bool findTone() override;
  bool next(Bit& b) override;
  void searchAfter(const Bit& b) override;
  void toneBit(const Bit& b) override;
  bool clear(const Bit& b) const override;
  bool gap(const Bit& b) const override;
  bool sharp(const Bit& b) const override;
  bool steady() const override;
  bool isAudio() const override { return true; }
  Classes classes() const override { return classes_; }
  bool fallingEdge() const override { return fallingEdge_; }
  size_t takeGlitches() override {
    size_t n = glitches_;
    glitches_ = 0;
    return n;
  }
  double end() const override { return static_cast<double>(edges_.frames()); }

 private:
  struct Period {
    double start = 0, end = 0;
    double firstMid = 0, lastMid = 0;  // the first and last edge of the other kind inside
    size_t edge = 0;                   // index of its starting edge
    bool kept = false;                 // judged short but a bit of its own
    double length() const { return end - start; }
  };
  bool rawPeriod(Period& p);
  void setClasses(double zero, double one);
  double fit(double length) const;

  EdgeSource& edges_;
  size_t searchFrom_ = 0;  // the edge the next tone search starts at
  size_t boundary_ = 0;    // the edge that starts the next raw period
  bool fallingEdge_ = false;
  bool ended_ = false;
  Classes classes_;
  double glitchLimit_ = 0;
  std::deque<Period> window_;
  size_t glitches_ = 0;
  // The lengths of the last tone bits of each class, for the classes.
  std::array<std::deque<double>, 2> learnt_;
  std::array<double, 2> learntSum_{};
  bool finalGap_ = false;  // the pause from the last edge to the end was read
};
