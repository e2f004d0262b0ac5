/*
 * Builds the report as a list of text lines, fitted to a terminal's width or left whole when the
 * width is 0. ReportLines sets the order: period, totals, slots, causes, throughput and numbers.
 * Tabular parts are collected in a Table, which can lay out its lines only once it has seen every
 * row; sentences go through Wrapped instead. Both append to the same list of lines, so the order
 * of the calls is the order on the screen. The sentence builders know nothing of the width.
 */
#include "gang/report_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/console.h"

#include "gang/percent.h"
#include "gang/report_time.h"
#include "gang/table_width.h"

namespace {

constexpr size_t kIndent = 4;

std::string Count(uint64_t value) { return std::to_string(value); }

std::string Boards(uint64_t count) { return Count(count) + (count == 1 ? " board" : " boards"); }

// Rows of a name and four figures; the names share one width, cut from the
// left when the row would not fit.
class Table {
 public:
  // The heads fix how many figure columns there are: cells beyond them are not printed, and
  // missing ones are left blank.
  Table(int columns, std::vector<std::string> heads) : columns_(columns), heads_(std::move(heads)) {}
  // The first `keep` characters of the name stay when it is cut.
  void Row(const std::string &indent, const std::string &name, std::vector<std::string> cells,
           const std::string &note = "", size_t keep = 0) {
    rows_.push_back({indent, name, std::move(cells), note, keep});
  }
  void Into(const std::string &title, std::vector<std::string> *lines) const {
    // Each figure column as wide as its widest cell; the names share the
    // rest, cut from the left when the room runs out.
    std::vector<size_t> widths;
    for (const std::string &head : heads_) widths.push_back(head.size());
    // The title stands at the head of the name column, so it counts towards that column's width.
    size_t names = title.size(), notes = 0;
    for (const RowText &row : rows_) {
      names = std::max(names, row.indent.size() + row.name.size());
      for (size_t k = 0; k < row.cells.size() && k < widths.size(); ++k) {
        widths[k] = std::max(widths[k], row.cells[k].size());
      }
      // The two extra are the spaces between the figures and the note.
      if (!row.note.empty()) notes = std::max(notes, row.note.size() + 2);
    }
    size_t figures = 0;
    for (const size_t width : widths) figures += width + 1;
    if (columns_ > 0) {
      const size_t room = static_cast<size_t>(columns_ - 1);
      // At 80 columns, with figures taking 24 and a note 9, the names get 79 - 33 = 46. The
      // comparison comes first because the sizes are unsigned and a negative result would wrap.
      const size_t left = room > figures + notes ? room - figures - notes : 0;
      // Names keep at least eight places even when the row then runs past the terminal's edge.
      names = std::min(names, std::max<size_t>(left, 8));
    }
    auto cells = [&](const std::vector<std::string> &values) {
      std::string text;
      for (size_t k = 0; k < widths.size(); ++k) {
        const std::string &value = k < values.size() ? values[k] : "";
        // Right-aligns the figure; the inner min keeps the unsigned subtraction from wrapping.
        text += " " + std::string(widths[k] - std::min(widths[k], value.size()), ' ') + value;
      }
      return text;
    };
    lines->push_back(Tail(title, names) + std::string(names - std::min(names, title.size()), ' ') +
                     cells(heads_));
    for (const RowText &row : rows_) {
      const size_t nameRoom = names > row.indent.size() ? names - row.indent.size() : 0;
      // A kept part that would fill the whole room is given up, and the name is cut from the left
      // throughout. Otherwise keep must not exceed the name's length, or substr throws.
      const size_t keep = row.keep < nameRoom ? row.keep : 0;
      const std::string name =
          row.name.substr(0, keep) + Tail(row.name.substr(keep), nameRoom - keep);
      // A row without cells is a heading, such as a station's name above its slots, and gets no
      // padding or figures.
      if (row.cells.empty()) {
        lines->push_back(row.indent + name);
        continue;
      }
      std::string line = row.indent + name + std::string(nameRoom - name.size(), ' ') + cells(row.cells);
      if (!row.note.empty()) {
        // A note that does not fit after the figures goes under them.
        if (columns_ > 0 && line.size() + 2 + row.note.size() > static_cast<size_t>(columns_ - 1)) {
          lines->push_back(line);
          // On its own line the note starts four places further in than its row, so that it reads
          // as part of it.
          line = std::string(row.indent.size() + kIndent, ' ') + row.note;
        } else {
          line += "  " + row.note;
        }
      }
      lines->push_back(line);
    }
  }

