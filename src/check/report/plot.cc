/*
 * Builds the plot as one SVG string from a PlotData that is filled load by load beforehand.
 * Callers count period lengths into its histogram and hand each load to addPlotLoad, which holds
 * the kept loads and fault marks to their caps. renderSvg then only reads the data and joins the
 * head, the timeline and the histogram in that order. Timeline turns input positions into x
 * coordinates, and HistogramScale does the same for period lengths and counts. Later elements
 * paint over earlier ones, so the order in which strings are joined is also the stacking order.
 */
#include "check/report/plot.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/text.h"

namespace {

// Pixel coordinates of the whole picture. SVG's y grows downward, so each Top is smaller than its
// Bottom, and both panels share the left and right edges.
constexpr double kWidth = 1200, kHeight = 800;
constexpr double kLeft = 70, kRight = 1170;
constexpr double kTimelineTop = 70, kTimelineBottom = 290;
constexpr double kHistTop = 380, kHistBottom = 740;

// The length of the well-formed UTF-8 character at the start of s (no
// overlong form, no surrogate, nothing above U+10FFFF), or 0.
size_t utf8Length(std::string_view s) {
  // Past the end this gives 0, which is no continuation byte, so a character cut off by the end of
  // the text fails the range tests below without a length check of its own.
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  auto follows = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return byte(i) >= lo && byte(i) <= hi;
  };
  unsigned b = byte(0);
  if (b < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte characters begin at C2.
  if (b >= 0xC2 && b <= 0xDF) return follows(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // The second byte's range depends on the first: after E0 anything below A0 would be overlong,
    // and after ED anything above 9F would be a surrogate. ED A0 80, which would be U+D800, is
    // refused here.
    bool second = b == 0xE0 ? follows(1, 0xA0) : b == 0xED ? follows(1, 0x80, 0x9F) : follows(1);
    // U+FFFE and U+FFFF are no characters of XML.
    bool nonCharacter = b == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE;
    return second && follows(2) && !nonCharacter ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
    // U+10FFFF.
    bool second = b == 0xF0 ? follows(1, 0x90) : b == 0xF4 ? follows(1, 0x80, 0x8F) : follows(1);
    return second && follows(2) && follows(3) ? 4 : 0;
  }
  // What is left is a stray continuation byte, C0, C1, or F5 and above, none of which can start a
  // character.
  return 0;
}

// Text for the SVG, which is UTF-8 XML: markup characters as entities,
// control characters dropped, and each byte that is not part of a
// well-formed UTF-8 character (a file name may hold anything) as the
// text \xHH.
std::string escape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8Length(std::string_view(s).substr(i));
    if (n == 0) {
      out += sformat("\\x%02X", static_cast<unsigned char>(s[i]));
      // Only the one bad byte is consumed, so the next is judged afresh: C3 followed by an opening
      // parenthesis gives the text \xC3 and then the parenthesis itself.
      ++i;
      continue;
    }
    char c = s[i];
    if (n > 1) {
      out.append(s, i, n);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      // Quotes are escaped too, so the result would also fit inside a double-quoted attribute.
      out += "&quot;";
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      out += c;  // control characters have no place in XML text
    }
    i += n;
  }
  return out;
}

// A tick step of 1, 2 or 5 times a power of ten that gives about n ticks.
double niceStep(double span, int n) {
  // The logarithm below needs a positive span.
  if (span <= 0) return 1;
  double raw = span / n;
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  // Reached only if rounding in the logarithm or the power leaves ten times p just under the raw
  // step.
  return 10 * p;
}

}  // namespace

void PeriodHistogram::add(double length) {
  // Written as a negated comparison so that NaN is turned away along with negative lengths.
  if (!(length >= 0)) return;
  // The limit is applied before the cast, since converting a double too large for size_t is
  // undefined. A length of 25.37 lands in bin 253, and everything from about 199.9 samples up
  // gathers in the last bin.
  size_t bin = static_cast<size_t>(std::min(length / kBinWidth, static_cast<double>(kBins - 1)));
  ++bins_[bin];
  ++total_;
}

