#include "check/report/findings.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "format/load_format.h"

namespace {

// A load whose peaks stay below this (-24 dBFS) is weak.
constexpr double kWeakPeak = 0.063;
// The swing of a load's quarters may vary by this ratio (3.5 dB) before the
// level is said to change during it.
constexpr double kLevelChange = 1.5;
// The glitches per thousand bits, and the spread of the margins, that
// noise leaves on a load.
constexpr double kNoisyGlitches = 1.0;
constexpr double kNoisySpread = 0.3;
// A mix whose peak is below this share of its channels' is cancelled.
constexpr double kCancelledShare = 0.1;

const char* const kMinus = "\u2212";

std::string signedFraction(double v) {
  const std::string figure = sformat("%.3f", std::abs(v));
  if (figure == "0.000") return figure;
  return (v < 0 ? kMinus : "+") + figure;
}

// Clipping flattens many stretches; a lossy codec's overshoot, held at
// full scale by its decoder, a sample or three here and there: that is no
// clipping, and no reason to turn the volume down.
bool clipped(const ChannelLevel& ch) {
  constexpr uint64_t kClippedRuns = 8, kClippedSamples = 64;
  return ch.clipRuns >= kClippedRuns && ch.clipped >= kClippedSamples;
}

std::string channelName(unsigned c, unsigned channels) {
  if (channels == 2) return c == 0 ? "left" : "right";
  return sformat("channel %u", c + 1);
}

std::string peakText(double peak) { return peak > 0 ? "peak " + dbfsText(peak) : "every sample 0"; }

// The tonebin speed whose bit lengths lie nearest the load's.
int speedOf(const Classes& c, double rate) {
  const int row = rate < 33000 ? 0 : 1;
  const double scale = (row == 0 ? 22050.0 : 44100.0) / rate;
  int best = 0;
  double bestDistance = 1e300;
  for (int s = 0; s < 5; ++s) {
    const double d = std::abs(c.zero * scale - load::kBitSamples[s][row][0]) +
                     std::abs(c.one * scale - load::kBitSamples[s][row][1]);
    if (d < bestDistance - 1e-9) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

// Where the loader first failed on a load the decoder read whole.
std::string loaderFailure(const Load& l, const LoaderOutcome& o, const Listening& ls) {
  const LoaderLoad& d = o.load;
  if (!o.found) return "the header tone and sync byte " + positionText(l.syncPosition, ls);
  if (!d.headerOk) return "the header block " + positionText(l.headerPosition, ls);
  if (d.firstFailed >= 0 && static_cast<size_t>(d.firstFailed) < l.records.size())
    return sformat("record %d (page&bank %02X) %s", d.firstFailed + 1,
                   l.records[static_cast<size_t>(d.firstFailed)].pageBank,
                   positionText(d.firstFailedPosition, ls).c_str());
  return "the end of the input " + positionText(d.end, ls);
}

std::string firstFailure(const Load& l, const Listening& ls, const LoaderOutcome& o) {
  if (o.heard && l.clean() && !o.reads(l)) return loaderFailure(l, o, ls);
  if (!l.headerOk) return "the header block " + positionText(l.headerPosition, ls);
  for (size_t j = 0; j < l.records.size(); ++j)
    if (!l.records[j].ok)
      return sformat("record %zu (page&bank %02X) %s", j + 1, l.records[j].pageBank,
                     positionText(l.records[j].position, ls).c_str());
  return sformat("the %s %s", l.truncated ? "end of the file" : "end of the signal",
                 positionText(l.end, ls).c_str());
}

double glitchesPerThousand(const Load& l);

// Every bit well clear of the threshold, none split, and the loader saw
// nothing amiss either: the bytes themselves are other than were sent.
bool clearButWrong(const Load& l, const LoaderOutcome& o) {
  constexpr double kClearMargin = 0.8;
  const bool loaderClear = !o.found || (o.load.extraEdges == 0 && o.load.lostEdges == 0 &&
                                        o.load.silences == 0);
  return l.headerOk && !l.truncated && !l.brokenOff && l.glitches == 0 &&
         l.stats.worstMargin >= kClearMargin && loaderClear;
}

bool noisy(const Load& l) {
  return glitchesPerThousand(l) >= kNoisyGlitches || l.stats.marginSpread() >= kNoisySpread;
}

std::string weakSignal(double peak) {
  return "a weak signal (peak " + dbfsText(peak) + "): turn the player's volume up";
}

std::string levelChange(double ratio) {
  return sformat(
      "the level changes by %.0f dB during the load (a player's volume levelling or sound "
      "\"enhancement\"): turn off sound effects and automatic volume",
      20 * std::log10(ratio));
}

double glitchesPerThousand(const Load& l) {
  return l.stats.bits() ? 1000.0 * static_cast<double>(l.glitches) /
                              static_cast<double>(l.stats.bits())
                        : 0;
}

// Bit lengths given in samples at 44100 Hz, for a file at the rate heard.
std::string bitLengths(int zero, int one, double rate) {
  const double scale = rate < 33000 ? 0.5 : 1;
  return sformat("-0%d -1%d", static_cast<int>(zero * scale), static_cast<int>(one * scale));
}

const char* const kThroughNoise =
    "; through noise no setting helps: use a shorter or shielded cable, or play the WAV or FLAC "
    "file itself";

const char* const kChainChange = "or, through this chain, use WAV or FLAC, or MP3 at 128 kbps or more";

// The tonebin command whose file a loader reads through this chain, from
// what the load's bits measured.  A chain that splits periods (a codec's
// ringing about the midline, a band limit) keeps sine bits whole, which
// carry no harmonics to lose, and long ones, whose periods its smear
// cannot carry across their midpoint; one that only smears them needs
// the slowest speed.  (Measured on MP3, AAC, Vorbis, Opus and SBC at low
// rates and on low-pass filters, in the chain table of the tests.)
std::string settingsRemedy(const Load* l, const Listening& ls, int zero = 0, int one = 0) {
  constexpr double kManySplits = 20;
  const std::string rate = ls.rate < 33000 ? "-k0 " : "";
  std::string flags;
  const double splits = l ? glitchesPerThousand(*l) : kManySplits;
  if (zero > 0)
    flags = "-w1 " + bitLengths(zero, one, ls.rate);
  else if (splits >= kManySplits)
    flags = "-w1 " + bitLengths(40, 70, ls.rate);
  else if (splits > 0 || speedOf(l->classes, ls.rate) == 0)
    flags = "-w1 " + bitLengths(30, 50, ls.rate);
  else
    flags = "-f0";
  return "convert with tonebin " + rate + flags + " " + ls.image + "; " + kChainChange;
}

std::string smeared(const Load& l, const Listening& ls) {
  return "edges lost or periods smeared between the two bit lengths (a lossy codec, a band "
         "limit, a low sample rate or a fast speed): " +
         settingsRemedy(&l, ls);
}

std::string noise(const Load& l, const Listening& ls) {
  return "edges added and periods spread (noise, or a lossy codec's ringing): through a codec, " +
         settingsRemedy(&l, ls) + kThroughNoise;
}

// The share of the signal listened to that the channels carrying it make.
// A mix holds each channel at its share: beside a silent channel a live
// one stands at half its level, which is no weakness of the signal.
double liveShare(const SignalMeter& m, const Listening& ls) {
  const std::vector<ChannelLevel>& channels = m.channels();
  if (ls.channel != SourceChannel::mix || channels.size() < 2) return 1;
  const auto live = std::count_if(channels.begin(), channels.end(),
                                  [](const ChannelLevel& c) { return c.peak() >= kSilentPeak; });
  return live == 0 ? 1 : static_cast<double>(live) / static_cast<double>(channels.size());
}

// The peak of a load in the channels that carry it.
double loadPeak(const Load& l, const SignalMeter& m, const Listening& ls) {
  return m.peaksBetween(l.start, l.end).peak() / liveShare(m, ls);
}

// What the signal's own measures say of a load.
std::string signalCause(const Load& l, const SignalMeter& m, const Listening& ls) {
  if (m.clippedBetween(l.start, l.end) &&
      std::any_of(m.channels().begin(), m.channels().end(), clipped))
    return "clipping (runs of samples at full scale): turn the player's volume down, or "
           "convert with a lower -v";
  const double ratio = m.swingRatio(l.start, l.end);
  if (ratio >= kLevelChange) return levelChange(ratio);
  const double peak = loadPeak(l, m, ls);
  if (peak < kWeakPeak) return weakSignal(peak);
  return "";
}

const char* const kDropoutRemedy =
    "the signal stops for a moment: check the cable and the player, and record again";
const char* const kDropout =
    "the signal stops (a dropout, or a recording cut short): check the cable and the player, and "
    "record again";

// What the signal does where a load broke off: it falls silent (a
// dropout), or goes on at a level its edges were not found at (a volume
// that steps down or up), or neither.  The block the break lies in is
// left out after it; what lies before it may hold the break too.
std::string breakCause(const Load& l, const SignalMeter& m) {
  constexpr double kLook = 4 * SignalMeter::kBlockFrames;
  const Peaks before = m.peaksBetween(l.end - kLook, l.end);
  const Peaks after =
      m.peaksBetween(l.end + SignalMeter::kBlockFrames, l.end + SignalMeter::kBlockFrames + kLook);
  const double was = static_cast<double>(before.highest) - before.lowest;
  const double is = static_cast<double>(after.highest) - after.lowest;
  // Silence, or what is left of the signal 40 dB down.
  if (after.peak() < kSilentPeak || is * 100 < was) return kDropout;
  if (std::min(was, is) <= 0) return "";
  const double ratio = std::max(was, is) / std::min(was, is);
  if (ratio >= kLevelChange) return levelChange(ratio);
  return "";
}

}  // namespace

std::string positionText(double position, const Listening& l) {
  return l.raw ? sformat("at byte %.0f", std::floor(position))
               : "at " + clockTime(position / l.rate);
}

std::string dbfsText(double level) {
  // Whole decibels far below full scale, tenths near it.
  const double db = dbfs(level);
  const std::string figure =
      std::abs(db) >= 9.95 ? sformat("%.0f", std::abs(db)) : sformat("%.1f", std::abs(db));
  return (figure == "0.0" || db >= 0 ? "" : kMinus) + figure + " dBFS";
}

std::vector<std::string> signalLines(const SignalMeter& m, const Listening& l) {
  std::vector<std::string> lines;
  const Peaks& p = m.peaks();
  if (p.peak() == 0)
    lines.push_back("signal: every sample 0");
  else
    lines.push_back(sformat("signal: highest sample %s (%s), lowest %s (%s), midline offset %s",
                            signedFraction(p.highest).c_str(),
                            dbfsText(std::abs(p.highest)).c_str(), signedFraction(p.lowest).c_str(),
                            dbfsText(std::abs(p.lowest)).c_str(),
                            signedFraction(m.mean()).c_str()));
  const std::vector<ChannelLevel>& channels = m.channels();
  if (channels.size() > 1) {
    std::string line = "channels:";
    for (size_t c = 0; c < channels.size(); ++c) {
      const double peak = channels[c].peak();
      line += sformat("%s %s %s%s", c ? "," : "",
                      channelName(static_cast<unsigned>(c), l.channels).c_str(),
                      peak < kSilentPeak ? "silent (" : "", peakText(peak).c_str());
      if (peak < kSilentPeak) line += ")";
    }
    lines.push_back(line);
  }
  for (size_t c = 0; c < channels.size(); ++c) {
    const ChannelLevel& ch = channels[c];
    if (!clipped(ch)) continue;
    std::string where;
    if (channels.size() == 2) where = c == 0 ? " in the left channel" : " in the right channel";
    if (channels.size() > 2) where = sformat(" in channel %zu", c + 1);
    lines.push_back(sformat(
        "clipping%s: %s samples at full scale in %s runs, the first at %s: turn the player's "
        "volume down, or convert with a lower -v",
        where.c_str(), sformat("%ju", static_cast<uintmax_t>(ch.clipped)).c_str(),
        sformat("%ju", static_cast<uintmax_t>(ch.clipRuns)).c_str(),
        clockTime(static_cast<double>(ch.firstClip) / l.rate).c_str()));
  }
  return lines;
}

std::vector<std::string> noLoadLines(const SignalMeter* m, const Listening& l) {
  const std::string none = "no load found: no header tone with a sync byte after it";
  if (!m) return {none};
  const double peak = m->peaks().peak();
  // Channels that each carry a signal and cancel in their mean: one is
  // the other inverted.
  const std::vector<ChannelLevel>& channels = m->channels();
  if (l.channel == SourceChannel::mix && channels.size() == 2 &&
      std::min(channels[0].peak(), channels[1].peak()) >= kSilentPeak &&
      peak < kCancelledShare * std::max(channels[0].peak(), channels[1].peak()))
    return {none,
            "  likely cause: the two channels cancel in a mono mix (one is the other inverted): "
            "convert with tonebin -k2 --channels=left " +
                l.image + ", or check one channel with --channel=left"};
  if (peak < kSilentPeak) {
    std::string what = "the file";
    if (l.channels > 1 && l.channel != SourceChannel::mix)
      what = l.channel == SourceChannel::left ? "the left channel" : "the right channel";
    return {"no load found: " + what + " is silent (" + peakText(peak) + ")"};
  }
  if (const double carried = peak / liveShare(*m, l); carried < kWeakPeak)
    return {none, "  likely cause: " + weakSignal(carried)};
  return {none, "  likely cause: its bits are lost or smeared (a lossy codec, a band limit, noise "
                "or a fast speed), or it holds no load: through a codec or a filter, " +
                    settingsRemedy(nullptr, l) + kThroughNoise};
}

std::vector<std::string> loadNotes(const Load& l, const SignalMeter& m, const Listening& ls,
                                   const std::string& cause) {
  std::vector<std::string> notes;
  if (l.fallingEdge && cause.rfind("inverted", 0) != 0)
    notes.push_back(
        "inverted: its bits start on a falling edge, tonebin's on a rising one, so a loader "
        "that counts from rising edges may fail: convert with --invert, or use the player's "
        "or cable's other polarity");
  const double peak = loadPeak(l, m, ls);
  if (peak < kWeakPeak && cause != weakSignal(peak))
    notes.push_back("weak signal: peak " + dbfsText(peak) +
                    ", far below full scale: turn the player's volume up");
  if (const double ratio = m.swingRatio(l.start, l.end);
      ratio >= kLevelChange && cause != levelChange(ratio))
    notes.push_back(levelChange(ratio));
  return notes;
}

// What a loader's failure on a load the decoder read says: the edge it
// times, the extra edges noise makes, the edges lost or the signal gone.
std::string loaderCause(const Load& l, const LoaderOutcome& o, const Listening& ls) {
  const bool falling = l.fallingEdge;  // as the player sends it
  if (!o.found && falling)
    return std::string(ls.inverted ? "inverted as this player sends it" : "inverted") +
           ": its bits start on a falling edge, and a loader times rising edges: convert with "
           "tonebin --invert " +
           ls.image +
           (ls.inverted ? " for a player that inverts"
                        : " (or without --invert, if this file was made with it), or use the "
                          "player's or cable's other polarity; a file for a player that inverts "
                          "is checked with tonecheck --invert");
  const LoaderLoad& d = o.load;
  // Noise and a codec's ringing about the midline both make them; sine
  // bits, long ones, carry a load through the codec, nothing through
  // noise.
  if (o.found && d.extraEdges > 0)
    return sformat("extra edges: a loader counts %zu spikes or dips across the midline (noise, "
                   "a codec's ringing or a loose contact), the first %s: ",
                   d.extraEdges, positionText(d.firstExtraEdge, ls).c_str()) +
           "through a codec (Bluetooth, MP3, Opus), " + settingsRemedy(nullptr, ls, 30, 50) +
           kThroughNoise;
  if (o.found && d.lostEdges > 0)
    return sformat("lost edges: a loader misses %zu edges (noise, a codec or a band limit), the "
                   "first %s: ",
                   d.lostEdges, positionText(d.firstLostEdge, ls).c_str()) +
           "through a codec or a filter, " + settingsRemedy(nullptr, ls, 30, 50) + kThroughNoise;
  if (o.found && d.silences > 0)
    return "a dropout " + positionText(d.firstSilence, ls) + ": " + kDropoutRemedy;
  return "the bits' periods spread across the midpoint of the two lengths (a lossy codec, a "
         "band limit, wow or noise): through a codec or a filter, " +
         settingsRemedy(nullptr, ls, 30, 50) + kThroughNoise;
}

std::string likelyCause(const Load& l, const SignalMeter* m, const Listening& ls,
                        const LoaderOutcome& o) {
  if (o.heard && l.clean() && !o.reads(l)) return loaderCause(l, o, ls);
  // A header block that failed its checksum may announce any page count,
  // so the end of the file inside it says nothing of the recording.
  if (l.truncated && l.headerOk)
    return ls.raw ? "the stream is cut off inside the load: copy the whole file again"
                  : "the recording is cut off inside the load: record or copy the whole load "
                    "again";
  if (ls.raw)
    return "bytes of the stream changed after it was written: write it again with tonebin -r";
  // A weak signal first: its quantisation and the noise of the chain are
  // what split its periods.  Then noise: it clips what it carries past
  // full scale, and it is what loses the bits then; square bits keep
  // their edges when clipped.
  if (m && loadPeak(l, *m, ls) < kWeakPeak) return weakSignal(loadPeak(l, *m, ls));
  if (o.found && o.load.silences > 0)
    return "a dropout " + positionText(o.load.firstSilence, ls) + ": " + kDropoutRemedy;
  if (noisy(l)) return noise(l, ls);
  if (m)
    if (std::string cause = signalCause(l, *m, ls); !cause.empty()) return cause;
  if (l.brokenOff && m)
    if (std::string cause = breakCause(l, *m); !cause.empty()) return cause;
  if (l.brokenOff && l.records.empty() && l.headerOk) return kDropout;
  if (clearButWrong(l, o))
    return "its bits arrived clear of the threshold, yet carry other bytes than their checksums "
           "hold: the file was changed after it was written: convert it again with tonebin " +
           ls.image;
  return smeared(l, ls);
}

std::vector<std::string> findingLines(const Load& l, const SignalMeter* m, const Listening& ls,
                                      bool failed, const LoaderOutcome& o) {
  const std::string cause = failed ? likelyCause(l, m, ls, o) : "";
  std::vector<std::string> lines;
  if (m) lines = loadNotes(l, *m, ls, cause);
  if (failed) {
    lines.push_back("first failure: " + firstFailure(l, ls, o));
    lines.push_back("likely cause: " + cause);
  }
  return lines;
}

bool LoaderOutcome::reads(const Load& l) const {
  return found && load.read() && load.header == l.header && load.pageRecords == l.pageRecords;
}

LoaderOutcome takeLoaderLoad(std::deque<LoaderLoad>& loads, const Load& l) {
  // The two time the sync byte's first edge a little differently.
  const double near = 4 * std::max(l.classes.one, 1.0);
  while (!loads.empty() && loads.front().syncPosition < l.syncPosition - near) loads.pop_front();
  LoaderOutcome o;
  o.heard = true;
  if (loads.empty() || loads.front().syncPosition > l.syncPosition + near) return o;
  o.found = true;
  o.load = loads.front();
  loads.pop_front();
  return o;
}

std::string loaderFault(const Load& l, const LoaderOutcome& o, const Listening& ls) {
  if (!o.heard || o.reads(l)) return "";
  if (!o.found) return "a loader finds no load here: no header tone and sync byte on its edges";
  const LoaderLoad& d = o.load;
  if (!d.headerOk)
    return "a loader reads the header block with a bad checksum " +
           positionText(d.syncPosition, ls);
  if (d.firstFailed >= 0)
    return sformat("a loader loses record %d %s", d.firstFailed + 1,
                   positionText(d.firstFailedPosition, ls).c_str());
  if (!d.complete)
    return sformat("a loader reads %d of %d records before the input ends", d.recordsRead,
                   d.pageRecords);
  return "a loader reads other bytes than these " + positionText(d.syncPosition, ls);
}