 private:
  struct RowText {
    std::string indent, name;
    std::vector<std::string> cells;
    std::string note;
    size_t keep;
  };
  int columns_;
  std::vector<std::string> heads_;
  std::vector<RowText> rows_;
};

// A long line as it is, or wrapped at words with the lines after the first
// indented.
void Wrapped(const std::string &text, size_t lead, int columns, std::vector<std::string> *lines) {
  const std::string pad(lead, ' ');
  if (columns <= 0) {
    lines->push_back(pad + text);
    return;
  }
  const size_t room = static_cast<size_t>(columns - 1);
  // The indent is dropped when it would leave ten places or fewer for the text, since a narrow
  // terminal needs them for words.
  const size_t usable = room > lead + 10 ? room - lead : room;
  const std::string shownPad = room > lead + 10 ? pad : "";
  for (const std::string &line : WrapAtWords(text, usable, usable > 2 * kIndent ? kIndent : 0)) {
    lines->push_back(shownPad + line);
  }
}

// The order must match the first four heads of the totals table; the caller adds the hourly rate
// as the fifth cell.
std::vector<std::string> TallyCells(const Tally &tally) {
  return {Count(tally.boards), Count(tally.passed), Count(tally.Failed()),
          Percent(tally.passed, tally.boards)};
}

}  // namespace

