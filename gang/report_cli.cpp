/*
 * Runs the report command from its arguments to its exit status. ReportMain parses the options,
 * opens every source, prepares the page, and reads all sources into one set of figures.
 * FinishFigures closes them before the text is printed, and the page is committed last. Between
 * preparing and committing the page, each failure path has to abandon it. The report goes to
 * standard output and messages go to standard error.
 */
#include "gang/report_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/replace_file.h"
#include "gang/gang_platform.h"
#include "gang/report_html.h"
#include "gang/report_source.h"
#include "gang/report_text.h"
#include "gang/report_time.h"

// A macro, so that it joins the neighbouring string literals. ReportMain places it inside a printf
// format, so a percent sign added here would be read as a conversion.
#define REPORT_SYNOPSIS "hexflash-gang --report [--since TIME] [--until TIME] [--html FILE] SOURCE...\n"

// Starts with a newline, which ReportMain skips by printing from the second character.
const char kReportUsage[] =
    "\n" REPORT_SYNOPSIS
    "The supervisor's report of the run records in each SOURCE: a JSON Lines log\n"
    "(hexflash's or the gang's records, any mix; - for standard input) or a\n"
    "PostgreSQL URI (postgresql://...; its hexflash_runs table). It shows boards,\n"
    "PASS, FAIL and yield in all, per host and per day, every slot with the ones\n"
    "failing well above the rest of their station flagged, the causes of failure\n"
    "ranked, the throughput, the median time per board and the numbers given.\n"
    "  --since TIME, --until TIME  only records from TIME on, or before TIME:\n"
    "               ISO 8601 (2026-12-18T14:00, Z or +01:00 for a zone, else local\n"
    "               time) or a date (2026-12-18; --until takes in that whole day)\n"
    "  --html FILE  the same as one self-contained page with its charts, FILE\n"
    "               replaced whole\n"
    "Exit status of --report: 0 when every SOURCE was read (lines that are no record\n"
    "are counted and named on standard error), 2 when one could not be.\n";

namespace {

// IsReportCommand uses this list too, so a word added here also makes a command line that starts
// with it a report.
bool IsReportOption(const std::string &word) {
  return word == "--report" || word == "--since" || word == "--until" || word == "--html";
}

int Refuse(const std::string &reason) {
  std::fprintf(stderr, "hexflash-gang: %s\n", reason.c_str());
  return 2;
}

struct ReportOptions {
  bool help = false;
  TimeWindow window;
  std::string html;
  std::vector<std::string> sources;
};

// Any option other than --since is handled as --until, so the caller has to filter the names
// first.
bool TakeTime(const std::string &option, const std::string &value, TimeWindow *window,
              std::string *error) {
  int64_t seconds = 0;
  bool dateOnly = false;
  if (!ParseReportTime(value, &seconds, &dateOnly)) {
    *error = option + " needs an ISO 8601 time or a date (2026-12-18T14:00, 2026-12-18), not " + value;
    return false;
  }
  if (option == "--since") {
    window->hasSince = true;
    window->since = seconds;
  } else {
    // For 2026-12-18 the limit becomes the local midnight that starts 2026-12-19. Stepping by day
    // number instead of adding 86400 seconds stays right on days when the clock changes.
    window->hasUntil = true;
    // A date takes in its whole day.
    window->until = dateOnly ? LocalMidnight(LocalDay(seconds) + 1) : seconds;
  }
  return true;
}

bool ParseReportOptions(int argc, char **argv, ReportOptions *options, std::string *error) {
  bool sourcesOnly = false;
  for (int k = 1; k < argc; ++k) {
    const std::string word = argv[k];
    // A lone - is a source (standard input), and after -- even words with a leading dash are.
    if (sourcesOnly || word == "-" || word.empty() || word[0] != '-') {
      options->sources.push_back(word);
      continue;
    }
    if (word == "--") {
      sourcesOnly = true;
      continue;
    }
    if (word == "--report") continue;
    if (word == "--help" || word == "-h") {
      // Returns at once, so help needs no SOURCE and later words go unchecked.
      options->help = true;
      return true;
    }
    if (!IsReportOption(word)) {
      *error = "unknown option for --report: " + word;
      return false;
    }
    if (k + 1 >= argc) {
      *error = word + " needs a value";
      return false;
    }
    // The next word is taken as the value whatever it looks like, even with a leading dash.
    const std::string value = argv[++k];
    if (word == "--html") {
      options->html = value;
    } else if (!TakeTime(word, value, &options->window, error)) {
      return false;
    }
  }
  if (options->sources.empty()) {
    *error = "--report needs a SOURCE: a log file, - or a postgresql:// URI";
    return false;
  }
  return true;
}

}  // namespace

bool IsReportCommand(int argc, char **argv) {
  // Only the first argument is looked at; --html further along does not select the report.
  return argc > 1 && IsReportOption(argv[1]);
}

int ReportMain(int argc, char **argv) {
  ReportOptions options;
  std::string error;
  if (!ParseReportOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "hexflash-gang: %s\nusage: " REPORT_SYNOPSIS, error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kReportUsage + 1, stdout);
    return 0;
  }
  // Every source and the page are checked before anything is read.
  std::vector<ReportSource> sources(options.sources.size());
  for (size_t k = 0; k < sources.size(); ++k) {
    if (!OpenReportSource(options.sources[k], &sources[k], &error)) return Refuse("cannot read " + error);
  }
  FileReplacement page;
  if (!options.html.empty() && !PrepareReplacement(options.html, &page, &error)) {
    return Refuse("cannot write " + options.html + ": " + error);
  }
  ReportFigures figures;
  SkipTally skipped;
  // All sources fill the same figures, so a record in one can supply the host that a waiting
  // record from another lacks.
  for (ReportSource &source : sources) {
    if (!ReadReportSource(&source, options.window, &figures, &skipped, &error)) {
      // The page was prepared only if a file was asked for.
      if (!options.html.empty()) AbandonReplacement(&page);
      return Refuse("cannot read " + error);
    }
  }
  // Has to follow the last source: records still waiting for a host are not counted until this
  // call.
  FinishFigures(&figures);
  const std::string skipLine = SkipLine(skipped);
  if (!skipLine.empty()) std::fprintf(stderr, "hexflash-gang: %s\n", skipLine.c_str());
  // 0 columns stands for output that is no terminal; a terminal of unknown width is taken as 80
  // wide.
  const int columns = StdoutIsTerminal() ? (TerminalColumns() > 0 ? TerminalColumns() : 80) : 0;
  std::string text;
  for (const std::string &line : ReportLines(figures, columns)) text += line + "\n";
  std::fputs(text.c_str(), stdout);
  // A report that did not get out whole is no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Kept before AbandonReplacement, whose own calls may change errno.
    const int lost = errno;
    if (!options.html.empty()) AbandonReplacement(&page);
    return Refuse(std::string("cannot write the report: ") + std::strerror(lost));
  }
  // Committed only once the text is out, so a failed print does not replace the page.
  if (!options.html.empty() &&
      !CommitReplacement(&page, ReportPage(figures, skipLine), &error)) {
    return Refuse("cannot write " + options.html + ": " + error);
  }
  return 0;
}
