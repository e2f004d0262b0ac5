/*
 * Builds the HTML report by appending to one string, from the style block down to the closing tag.
 * ReportPage writes the frame and the section headings, and the helpers each return the markup
 * that goes under one heading. They take their rows from TotalsRows, SlotFlags and RankedCauses,
 * so the arithmetic stays outside and this code only lays out and words the results. Text from the
 * records passes through EscapeHtml before it joins the markup, either in Cell or at the point of
 * use. FinishFigures must have run before, since records still waiting for their host are counted
 * only there.
 */
#include "gang/report_html.h"

#include "gang/percent.h"
#include "gang/report_svg.h"
#include "gang/report_text.h"
#include "gang/report_time.h"

namespace {

// The selectors depend on the ids, classes and column order written below: the left-aligned second
// column of #causes is the kind, and "port" must be on both the heading and its cells, or the
// narrow layout hides one without the other.
const char kStyle[] =
    "body{font-family:system-ui,sans-serif;margin:0 auto;padding:12px;max-width:1100px;"
    "color:#222;background:#fff}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    ".scroll{overflow-x:auto}"
    "table{border-collapse:collapse;margin:.4em 0}"
    "th,td{padding:3px 8px;border-bottom:1px solid #ddd;text-align:right;white-space:nowrap}"
    "th:first-child,td:first-child{text-align:left}"
    "td:first-child{white-space:normal;overflow-wrap:anywhere}"
    "#causes td:nth-child(2),#causes th:nth-child(2){text-align:left}"
    "td.line,th.line{text-align:left;white-space:normal;overflow-wrap:anywhere}td.line small{color:#555}"
    "tr.flagged td{background:#fde2e2;font-weight:bold}"
    "p.note{color:#555}p.flag{background:#fde2e2;padding:6px}"
    "svg.chart{display:block;margin:.6em 0;font-size:12px}"
    "svg .grid{stroke:#ccc}svg .axis{fill:#555}"
    "svg .pass{fill:#3a9a4a}svg .fail{fill:#d64541}"
    "svg .slot rect{stroke:#fff;stroke-width:2}svg .slot.flagged rect{stroke:#000;stroke-width:4}"
    "svg .slot text{fill:#fff;font-weight:bold}svg .slot .rate{font-size:13px}"
    "svg .label{fill:#222}"
    "td.port,th.port{text-align:left;font-size:.85em;color:#444}"
    // A phone has no room for the ports beside the figures: the tray and a
    // flag's words name them.
    "@media (max-width:600px){body{padding:6px;font-size:14px}th,td{padding:2px 4px}"
    ".port{display:none}svg .slot .rate{font-size:10px}}";

// Takes plain text, not markup: tags or entities passed in would show up literally. The type goes
// in unescaped, so it must be a tag name from the code.
std::string Cell(const std::string &text, const char *type = "td") {
  return std::string("<") + type + ">" + EscapeHtml(text) + "</" + type + ">";
}

std::string Totals(const ReportFigures &figures) {
  std::string html = "<div class=\"scroll\"><table id=\"totals\"><tr><th></th><th>boards</th><th>PASS</th>"
                     "<th>FAIL</th><th>yield</th><th>per hour</th></tr>";
  for (const TotalsRow &row : TotalsRows(figures)) {
    // A rate of zero is shown as a dash; 12.34 becomes "12.3".
    const std::string perHour = row.perHour > 0 ? Formatted("%.1f", row.perHour) : "-";
    html += "<tr>" + Cell(row.name) + Cell(std::to_string(row.tally.boards)) +
            Cell(std::to_string(row.tally.passed)) + Cell(std::to_string(row.tally.Failed())) +
            Cell(Percent(row.tally.passed, row.tally.boards)) + Cell(perHour) + "</tr>";
  }
  return html + "</table></div>";
}

std::string Slots(const ReportFigures &figures) {
  const std::vector<SlotFlag> flags = SlotFlags(figures);
  std::string html;
  // Each pass takes one run of neighbours with the same host: for hosts A, A, B it covers 0 to 2,
  // then 2 to 3. This relies on SlotFlags keeping a station's slots together; a split station
  // would get two headings.
  for (size_t from = 0; from < flags.size();) {
    size_t to = from;
    while (to < flags.size() && flags[to].key.host == flags[from].key.host) ++to;
    // Never empty, as the scan above always accepts its own first slot, so front() below is valid.
    const std::vector<SlotFlag> station(flags.begin() + static_cast<long>(from),
                                        flags.begin() + static_cast<long>(to));
    html += "<h3>" + EscapeHtml(HostName(station.front().key.host)) + "</h3>";
    html += TrayMap(station);
    html += "<div class=\"scroll\"><table class=\"slots\"><tr><th>slot</th><th>boards</th><th>FAIL</th>"
            "<th>rate</th><th></th><th class=\"port\">port</th></tr>";
    // Held back until the table is closed, because a paragraph directly between table rows is
    // invalid and browsers would move it ahead of the table.
    std::string reasons;
    for (const SlotFlag &slot : station) {
      const Tally &tally = slot.figures.tally;
      // A numbered slot has its port in the last column; for the others SlotLabel names the slot
      // and that column stays empty. The rate counts failures, unlike the yield in the totals: 1
      // failure in 4 boards is a quarter here.
      html += std::string(slot.flagged ? "<tr class=\"flagged\">" : "<tr>") +
              Cell(slot.key.numbered ? "slot " + std::to_string(slot.key.slot) : SlotLabel(slot.key, slot.figures)) +
              Cell(std::to_string(tally.boards)) + Cell(std::to_string(tally.Failed())) +
              Cell(Percent(tally.Failed(), tally.boards)) + Cell(slot.flagged ? "FLAGGED" : "") +
              "<td class=\"port\">" + EscapeHtml(slot.key.numbered ? slot.figures.port : "") + "</td></tr>";
      if (slot.flagged) {
        reasons += "<p class=\"flag\">" + EscapeHtml(SlotLabel(slot.key, slot.figures)) +
                   " FLAGGED: " + EscapeHtml(FlagReason(slot)) + "</p>";
      }
    }
    html += "</table></div>" + reasons;
    from = to;
  }
  return html;
}

std::string Causes(const ReportFigures &figures) {
  const std::vector<CauseFigures> causes = RankedCauses(figures);
  if (causes.empty()) return "<p>No board failed.</p>";
  std::string html = CauseBars(causes);
  html += "<div class=\"scroll\"><table id=\"causes\"><tr><th>boards</th><th>kind</th>"
          "<th class=\"line\">error line; where and when first seen</th></tr>";
  for (const CauseFigures &cause : causes) {
    std::string where = cause.port.empty() ? "(port not known)" : cause.port;
    if (!cause.host.empty()) where += " on " + cause.host;
    where += " at " + LocalTimeText(cause.time);
    // The two differ when grouping masked an address; the board's own line then keeps the detail
    // the shared line lost.
    if (cause.exampleLine != cause.line) where += ", " + cause.exampleLine;
    // Built by hand instead of with Cell, which would escape the line break and the small tag too.
    html += "<tr>" + Cell(std::to_string(cause.count)) + Cell(cause.kind) + "<td class=\"line\">" +
            EscapeHtml(cause.line) + "<br><small>first: " + EscapeHtml(where) + "</small></td></tr>";
  }
  return html + "</table></div>";
}

}  // namespace

std::string ReportPage(const ReportFigures &figures, const std::string &skipLine) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>hexflash report</title><style>";
  html += kStyle;
  html += "</style></head><body><h1>hexflash report</h1>";
  html += "<p>" + EscapeHtml(PeriodLine(figures)) + "</p>";
  // Stands outside the check for boards, so a log with every line skipped still says so.
  if (!skipLine.empty()) html += "<p class=\"note\" id=\"skipped\">" + EscapeHtml(skipLine) + "</p>";
  if (figures.all.boards > 0) {
    html += "<h2>Totals</h2>" + Totals(figures);
    html += "<h2>Yield</h2>" + YieldChart(figures);
    html += "<h2>Slots</h2>" + Slots(figures);
    html += "<h2>Causes</h2>" + Causes(figures);
    html += "<h2>Throughput and numbers</h2><p>" + EscapeHtml(ThroughputLine(figures)) + "</p><p>" +
            EscapeHtml(NumbersLine(figures)) + "</p>";
  }
  return html + "</body></html>\n";
}