// Holds at most 1023 bytes and silently cuts the rest, so text of unbounded length should be
// joined with + outside. A percent sign meant for the output must be doubled in the format.
std::string Formatted(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string SlotLabel(const SlotKey &key, const SlotFigures &figures) {
  // Without a slot number the port is the only name there is, so an empty one is spelled out
  // instead of leaving a blank row.
  if (!key.numbered) return key.port.empty() ? "(port not known)" : key.port;
  std::string label = "slot " + std::to_string(key.slot);
  if (!figures.port.empty()) label += " " + figures.port;
  return label;
}

std::string FlagReason(const SlotFlag &flag) {
  const Tally &own = flag.figures.tally;
  // Both sides of the comparison are given as counts and as rates, followed by the p-value and its
  // limit, so a reader can check the flag by hand.
  return Count(own.Failed()) + " of " + Boards(own.boards) + " failed (" +
         Percent(own.Failed(), own.boards) + ") against " + Count(flag.rest.Failed()) + " of " +
         Count(flag.rest.boards) + " (" + Percent(flag.rest.Failed(), flag.rest.boards) +
         ") on the other slots of " + HostName(flag.key.host) +
         Formatted(": p = %.2g below %.2g (one-sided Fisher exact test; %.2g shared by ", flag.p, flag.limit,
                kFlagAlpha) +
         Count(flag.stationSlots) + " slots)";
}

std::string PeriodLine(const ReportFigures &figures) {
  if (figures.all.boards == 0) return "No records.";
  return Formatted("%s from %s to %s (local time)", Boards(figures.all.boards).c_str(),
                LocalTimeText(figures.first).c_str(), LocalTimeText(figures.last).c_str());
}

std::string ThroughputLine(const ReportFigures &figures) {
  // Counts the hours that have a bucket, not the time from first to last record, so a night's
  // pause does not lower the rate.
  const size_t active = figures.hours.size();
  std::string text =
      Formatted("Throughput: %.1f boards per hour (", BoardsPerHour(figures.all.boards, active)) +
      Boards(figures.all.boards) + " in " + Count(active) +
      (active == 1 ? " active hour)" : " active hours)");
  if (figures.passTimes.count == 0) return text + "; no passing board with stage times.";
  const double median = figures.passTimes.Median();
  // A median at the upper end of the histogram is only a lower bound, so it is given in words and
  // not as an exact figure.
  text += median >= DurationHistogram::kBuckets / 10.0
              ? Formatted("; median time per passing board an hour or more")
              : Formatted("; median time per passing board %.1f s", median);
  return text + " (" + Boards(figures.passTimes.count) + ").";
}

std::string NumbersLine(const ReportFigures &figures) {
  if (!figures.anyNumbered) return "Numbers: none given.";
  std::string text = "Numbers: " + Count(figures.numbersGiven) + " given";
  // Every number may have been burned, and then there is no lowest or highest to show.
  if (figures.numbersGiven > 0) {
    text += " (" + Count(figures.lowestGiven) + " to " + Count(figures.highestGiven) + ")";
  }
  return text + ", " + Count(figures.numbersBurned) + " burned by failed boards.";
}

std::vector<std::string> ReportLines(const ReportFigures &figures, int columns) {
  std::vector<std::string> lines;
  Wrapped(PeriodLine(figures), 0, columns, &lines);
  if (figures.all.boards == 0) return lines;
  lines.push_back("");

  Table totals(columns, {"boards", "PASS", "FAIL", "yield", "per h"});
  for (const TotalsRow &row : TotalsRows(figures)) {
    std::vector<std::string> cells = TallyCells(row.tally);
    // A rate of zero is shown as a dash, as no hourly figure applies to that row.
    cells.push_back(row.perHour > 0 ? Formatted("%.1f", row.perHour) : "-");
    totals.Row(row.indented ? "  " : "", row.name, cells);
  }
  totals.Into("Totals", &lines);
  lines.push_back("");

  const std::vector<SlotFlag> flags = SlotFlags(figures);
  Table slots(columns, {"boards", "FAIL", "rate"});
  // Must differ from an empty host, which stands for an unknown one: starting empty would lose the
  // heading of that group.
  std::string host = "\x01";
  std::vector<std::string> reasons;  // below the table, one per flagged slot
  for (const SlotFlag &flag : flags) {
    // A heading is added when the host changes, so this relies on the slots of one host being
    // adjacent; otherwise its heading would repeat.
    if (flag.key.host != host) {
      host = flag.key.host;
      slots.Row("  ", HostName(host), {});
    }
    const Tally &own = flag.figures.tally;
    // A gang's slot keeps its number; the port gives way.
    const std::string label = SlotLabel(flag.key, flag.figures);
    // The search starts behind "slot ", so for "slot 3 /dev/ttyUSB2" it finds index 6 and seven
    // characters are kept. Without a port find gives npos, and adding 1 wraps it to 0: nothing is
    // kept specially.
    slots.Row("    ", label, {Count(own.boards), Count(own.Failed()), Percent(own.Failed(), own.boards)},
              flag.flagged ? "FLAGGED" : "", flag.key.numbered ? label.find(' ', 5) + 1 : 0);
    if (flag.flagged) {
      reasons.push_back(HostName(flag.key.host) + " " + SlotLabel(flag.key, flag.figures) +
                        " FLAGGED: " + FlagReason(flag));
    }
  }
  slots.Into("Slots", &lines);
  for (const std::string &reason : reasons) Wrapped(reason, 2, columns, &lines);
  if (reasons.empty()) {
    Wrapped(Formatted("No slot fails well above the rest of its station (one-sided Fisher exact test, "
                   "%.2g shared among a station's slots, at least ",
                   kFlagAlpha) +
                Count(kFlagMinBoards) + " boards and " + Count(kFlagMinFailures) + " failures).",
            2, columns, &lines);
  }
  lines.push_back("");

  const std::vector<CauseFigures> causes = RankedCauses(figures);
  lines.push_back(causes.empty() ? "Causes: no board failed." : "Causes, most boards first:");
  for (const CauseFigures &cause : causes) {
    // The counts right-aligned in seven places.
    const std::string count = Count(cause.count);
    // A count of 42 is led by five spaces; with the two after it the cause's kind starts in column
    // 9, which is the indent of the "first:" line below.
    Wrapped(count + "  " + cause.kind + ": " + cause.line, count.size() < 7 ? 7 - count.size() : 0,
            columns, &lines);
    // A port too long for the line is cut from the left, as in the tables.
    const size_t portRoom = columns > 30 ? static_cast<size_t>(columns) - 1 - 9 - 7 : std::string::npos;
    // The port's room is the width less the free last column, the indent of 9 and the 7 of "first:
    // ", so 63 at 80 columns. At 30 columns or fewer the port stays whole and is left to the
    // wrapping.
    std::string where =
        "first: " + (cause.port.empty() ? std::string("(port not known)") : Tail(cause.port, portRoom));
    if (!cause.host.empty()) where += " on " + cause.host;
    where += " at " + LocalTimeText(cause.time);
    // The example is added only when it says more than the cause's own line.
    if (cause.exampleLine != cause.line) where += ", " + cause.exampleLine;
    Wrapped(where, 9, columns, &lines);
  }
  lines.push_back("");
  Wrapped(ThroughputLine(figures), 0, columns, &lines);
  Wrapped(NumbersLine(figures), 0, columns, &lines);
  if (figures.overflowHours) {
    Wrapped("(more hours than the tables hold: the throughput counts only the first ones)", 0, columns,
            &lines);
  }
  return lines;
}
