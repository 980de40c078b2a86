/*
 * Turns the calls of a load stream into output bytes. The constructor prepares the wave of every
 * byte value, the clearing period and a run of tone bytes, so that each later call only picks
 * spans and hands them to emit. The same stream is meant to run twice over one renderer:
 * frameLayout runs it without a sink to count frames, then writeEntry or writeEntryFrames runs it
 * with one. The layout from the first pass fills in the WAV header before any sample is written.
 */
#include "audio/renderer.h"

#include <algorithm>

#include "audio/waveform.h"
#include "base/error.h"
#include "base/text.h"
#include "format/load_format.h"

namespace {

constexpr int kToneRun = 64;
constexpr size_t kBlockBytes = 1 << 20;

riff::PcmFormat pcmFormatOf(SampleFormat f) {
  switch (f) {
    case SampleFormat::Mono22050:
      return {1, 22050, 8};
    case SampleFormat::Mono44100:
      return {1, 44100, 8};
    case SampleFormat::Stereo16:
      break;
  }
  return {2, 44100, 16};
}

}  // namespace

Renderer::Renderer(const Settings& s, const Timing& t)
    : raw_(s.output == OutputKind::Raw), pcm_(pcmFormatOf(s.format)) {
  // emit flushes when a span doesn't fit and then copies it whole, so no single span, toneRun_
  // included, may be longer than this block.
  block_.resize(kBlockBytes);
  // The clearing tone is a sine whatever the bits are, and is written as
  // periods in a raw file too.
  SampleLayout layout{s.format, s.channels, s.invert};
  clearingPeriod_ =
      toOutputBytes(bitPeriod(t.clearingPeriodSamples, Waveform::Sine, s.volumeTenths), layout);
  std::vector<uint8_t> zero =
      toOutputBytes(bitPeriod(t.zeroBitSamples, s.waveform, s.volumeTenths), layout);
  std::vector<uint8_t> one =
      toOutputBytes(bitPeriod(t.oneBitSamples, s.waveform, s.volumeTenths), layout);
  // Ones and zeros differ in length, so each byte value needs its own offset and length. With a
  // 6-byte zero and a 10-byte one, 0xA5 has four of each and takes 64 bytes.
  for (int byte = 0; byte < 256; ++byte) {
    offset_[byte] = static_cast<uint32_t>(byteWaves_.size());
    for (int bit = 7; bit >= 0; --bit) {
      const std::vector<uint8_t>& wave = (byte >> bit) & 1 ? one : zero;
      byteWaves_.insert(byteWaves_.end(), wave.begin(), wave.end());
    }
    length_[byte] = static_cast<uint32_t>(byteWaves_.size()) - offset_[byte];
  }
  // Needs the finished table above, since byteWave reads it for audio.
  std::span<const uint8_t> tone =
      raw_ ? std::span<const uint8_t>(&load::kToneByte, 1) : byteWave(load::kToneByte);
  for (int k = 0; k < kToneRun; ++k) toneRun_.insert(toneRun_.end(), tone.begin(), tone.end());
}

void Renderer::clearingTone(int periods) {
  for (int k = 0; k < periods; ++k) emit(clearingPeriod_);
}

void Renderer::repeat(uint8_t byte, int count) {
  // A count of 130 goes out as two whole runs of 64 and then the first 2/64 of the run; every tone
  // byte has the same length, so that cut falls between bytes.
  if (byte == load::kToneByte) {
    size_t each = toneRun_.size() / kToneRun;
    for (; count >= kToneRun; count -= kToneRun) emit(toneRun_);
    if (count > 0)
      emit(std::span<const uint8_t>(toneRun_).first(each * static_cast<size_t>(count)));
    return;
  }
  for (int k = 0; k < count; ++k) bytes(std::span<const uint8_t>(&byte, 1));
}

void Renderer::bytes(std::span<const uint8_t> bytes) {
  if (raw_) {
    emit(bytes);
    return;
  }
  for (uint8_t b : bytes) emit(byteWave(b));
}

void Renderer::flush() {
  // Without a sink, emit only counts and the block stays empty.
  if (sink_ && used_ > 0) sink_->write(std::span<const uint8_t>(block_).first(used_));
  used_ = 0;
}

void writeEntry(std::span<const LoadPlan> loads, const Timing& timing, Renderer& renderer,
                const FrameLayout& layout, ByteSink& sink, const std::string& outputName,
                StreamProgress* progress) {
  if (!renderer.raw()) {
    // The length is checked before the cast to 32 bits and before the sink gets a byte, so a
    // stream that is too long ends the run with nothing written here.
    uint64_t data = layout.totalFrames * renderer.pcmFormat().blockAlign();
    if (data > riff::kMaxDataBytes)
      fail(sformat("ERROR: wavFile %s is too long for a .wav file\n", shownName(outputName).c_str()));
    sink.write(riff::pcmHeader(renderer.pcmFormat(), static_cast<uint32_t>(data)));
  }
  writeEntryFrames(loads, timing, renderer, sink, progress);
}

void writeEntryFrames(std::span<const LoadPlan> loads, const Timing& timing, Renderer& renderer,
                      ByteSink& sink, StreamProgress* progress) {
  renderer.setSink(&sink);
  writeEntryStream(loads, timing, renderer, progress);
  // The tail of the stream is still in the block at this point and would be missing from the
  // output without this.
  renderer.flush();
}

namespace {

// Notes the byte count at the start of each load. The count only advances while the renderer has
// no sink.
class LoadStarts : public StreamProgress {
 public:
  explicit LoadStarts(const Renderer& r) : renderer_(r) {}
  void loadStarting(size_t) override { starts.push_back(renderer_.counted()); }
  std::vector<uint64_t> starts;

 private:
  const Renderer& renderer_;
};

}  // namespace

std::vector<FrameSpan> loadParts(const FrameLayout& layout) {
  std::vector<FrameSpan> parts;
  const std::vector<uint64_t>& starts = layout.loadStarts;
  // Capped at the total, so a part's end never passes the stream and its count can't wrap below
  // zero.
  auto cut = [&](size_t i) { return std::min(starts[i] + layout.leadInBitFrames, layout.totalFrames); };
  for (size_t i = 0; i < starts.size(); ++i) {
    uint64_t first = i == 0 ? 0 : cut(i);
    uint64_t end = i + 1 < starts.size() ? cut(i + 1) : layout.totalFrames;
    parts.push_back({first, end - first});
  }
  return parts;
}

FrameLayout frameLayout(std::span<const LoadPlan> loads, const Timing& timing, Renderer& renderer) {
  LoadStarts starts(renderer);
  // Also sets the count back to zero, so a renderer can be measured again.
  renderer.setSink(nullptr);
  writeEntryStream(loads, timing, renderer, &starts);
  uint64_t frame = renderer.pcmFormat().blockAlign();
  FrameLayout layout;
  for (uint64_t start : starts.starts) layout.loadStarts.push_back(start / frame);
  layout.totalFrames = renderer.counted() / frame;
  // A lead-in tone is 0x55 bytes: its first bit is a zero.
  if (!renderer.raw()) layout.leadInBitFrames = static_cast<uint64_t>(timing.zeroBitSamples);
  return layout;
}

