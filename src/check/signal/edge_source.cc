#include "check/signal/edge_source.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "check/signal/edge_finding_stages.h"

namespace {

// Blocks counted as read ahead of the edges taken: enough that each stage
// always has the next one while the caller reads bits; the reading thread
// may be this many more ahead, enough to cover the way from the reading
// to the tracking thread, which the loads counted as read wait on; and
// their length, long enough that handing them between the threads costs
// little.
constexpr size_t kBlocksAhead = 6;
constexpr size_t kReadAhead = 12;
constexpr size_t kHandedFrames = 1 << 15;
// Threads that judge blocks side by side: the hysteresis and the curve's
// points near the midline are the most work a sample costs.  Blocks
// judged and waiting for the caller hold their intervals (a silence has
// one a sample): no more of them than this.
constexpr size_t kJudgingThreads = 4;
constexpr size_t kJudgedAhead = kJudgingThreads + 2;

// A buffer handed back, or a new one.
template <typename Buffer>
Buffer spare(Handoff<Buffer>& spares) {
  std::optional<Buffer> b = spares.poll();
  return b ? std::move(*b) : Buffer{};
}

}  // namespace

EdgeSource::EdgeSource(SampleSource& source, bool everywhere, bool inverted)
    : source_(source),
      rate_(source.sampleRate),
      tracker_(std::make_unique<MidlineTracker>(source.sampleRate)),
      cutter_(std::make_unique<StretchCutter>(source.sampleRate)),
      follower_(std::make_unique<CrossingFollower>()),
      loader_(source.sampleRate, inverted),
      everywhere_(everywhere) {
  meter_.takeOver(source_.meter.handOver());
  for (size_t i = 0; i < kBlocksAhead + kReadAhead; ++i) credits_.put({});
  // The judged blocks' buffers, made at once, a set for each: the memory a
  // check takes then depends on the signal alone, not on how the threads
  // happen to run.
  for (size_t i = 0; i < kJudgedAhead; ++i) {
    judgeSlots_.put({});
    std::vector<CurveInterval> intervals;
    intervals.reserve(kHandedFrames / 2);
    spareIntervals_.put(std::move(intervals));
    auto guess = std::make_unique<FollowGuess>();
    guess->edges.reserve(kHandedFrames / 2);
    spareGuesses_.put(std::move(guess));
  }
  startStages();
}

EdgeSource::~EdgeSource() { stopStages(); }

void EdgeSource::stopStages() {
  credits_.close();
  judgeSlots_.close();
  toLevel_.close();
  toCompare_.close();
  toTrack_.close();
  toJudge_.close();
  for (std::thread* t : {&reading_, &leveling_, &comparing_, &tracking_})
    if (t->joinable()) t->join();
  for (std::thread& t : judging_)
    if (t.joinable()) t.join();
}

// A system that cannot start another thread has run out of room for one,
// as a check that runs out of memory: that is how it ends.  The reading
// thread starts last: a stage waits only on what stopping it wakes, but a
// reader may wait on a pipe for as long as its writer holds it open.
void EdgeSource::startStages() {
  try {
    for (size_t i = 0; i < kJudgingThreads; ++i)
      judging_.emplace_back([this] { runStage([this] { judgeBlocks(); }); });
    tracking_ = std::thread([this] { runStage([this] { trackBlocks(); }); });
    comparing_ = std::thread([this] { runStage([this] { compareBlocks(); }); });
    leveling_ = std::thread([this] { runStage([this] { levelBlocks(); }); });
    reading_ = std::thread([this] { runStage([this] { readBlocks(); }); });
  } catch (const std::system_error&) {
    stopStages();
    throw std::bad_alloc();
  } catch (...) {
    stopStages();
    throw;
  }
}

// A block's own failure goes on with it, and reaches the caller where the
// block would have; one that leaves no block to pass on (no memory for
// it) stops the stages at once.
template <typename Loop>
void EdgeSource::runStage(Loop loop) {
  try {
    loop();
  } catch (...) {
    abandon(std::current_exception());
  }
}

void EdgeSource::abandon(std::exception_ptr failure) {
  {
    std::lock_guard<std::mutex> lock(abandonedMutex_);
    if (!abandoned_) abandoned_ = failure;
  }
  reads_.close();
  judged_.close();
  loaderNews_.close();
}

void EdgeSource::rethrowAbandoned() {
  std::lock_guard<std::mutex> lock(abandonedMutex_);
  std::rethrow_exception(abandoned_);
}

// The reading thread: the source's blocks in turn, up to its end or a
// failure.
void EdgeSource::readBlocks() {
  while (credits_.take()) {
    Samples block{spare(spareSamples_), 0};
    Read read;
    try {
      block.samples.resize(kHandedFrames);
      block.frames = source_.read(block.samples);
      read.frames = block.frames;
      read.measures = source_.meter.handOver();
    } catch (...) {
      read.failed = std::current_exception();
    }
    const bool last = read.failed || block.frames == 0;
    if (!read.failed) toLevel_.put(std::move(block));
    reads_.put(std::move(read));
    if (last) return;
  }
}

// The stages' threads: each block in turn, in the order read.  A block
// that failed in a stage takes its failure on to the caller, and so does
// every block after it, unworked: a stage that missed a block would take
// the next one for it.
void EdgeSource::levelBlocks() {
  std::exception_ptr failed;
  while (std::optional<Samples> block = toLevel_.take()) {
    Heard heard{std::move(*block), {}, {}, failed};
    if (!failed) {
      try {
        if (heard.block.frames > 0)
          loader_.levels().feed(heard.block.view(), heard.points);
        else
          loader_.levels().finish(heard.points);
      } catch (...) {
        failed = heard.failed = std::current_exception();
      }
    }
    toCompare_.put(std::move(heard));
  }
}