void addPlotLoad(PlotData& data, PlotLoad load) {
  // A load past the cap is dropped whole, so all its faults count as not marked even while there
  // is room for more marks.
  if (data.loads.size() >= PlotData::kMaxLoads) {
    ++data.loadsNotDrawn;
    data.faultsNotMarked += load.faults.size();
    return;
  }
  // The subtraction cannot wrap as long as faultMarks changes only here, where it never grows
  // beyond the cap. With 9998 marks kept, a load with 5 faults keeps its first 2 and adds 3 to
  // faultsNotMarked; the load itself is still drawn.
  size_t room = PlotData::kMaxFaultMarks - data.faultMarks;
  if (load.faults.size() > room) {
    data.faultsNotMarked += load.faults.size() - room;
    load.faults.erase(load.faults.begin() + static_cast<long>(room), load.faults.end());
  }
  data.faultMarks += load.faults.size();
  data.loads.push_back(std::move(load));
}

namespace {

// Positions of the input across the timeline's width.
struct Timeline {
  // Must be above zero, since x divides by it.
  double length;
  double barTop = kTimelineTop + 58, barBottom = kTimelineBottom - 40;
  double x(double pos) const {
    // Clamped, so a position outside the input is drawn at the nearer edge of the frame; the
    // middle of the input falls at x = 620.
    return kLeft + (kRight - kLeft) * std::clamp(pos / length, 0.0, 1.0);
  }
};

// Opens the svg element, which renderSvg closes.
std::string svgHead(const PlotData& d) {
  std::string s = sformat(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f "
      "%.0f\" "
      "font-family=\"sans-serif\" font-size=\"13\">\n",
      kWidth, kHeight, kWidth, kHeight);
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += sformat("<text x=\"%.0f\" y=\"28\" font-size=\"18\" font-weight=\"bold\">%s</text>\n", kLeft,
               escape(d.title).c_str());
  return s;
}

// The timeline's frame and its ticks, in minutes and seconds or bytes.
std::string timelineAxis(const PlotData& d, const Timeline& tl) {
  std::string s;
  const double length = tl.length, barTop = tl.barTop, barBottom = tl.barBottom;
  s += sformat("<text x=\"%.0f\" y=\"%.0f\" font-weight=\"bold\">Timeline</text>\n", kLeft,
               kTimelineTop);
  s += sformat(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\" "
      "stroke=\"#999\"/>\n",
      kLeft, barTop, kRight - kLeft, barBottom - barTop);
  // The step is chosen in seconds and then turned back into positions, so that the labels are
  // round times: 95 seconds at a rate of 44100 give a step of 10 seconds, or 441000 positions.
  const double unitsPerTick = d.raw ? niceStep(length, 10) : niceStep(length / d.rate, 10) * d.rate;
  // The small allowance keeps a tick that belongs right at the end from being lost to rounding in
  // the repeated addition.
  for (double t = 0; t <= length + 1e-9; t += unitsPerTick) {
    double tx = tl.x(t);
    s += sformat("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n", tx,
                 barBottom, tx, barBottom + 6);
    std::string label = d.raw ? sformat("%.0f", t) : clockTime(t / d.rate);
    s += sformat("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"11\">%s</text>\n",
                 tx, barBottom + 19, label.c_str());
  }
  s += sformat("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\" font-size=\"11\">%s</text>\n",
               kRight, barBottom + 36, d.raw ? "bytes" : "minutes:seconds");
  // The width is held to at least half a pixel, here and for the loads' bars, so that a short
  // stretch of a long input does not vanish.
  if (d.trailing)
    s += sformat(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"#bbbbbb\"><title>trailing "
        "audio ignored</title></rect>\n",
        tl.x(d.trailingFrom), barTop, std::max(0.5, tl.x(d.length) - tl.x(d.trailingFrom)),
        barBottom - barTop);
  return s;
}

// Load i on the timeline: its tone, its blocks, its records and faults.
std::string timelineLoad(const PlotData& d, const Timeline& tl, size_t i) {
  std::string s;
  const double barTop = tl.barTop, barBottom = tl.barBottom;
  const PlotLoad& l = d.loads[i];
  // The three positions split the load into two bars, the tone up to the sync and the blocks from
  // there to the end. The tone's bar is inset 20 pixels above and below and the blocks' bar 10, so
  // they differ in height as well as colour.
  const double toneX = tl.x(l.start), syncX = tl.x(l.sync), endX = tl.x(l.end);
  s += sformat(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#9ecae1\"><title>load "
      "%zu: "
      "header tone</title></rect>\n",
      toneX, barTop + 20, std::max(0.5, syncX - toneX), barBottom - barTop - 40, i + 1);
  s += sformat(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>load %zu: "
      "header block and %zu records</title></rect>\n",
      syncX, barTop + 10, std::max(0.5, endX - syncX), barBottom - barTop - 20,
      l.clean ? "#74c476" : "#fdae6b", i + 1, l.records.size());
  // Record boundaries, where there is room to tell them apart.
  if (l.records.size() > 1 && (endX - syncX) / static_cast<double>(l.records.size()) >= 3)
    for (double r : l.records)
      s += sformat(
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#2b7a3b\" "
          "stroke-width=\"0.6\"/>\n",
          tl.x(r), barTop + 10, tl.x(r), barBottom - 10);
  // Labels that would overlap are left out: a narrow load gets its number only when there are few
  // loads. The number is the index plus one, which holds because addPlotLoad keeps loads from the
  // first on without gaps.
  if (endX - toneX >= 40 || d.loads.size() <= 12)
    s += sformat(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"12\">load %zu</text>\n",
        (toneX + endX) / 2, barTop - 6, i + 1);
  // Drawn last and over the full height of the frame, so that a fault stays visible on top of the
  // bars and record lines.
  for (const PlotFault& f : l.faults) {
    double fx = tl.x(f.at);
    // The title element is what a browser shows when the pointer rests on the line.
    s += sformat(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" "
        "stroke-width=\"2\">"
        "<title>%s</title></line>\n",
        fx, barTop, fx, barBottom, escape(f.what).c_str());
    // A triangle standing on its tip at the top of the fault's line, which also makes a larger
    // target for the eye than the line alone.
    s += sformat("<path d=\"M %.1f %.1f l -5 -9 l 10 0 z\" fill=\"#d62728\"/>\n", fx, barTop);
  }
  return s;
}

// The timeline's key, and how many faults it marks.
std::string timelineKey(size_t faultMarks) {
  struct Key {
    const char* colour;
    const char* text;
  };
  const Key keys[] = {{"#9ecae1", "header tone"},
                      {"#74c476", "header block and records, clean"},
                      {"#fdae6b", "with a fault"},
                      {"#d62728", "fault"},
                      {"#bbbbbb", "trailing audio ignored"}};
  std::string s;
  double kx = kLeft;
  for (const Key& k : keys) {
    s += sformat("<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"%s\"/>\n", kx,
                 kTimelineTop + 10, k.colour);
    s += sformat("<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">%s</text>\n", kx + 16,
                 kTimelineTop + 21, k.text);
    // Text width is estimated at 7 pixels a character, as nothing here can measure it: "header
    // tone" has 11, so the next entry starts 107 pixels further on.
    kx += 30 + 7.0 * static_cast<double>(std::string(k.text).size());
  }
  if (faultMarks > 0)
    s += sformat(
        "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\" font-size=\"12\" fill=\"#d62728\">%zu "
        "fault%s marked (point at one for what it is)</text>\n",
        kRight, kTimelineTop, faultMarks, faultMarks == 1 ? "" : "s");
  return s;
}

// What the plot counted but did not keep, under the timeline.
std::string timelineOmissions(const PlotData& d, const Timeline& tl) {
  std::string text;
  // The casts to uintmax_t match %ju, whatever type uint64_t is on the platform.
  if (d.loadsNotDrawn > 0)
    text = sformat("the first %zu loads are drawn, %ju more are not", d.loads.size(),
                   static_cast<uintmax_t>(d.loadsNotDrawn));
  if (d.faultsNotMarked > 0)
    text += sformat("%s%ju more fault%s not marked", text.empty() ? "" : "; ",
                    static_cast<uintmax_t>(d.faultsNotMarked), d.faultsNotMarked == 1 ? "" : "s");
  if (text.empty()) return "";
  // Shares its baseline with the axis's unit label, which is anchored at the right edge while this
  // starts at the left.
  return sformat("<text x=\"%.0f\" y=\"%.1f\" font-size=\"11\" fill=\"#d62728\">%s</text>\n", kLeft,
                 tl.barBottom + 36, text.c_str());
}

std::string timeline(const PlotData& d) {
  // An empty input gets a tiny length in place of zero, which keeps Timeline::x from dividing by
  // zero.
  const Timeline tl{std::max(d.length, 1e-9)};
  std::string s = timelineAxis(d, tl);
  size_t faultMarks = 0;
  for (size_t i = 0; i < d.loads.size(); ++i) {
    s += timelineLoad(d, tl, i);
    // Counts the marks kept with the loads, so the key gives the number drawn; timelineOmissions
    // tells of the rest.
    faultMarks += d.loads[i].faults.size();
  }
  return s + timelineOmissions(d, tl) + timelineKey(faultMarks);
}

// The histogram's range of period lengths and its scales.
struct HistogramScale {
  // Made only by histogram, once some bin is known to be counted. That makes peak at least 1 and
  // to greater than from, which the divisions in x and y rely on.
  size_t lo, hi;  // the first and last bin counted
  double from, to;
  uint64_t peak;
  double x(double len) const { return kLeft + (kRight - kLeft) * (len - from) / (to - from); }
  // Counts on a square-root scale, so that the few bits near the
  // threshold still show beside the thousands on the classes' means.
  double y(uint64_t n) const {
    // With a peak of 10000, a count of 100 gets a tenth of the height, 36 pixels, where a linear
    // scale would give it 3.6.
    return kHistBottom -
           (kHistBottom - kHistTop) * std::sqrt(static_cast<double>(n) / static_cast<double>(peak));
  }
};

std::string histogramBars(const PlotData& d, const HistogramScale& h) {
  const std::vector<uint64_t>& bins = d.histogram.bins();
  std::string s = sformat(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"#999\"/>\n",
      kLeft, kHistTop, kRight - kLeft, kHistBottom - kHistTop);
  // The histogram pools the bits of all loads, so a bar cannot be coloured by its own load's
  // threshold; the last load kept decides for all bars.
  const double threshold = d.loads.empty() ? 0 : d.loads.back().threshold;
  // The width of one bin in pixels, at least 1 so that bars of a wide range still show.
  const double binPx = std::max(1.0, h.x(PeriodHistogram::kBinWidth) - h.x(0));
  for (size_t i = h.lo; i <= h.hi; ++i) {
    if (!bins[i]) continue;
    double len = static_cast<double>(i) * PeriodHistogram::kBinWidth;
    // A bar's colour is decided at the middle of its bin, so bin 253, which covers 25.3 to 25.4,
    // is compared as 25.35.
    s += sformat(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%.1f "
        "samples: "
        "%ju</title></rect>\n",
        h.x(len), h.y(bins[i]), binPx, kHistBottom - h.y(bins[i]),
        len + PeriodHistogram::kBinWidth / 2 < threshold ? "#3182bd" : "#31a354", len,
        static_cast<uintmax_t>(bins[i]));
  }
  const double step = niceStep(h.to - h.from, 12);
  // Starts at the first multiple of the step inside the range: from 17 to 40 the step is 2 and the
  // first tick is 18.
  for (double t = std::ceil(h.from / step) * step; t <= h.to; t += step) {
    s += sformat("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n",
                 h.x(t), kHistBottom, h.x(t), kHistBottom + 6);
    s += sformat("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"11\">%g</text>\n",
                 h.x(t), kHistBottom + 19, t);
  }
  s += sformat(
      "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\" font-size=\"11\">period length in samples "
      "(count on a square-root scale, peak %ju)</text>\n",
      kRight, kHistBottom + 36, static_cast<uintmax_t>(h.peak));
  return s;
}

// Each load's threshold; loads that share one draw one line.  Then the key.
std::string histogramThresholds(const PlotData& d, const HistogramScale& h) {
  std::string s;
  std::vector<double> drawn;
  for (const PlotLoad& l : d.loads) {
    // Thresholds less than 0.05 apart count as the same, so a long run of similar loads does not
    // stack lines on one spot.
    if (std::any_of(drawn.begin(), drawn.end(),
                    [&](double t) { return std::abs(t - l.threshold) < 0.05; }))
      continue;
    drawn.push_back(l.threshold);
    double tx = h.x(l.threshold);
    s += sformat(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" "
        "stroke-width=\"2\" "
        "stroke-dasharray=\"6 4\"/>\n",
        tx, kHistTop, tx, kHistBottom);
    // Only the first four lines are labelled, each label 16 pixels below the last so that close
    // thresholds do not print over each other.
    if (drawn.size() <= 4)
      s += sformat(
          "<text x=\"%.1f\" y=\"%.1f\" fill=\"#d62728\" font-size=\"12\">threshold %.2f</text>\n",
          tx + 4, kHistTop + 16 * static_cast<double>(drawn.size()), l.threshold);
  }
  s += sformat(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"#3182bd\"/><text x=\"%.1f\" "
      "y=\"%.1f\" font-size=\"12\">zero bits</text>\n",
      kRight - 170, kHistTop + 10, kRight - 154, kHistTop + 21);
  s += sformat(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"#31a354\"/><text x=\"%.1f\" "
      "y=\"%.1f\" font-size=\"12\">one bits</text>\n",
      kRight - 90, kHistTop + 10, kRight - 74, kHistTop + 21);
  return s;
}

std::string histogram(const PlotData& d) {
  std::string s = sformat(
      "<text x=\"%.0f\" y=\"%.0f\" font-weight=\"bold\">Period lengths of the loads' bits</text>\n",
      kLeft, kHistTop - 20);
  const std::vector<uint64_t>& bins = d.histogram.bins();
  // Starts with lo beyond the last bin and hi at the first, so lo stays greater than hi exactly
  // when nothing was counted.
  size_t lo = bins.size(), hi = 0;
  for (size_t i = 0; i < bins.size(); ++i)
    if (bins[i]) {
      lo = std::min(lo, i);
      hi = i;
    }
  // Leaves before a scale is built, since with no counts the peak would be zero and y would divide
  // by it.
  if (d.raw || lo > hi)
    return s + sformat("<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", kLeft,
                       (kHistTop + kHistBottom) / 2,
                       d.raw ? "a raw stream carries bits, not periods"
                             : "no load, so no bits to count");
  // A margin of a few samples on either side.
  HistogramScale h{lo, hi, 0, 0, *std::max_element(bins.begin(), bins.end())};
  // Bins become samples here, and hi + 1 takes in the last bin's upper edge. Bins 203 to 304 cover
  // 20.3 to 30.5 samples and give a range of 18 to 33; the lower end never goes below zero.
  h.from = std::max(0.0, std::floor(static_cast<double>(lo) * PeriodHistogram::kBinWidth) - 2);
  h.to = std::ceil(static_cast<double>(hi + 1) * PeriodHistogram::kBinWidth) + 2;
  return s + histogramBars(d, h) + histogramThresholds(d, h);
}

}  // namespace

// The input's length and any trailing stretch must be set in d before this call, as the timeline
// is scaled by them.
std::string renderSvg(const PlotData& d) {
  return svgHead(d) + timeline(d) + histogram(d) + "</svg>\n";
}
