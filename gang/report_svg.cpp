/*
 * Turns the report's figures into SVG strings, to be placed straight into a page. Each chart
 * returns an empty string when it has nothing to draw; otherwise it sets a fixed pixel height,
 * adds a title and appends one group per bar, slot or cause. Horizontal places are percentages and
 * vertical ones pixels, and the two must not be mixed. Text that comes from records passes through
 * EscapeHtml exactly once, either by way of Title or at the point where it is drawn. Pieces are
 * appended one by one because Formatted has a fixed buffer.
 */
#include "gang/report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gang/percent.h"
#include "gang/report_text.h"
#include "gang/report_time.h"

namespace {

// At most this many bars by hour; a longer period is drawn by day, its
// last kMaxBars days.
constexpr int64_t kMaxBars = 96;
constexpr size_t kMaxCauseBars = 12;

std::string Title(const std::string &text) { return "<title>" + EscapeHtml(text) + "</title>"; }

// The last part of a port's path, as the tray's cells have room for.
std::string ShortName(const std::string &port) {
  // Both separators count, so a Windows device path is cut to its last part as well; a plain COM3
  // has none and stays whole.
  const size_t slash = port.find_last_of("/\\");
  return slash == std::string::npos ? port : port.substr(slash + 1);
}

// A label cut to what a phone's width holds; the tables keep it whole.
std::string Shortened(const std::string &text, size_t most) {
  if (text.size() <= most) return text;
  // Leaves room for the three dots: a limit of 10 keeps at most 7 bytes. The limit counts bytes,
  // not characters, and must be at least 3 or the subtraction wraps.
  size_t cut = most - 3;
  // Never inside a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

}  // namespace

std::string EscapeHtml(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // The unsigned cast matters: as a signed char, a UTF-8 byte of 0x80 or more would be
      // negative and be blanked as a control character.
      default:
        // Control characters have no place in a page.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string RateColour(double rate) {
  // A rate of 0.1 scales to 0.5 and hue 60, yellow; 0 gives hue 120, green, and 0.2 or more is
  // held at hue 0, red.
  const double scaled = std::min(std::max(rate / 0.2, 0.0), 1.0);
  return Formatted("hsl(%d,70%%,45%%)", static_cast<int>(std::lround(120 * (1 - scaled))));
}

std::string YieldChart(const ReportFigures &figures) {
  // Keys count whole hours, so a difference of 95 already means 96 bars; that is why the test is
  // "less than".
  const bool byHour = !figures.hours.empty() &&
                      figures.hours.rbegin()->first - figures.hours.begin()->first < kMaxBars;
  const std::map<int64_t, Tally> &buckets = byHour ? figures.hours : figures.days;
  if (buckets.empty()) return "";
  int64_t last = buckets.rbegin()->first;
  // A bucket keyed INT64_MAX has no place on a time axis, so when there are others the one before
  // it ends the chart.
  if (last == INT64_MAX) last = std::prev(buckets.end(), buckets.size() > 1 ? 2 : 1)->first;
  // Days 100 to 250 would need 151 bars; first becomes 155 and the latest 96 are drawn.
  const int64_t first = std::max(buckets.begin()->first, last - kMaxBars + 1);
  const int64_t count = last - first + 1;
  const int height = 240, top = 20, plot = 180;
  const double left = 12, width = 100 - left - 1;
  std::string svg = Formatted(
      "<svg id=\"yield-chart\" class=\"chart\" role=\"img\" width=\"100%%\" height=\"%d\" "
      "xmlns=\"http://www.w3.org/2000/svg\">",
      height);
  svg += Title(byHour ? "Yield per hour" : "Yield per day");
  for (int pct : {0, 50, 100}) {
    // SVG counts y downwards, so 0% lies at 200, 50% at 110 and 100% at 20.
    const int y = top + plot - plot * pct / 100;
    svg += Formatted("<line x1=\"%.2f%%\" x2=\"99%%\" y1=\"%d\" y2=\"%d\" class=\"grid\"/>", left, y, y);
    svg += Formatted("<text x=\"%.2f%%\" y=\"%d\" class=\"axis\" text-anchor=\"end\">%d%%</text>",
                  left - 1, y + 4, pct);
  }
  const double step = width / static_cast<double>(count);
  // Few enough labels for a phone's width: four when each names its day.
  const bool longLabels = !byHour || count > 24;
  // Rounded up, so the labels never exceed four or six: 96 bars get one every 24, and 24 hours get
  // one every 4.
  const int64_t labelEvery = std::max<int64_t>(1, longLabels ? (count + 3) / 4 : (count + 5) / 6);
  for (int64_t k = 0; k < count; ++k) {
    const double x = left + step * static_cast<double>(k);
    const auto found = buckets.find(first + k);
    if (k % labelEvery == 0) {
      // The cuts rely on the fixed layout "YYYY-MM-DD HH:00": from 5 on it is month, day and hour,
      // from 11 on the hour alone.
      const std::string label =
          byHour ? HourText(first + k).substr(byHour && count > 24 ? 5 : 11) : DayText(first + k).substr(5);
      svg += Formatted("<text x=\"%.2f%%\" y=\"%d\" class=\"axis\">%s</text>", x, top + plot + 18,
                    EscapeHtml(label).c_str());
    }
    // An hour or day without boards keeps its width and its label but gets no bar. This also keeps
    // the division below from meeting zero.
    if (found == buckets.end() || found->second.boards == 0) continue;
    const Tally &tally = found->second;
    const double yield = static_cast<double>(tally.passed) / static_cast<double>(tally.boards);
    // With 45 of 50 passed, the green part is 162 high and starts at y 38; the red part fills the
    // 18 above it. Taking red as the remainder makes the two meet exactly, whatever the rounding.
    const int passHeight = static_cast<int>(std::lround(plot * yield));
    const std::string when = byHour ? HourText(first + k) : DayText(first + k);
    const std::string tip = Title(when + ": " + Percent(tally.passed, tally.boards) + " of " +
                                  std::to_string(tally.boards) + " boards");
    svg += Formatted("<g class=\"bar\">%s<rect x=\"%.2f%%\" y=\"%d\" width=\"%.2f%%\" height=\"%d\" "
                  "class=\"pass\"/>",
                  tip.c_str(), x + step * 0.1, top + plot - passHeight, step * 0.8, passHeight);
    if (passHeight < plot) {
      svg += Formatted("<rect x=\"%.2f%%\" y=\"%d\" width=\"%.2f%%\" height=\"%d\" class=\"fail\"/>",
                    x + step * 0.1, top, step * 0.8, plot - passHeight);
    }
    svg += "</g>";
  }
  svg += Formatted("<text x=\"%.2f%%\" y=\"%d\" class=\"axis\">%s</text>", left, height - 6,
                byHour ? "hour (local time); green PASS, red FAIL"
                       : "day (local time); green PASS, red FAIL");
  return svg + "</svg>";
}

std::string TrayMap(const std::vector<SlotFlag> &slots) {
  if (slots.empty()) return "";
  // Ten slots make eight columns and two rows; three slots make three wider columns, so a small
  // tray still fills the width.
  const size_t columns = std::min<size_t>(8, slots.size());
  const size_t rows = (slots.size() + columns - 1) / columns;
  const int cell = 70;
  std::string svg = Formatted(
      "<svg class=\"chart tray\" role=\"img\" width=\"100%%\" height=\"%d\" "
      "xmlns=\"http://www.w3.org/2000/svg\">",
      static_cast<int>(rows) * cell + 4);
  svg += Title("Tray of " + HostName(slots.front().key.host) + ": failure rate by slot");
  const double width = 100.0 / static_cast<double>(columns);
  for (size_t k = 0; k < slots.size(); ++k) {
    const SlotFlag &slot = slots[k];
    const Tally &tally = slot.figures.tally;
    // A slot without boards is drawn with rate zero, which avoids dividing by zero.
    const double rate =
        tally.boards == 0 ? 0 : static_cast<double>(tally.Failed()) / static_cast<double>(tally.boards);
    const double x = width * static_cast<double>(k % columns);
    const int y = static_cast<int>(k / columns) * cell + 2;
    const std::string name = slot.key.numbered ? std::to_string(slot.key.slot) : ShortName(slot.key.port);
    svg += Formatted("<g class=\"slot%s\">", slot.flagged ? " flagged" : "");
    svg += Title(SlotLabel(slot.key, slot.figures) + ": " + std::to_string(tally.Failed()) + " of " +
                 std::to_string(tally.boards) + " failed" + (slot.flagged ? ", flagged" : ""));
    svg += Formatted("<rect x=\"%.2f%%\" y=\"%d\" width=\"%.2f%%\" height=\"%d\" rx=\"6\" fill=\"%s\"/>",
                  x + 0.5, y, width - 1, cell - 6, RateColour(rate).c_str());
    // The name is cut first and escaped afterwards; the other way round the cut could split an
    // entity such as &amp;.
    svg += Formatted("<text x=\"%.2f%%\" y=\"%d\" text-anchor=\"middle\" class=\"name\">%s%s</text>",
                  x + width / 2, y + 22, EscapeHtml(Shortened(name, 10)).c_str(), slot.flagged ? " !" : "");
    svg += Formatted("<text x=\"%.2f%%\" y=\"%d\" text-anchor=\"middle\" class=\"rate\">%s</text>",
                  x + width / 2, y + 44, Percent(tally.Failed(), tally.boards).c_str());
    svg += "</g>";
  }
  return svg + "</svg>";
}

std::string CauseBars(const std::vector<CauseFigures> &causes) {
  if (causes.empty()) return "";
  const size_t shown = std::min(causes.size(), kMaxCauseBars);
  const int row = 44;
  std::string svg = Formatted(
      "<svg id=\"causes-chart\" class=\"chart\" role=\"img\" width=\"100%%\" height=\"%d\" "
      "xmlns=\"http://www.w3.org/2000/svg\">",
      static_cast<int>(shown) * row + 4);
  svg += Title("Causes of failure, most boards first");
  // The first cause sets the scale, so the list must come sorted with the largest count first, or
  // bars would run past the edge.
  const double most = static_cast<double>(causes.front().count);
  for (size_t k = 0; k < shown; ++k) {
    const CauseFigures &cause = causes[k];
    const int y = static_cast<int>(k) * row + 2;
    // With counts 20 and 5 the bars are 99% and 24.75% wide. The floor of 0.5 keeps a rare cause
    // visible beside a very common one.
    const double width = std::max(0.5, 99.0 * static_cast<double>(cause.count) / most);
    svg += "<g class=\"cause\">";
    svg += Formatted("<text x=\"0\" y=\"%d\" class=\"label\">%s %s: %s</text>", y + 14,
                  std::to_string(cause.count).c_str(), EscapeHtml(cause.kind).c_str(),
                  EscapeHtml(Shortened(cause.line, 44)).c_str());
    svg += Formatted("<rect x=\"0\" y=\"%d\" width=\"%.2f%%\" height=\"18\" class=\"fail\"/>", y + 20,
                  width);
    svg += "</g>";
  }
  return svg + "</svg>";
}