void EdgeSource::compareBlocks() {
  std::exception_ptr failed;
  while (std::optional<Heard> heard = toCompare_.take()) {
    if (!failed) failed = heard->failed;
    if (!failed) {
      try {
        loader_.comparator().feed(heard->block.view(), heard->points, heard->loaderEdges);
      } catch (...) {
        failed = std::current_exception();
      }
    }
    heard->failed = failed;
    toTrack_.put(std::move(*heard));
  }
}

// The midline, then the loads the loader view reads from its edges; the
// block is then cut into its stretch of groups, and numbered for its turn.
void EdgeSource::trackBlocks() {
  std::exception_ptr failed;
  std::vector<double> mids;
  for (size_t turn = 0;; ++turn) {
    std::optional<Heard> heard = toTrack_.take();
    if (!heard) return;
    if (!failed) failed = heard->failed;
    LoaderNews news;
    ToJudge job{std::move(heard->block), nullptr, turn, nullptr};
    if (!failed) {
      try {
        mids.clear();
        tracker_->feed(job.block.view(), mids);
        loader_.hear(heard->loaderEdges, job.block.frames);
        if (job.block.frames == 0) loader_.finish();
        news.loads = loader_.handOver();
        job.stretch = std::make_unique<GroupStretch>(cutter_->cut(job.block.view(), mids));
      } catch (...) {
        failed = std::current_exception();
      }
    }
    job.failed = failed;
    news.failed = failed;
    loaderNews_.put(std::move(news));
    toJudge_.put(std::move(job));
  }
}

// The judging threads: each takes the next block there is, judges it and
// follows its crossings ahead of its turn.
void EdgeSource::judgeBlocks() {
  IntervalJudge judge(rate_, everywhere_);
  // A slot is taken before the block, so that the blocks holding one are
  // always the oldest: the one the caller waits for has one, or comes next.
  while (judgeSlots_.take()) {
    std::optional<ToJudge> job = toJudge_.take();
    if (!job) return;
    Judged judged{job->block.frames, spare(spareIntervals_), spare(spareGuesses_), job->failed};
    if (!judged.guess) judged.guess = std::make_unique<FollowGuess>();
    if (!judged.failed) {
      try {
        judge.judge(*job->stretch, job->block.view(), judged.intervals);
        CrossingFollower::guess(judged.intervals, *judged.guess);
      } catch (...) {
        judged.failed = std::current_exception();
      }
    }
    spareSamples_.put(std::move(job->block.samples));
    judged_.put(job->turn, std::move(judged));
  }
}

// A load handed over while still being read comes again, further on.
void EdgeSource::takeLoaderNews() {
  std::optional<LoaderNews> taken = loaderNews_.take();
  if (!taken) rethrowAbandoned();
  if (taken->failed) std::rethrow_exception(taken->failed);
  for (LoaderLoad& l : taken->loads) {
    if (!loaderLoads_.empty() && loaderLoads_.back().inProgress &&
        loaderLoads_.back().syncPosition == l.syncPosition)
      loaderLoads_.back() = l;
    else
      loaderLoads_.push_back(l);
  }
  // Loads the decoder never asks for (it found none there) are let go.
  constexpr size_t kHeldLoaderLoads = 1024;
  while (loaderLoads_.size() > kHeldLoaderLoads) loaderLoads_.pop_front();
}

// The next block of the source counts as read.
void EdgeSource::countBlockRead() {
  std::optional<Read> taken = reads_.take();
  if (!taken) rethrowAbandoned();
  Read read = std::move(*taken);
  if (read.failed) std::rethrow_exception(read.failed);
  takeLoaderNews();
  meter_.takeOver(std::move(read.measures));
  sourceEnded_ = read.frames == 0;
  ++inFlight_;
}

bool EdgeSource::more() {
  if (ended_) return false;
  // The edges let go of leave the front in one move, not one by one.
  if (head_ >= kTrimFrames && head_ * 2 >= edges_.size()) {
    edges_.erase(edges_.begin(), edges_.begin() + static_cast<long>(head_));
    head_ = 0;
  }
  while (!sourceEnded_ && inFlight_ < kBlocksAhead) countBlockRead();
  std::optional<Judged> taken = judged_.take(turn_++);
  if (!taken) rethrowAbandoned();
  Judged block = std::move(*taken);
  judgeSlots_.put({});
  --inFlight_;
  credits_.put({});
  if (block.failed) std::rethrow_exception(block.failed);
  // Frames count as read once their edges are here, as if read just now.
  frames_ += block.frames;
  ended_ = block.frames == 0;
  follower_->settle(block.intervals, *block.guess, edges_);
  if (searching_) releaseSearchedMeasures();
  // The block's buffers go back with their room, which the judging
  // threads would otherwise grow again from nothing for every block.
  block.intervals.clear();
  spareIntervals_.put(std::move(block.intervals));
  spareGuesses_.put(std::move(block.guess));
  return true;
}

// Edges before a stretch without any that lasts longer than a tone's
// period (a second is longer than any) begin no load: the search lets go
// of the measures up to the frames whose edges are here.
void EdgeSource::releaseSearchedMeasures() {
  double floor = static_cast<double>(frames_);
  if (head_ < edges_.size() && floor - edges_.back().time < rate_) floor = edges_[head_].time;
  meter_.release(floor - static_cast<double>(SignalMeter::kBlockFrames));
}

bool EdgeSource::fetch(size_t i, Edge& e) {
  // An edge let go is gone; asking for it is a fault of the caller, and
  // ends the input here rather than reading outside what is held.
  if (i < base_) return false;
  while (head_ + (i - base_) >= edges_.size())
    if (!more()) return false;
  e = edges_[head_ + (i - base_)];
  return true;
}
