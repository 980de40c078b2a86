// What the samples measure as they are read: each channel's peaks and its
// runs of samples at full scale, and the peaks, mean and envelope of the
// signal listened to.  Every sample costs a few comparisons here; the
// report reads the figures when it speaks of a load or of the file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

// A sample this close to full scale is at full scale: 8-bit samples reach
// 127/128 above the midline, 16-bit ones 32767/32768.
inline constexpr float kFullScale = 0.99f;
// A run of this many samples at full scale is clipping; a sine at full
// volume touches full scale with one sample a crest.
inline constexpr uint64_t kClipRun = 3;
// Below this peak (-60 dBFS) a channel or a file is silent.
inline constexpr double kSilentPeak = 0.001;

// Decibels below full scale of a level (a fraction of full scale).
inline double dbfs(double level) { return 20 * std::log10(std::max(level, 1e-12)); }

// The lowest and highest samples of a stretch.
struct Peaks {
  float lowest = 0, highest = 0;
  double peak() const { return std::max(-static_cast<double>(lowest), double{highest}); }
};

// What one pass over samples finds: their peaks (of at least one
// sample), their sum, and whether any lies at full scale.
struct Stretch {
  Peaks peaks;
  double sum = 0;
  bool full = false;
};
Stretch measure(std::span<const float> samples);
// The same without the sum.
Stretch measurePeaks(std::span<const float> samples);

struct ChannelLevel {
  // Frames in a block of the envelope.
  static constexpr uint64_t kBlockFrames = 1024;

  float lowest = 0, highest = 0;
  uint64_t clipRuns = 0, clipped = 0;  // runs at full scale, and their samples
  uint64_t firstClip = 0;              // the frame where the first run starts
  // The blocks a run at full scale starts in, in order, each once: where
  // the clipping lies, for the load it lies in.
  std::deque<uint64_t> clipBlocks;
  uint64_t run = 0, runStart = 0;  // the run being measured
  float runLevel = 0;

  double peak() const { return std::max(-static_cast<double>(lowest), double{highest}); }
  // The samples of frames [first, first + size).
  void add(std::span<const float> samples, uint64_t first);
  // The same, with what a pass over them measured.
  void addMeasured(const Stretch& measured, std::span<const float> samples, uint64_t first);
  // A clipped stretch is flat: a codec's overshoot near full scale is not.
  [[gnu::always_inline]] void addToRun(float v, uint64_t frame) {
    if (std::abs(v) >= kFullScale) [[unlikely]] {
      if (run > 0 && v != runLevel) endRun();
      if (run++ == 0) {
        runStart = frame;
        runLevel = v;
      }
    } else if (run > 0) [[unlikely]] {
      endRun();
    }
  }
  void endRun() {
    if (run >= kClipRun) {
      if (clipRuns++ == 0) firstClip = runStart;
      clipped += run;
      const uint64_t block = runStart / kBlockFrames;
      if (clipBlocks.empty() || clipBlocks.back() != block) clipBlocks.push_back(block);
    }
    run = 0;
  }
};


class SignalMeter {
 public:
  static constexpr uint64_t kBlockFrames = ChannelLevel::kBlockFrames;

  void setChannels(unsigned channels) { channels_.assign(channels, {}); }
  // Channel c of frames [first, first + size).
  void channel(unsigned c, std::span<const float> samples, uint64_t first) {
    channels_[c].add(samples, first);
  }
  void channelMeasured(unsigned c, const Stretch& measured, std::span<const float> samples,
                       uint64_t first) {
    channels_[c].addMeasured(measured, samples, first);
  }
  // Room for a block of one channel on its way to being measured, kept
  // from one block to the next.
  std::span<float> room(size_t frames) {
    if (room_.size() < frames) room_.resize(frames);
    return std::span<float>(room_).first(frames);
  }
  // The signal listened to, frames [frames(), frames() + size) of it.
  void listened(std::span<const float> block);
  // The same for frames that lie within one block of the envelope, with
  // what measure() found of them.
  void listenedMeasured(std::span<const float> block, const Stretch& measured);
  // Ends the runs at full scale that last to the end.
  void finish();

  // The measures of the frames since the last hand-over, to be taken over
  // by a meter on another thread, which then stands where this one does:
  // the samples are measured as they are read, a few blocks ahead of the
  // report, which reads a meter that has taken over the blocks counted as
  // read so far.  This one keeps only what measuring goes on from.
  SignalMeter handOver();
  void takeOver(SignalMeter&& news);

  uint64_t frames() const { return frames_; }
  const std::vector<ChannelLevel>& channels() const { return channels_; }
  const Peaks& peaks() const { return peaks_; }
  // The mean of the signal listened to: how far its midline stands from 0.
  double mean() const { return frames_ ? sum_ / static_cast<double>(frames_) : 0; }
  // The peaks of the blocks that lie within [from, to), and how far the
  // swing of the signal changes there: the ratio of the largest to the
  // smallest mean swing of its four quarters.
  Peaks peaksBetween(double from, double to) const;
  double swingRatio(double from, double to) const;
  // Whether a run at full scale in any channel starts in a block that
  // lies within [from, to).
  bool clippedBetween(double from, double to) const;
  // Blocks before this frame are not asked for again.
  void release(double before);

 private:
  struct Block {
    uint64_t start;
    Peaks peaks;
  };
  std::vector<ChannelLevel> channels_;
  Peaks peaks_;
  double sum_ = 0;
  uint64_t frames_ = 0;
  std::deque<Block> envelope_;
  std::vector<float> room_;
};
