#include "gang/gang_trays.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "gang/gang_line.h"
#include "gang/gang_numbers.h"
#include "gang/gang_platform.h"
#include "gang/percent.h"
#include "gang/table_width.h"

namespace {

bool IsRegularPath(const std::string &path) {
  std::FILE *in = OpenForReading(path.c_str());
  if (in == nullptr) return false;
  const bool regular = IsRegularFile(fileno(in));
  std::fclose(in);
  return regular;
}

// Fitted to a terminal, as the tray's own lines are.
void Say(const std::string &text) {
  std::fputs(FitLines(text, StdoutIsTerminal() ? TerminalColumns() : 0).c_str(), stdout);
  std::fflush(stdout);
}

void Complain(const std::string &text) { std::fprintf(stderr, "hexflash-gang: %s\n", text.c_str()); }

// Enter: true (the next tray); q, the end of input or a stop request: false.
bool NextTray(int tray) {
  for (;;) {
    // Only what is typed after the question answers it: an Enter pressed
    // while the tray ran is no sign that its boards were swapped.
    DiscardTypedAhead();
    Say("tray " + std::to_string(tray) + " done: Enter for the next tray, q to stop: ");
    std::string line;
    const int got = WaitForAnswer(&line);
    if (got <= 0) {
      Say("\n");
      if (got < 0) Complain("stopped between trays");
      return false;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return true;
    if (line[first] == 'q' || line[first] == 'Q') return false;
  }
}

// One number per slot, from the numbers FILE or the database's sequence.
bool TrayNumbers(const GangOptions &options, const GangSetup &setup,
                 std::vector<uint32_t> *numbers, std::string *why) {
  const uint32_t count = static_cast<uint32_t>(setup.slots.size());
  if (setup.line != nullptr && !setup.line->numbersUri.empty()) {
    return LineNumbers(setup.line, count, numbers, why);
  }
  uint32_t first = 0;
  if (!TakeNumbers(options.numbersFile, count, &first, why)) return false;
  numbers->clear();
  for (uint32_t k = 0; k < count; ++k) numbers->push_back(first + k);
  return true;
}

}  // namespace

std::string TotalsLine(const TrayTotals &totals) {
  char line[160];
  const std::string yield =
      totals.boards > 0
          ? Percent(static_cast<uint64_t>(totals.passed), static_cast<uint64_t>(totals.boards))
          : "0.0%";
  std::snprintf(line, sizeof line, "trays %d, boards %d: %d PASS, %d FAIL, yield %s",
                totals.trays, totals.boards, totals.passed, totals.failed, yield.c_str());
  return line;
}

int RunTrays(const GangOptions &options, const GangSetup &setup, GangInput *input,
             const std::string &gangRun) {
  bool repeat = options.repeat;
  if (repeat && !StdinIsTerminal()) {
    Complain("--repeat waits for Enter on a terminal, and standard input is none: one tray only");
    repeat = false;
  }
  // A plain FILE is looked at again before each tray; a pipe's copy stays.
  const std::string file = input != nullptr ? options.toolArgs[1] : "";
  const bool watch = repeat && input != nullptr && IsRegularPath(file);
  // What the trays so far were given.
  std::string seen = input != nullptr ? input->bytes : "";

  TrayTotals totals;
  bool allPassed = true;
  for (int tray = 1;; ++tray) {
    // The first tray's set-up failing is a usage error; a later one's ends
    // the shift with the totals so far.
    auto fail = [&](const std::string &why) {
      Complain(why);
      if (tray == 1) return 2;
      Say(TotalsLine(totals) + "\n");
      return 1;
    };
    GangSetup traySetup = setup;
    traySetup.gangRun = repeat ? gangRun + "-" + std::to_string(tray) : gangRun;
    std::string why;
    if (repeat) {
      traySetup.outDir = setup.outDir + "/tray-" + std::to_string(tray);
      if (!MakeOutFolder(traySetup.outDir, false, &why)) {
        return fail("cannot make folder " + traySetup.outDir + ": " + why);
      }
    }
    if (input != nullptr) {
      if (!WriteInputCopy(traySetup.outDir, input, &why)) return fail(why);
      traySetup.namedFile = file;
      traySetup.toolArgs[1] = input->path;
    }
    // No tray without its numbers and a database that takes its records.
    if (setup.line != nullptr && !LineAnswers(setup.line, &why)) return fail(why);
    if (setup.numbered && !TrayNumbers(options, setup, &traySetup.numbers, &why)) {
      return fail("--numbers: " + why);
    }
    const TrayResult result = RunGang(options, traySetup);
    ++totals.trays;
    totals.boards += result.passed + result.failed;
    totals.passed += result.passed;
    totals.failed += result.failed;
    allPassed = allPassed && result.failed == 0 && !result.stopped;
    if (!repeat) break;
    Say(TotalsLine(totals) + "\n");
    if (result.stopped || !NextTray(tray)) break;
    if (watch) {
      GangInput fresh;
      if (!TakeInput(file, &fresh, &why)) return fail("cannot read " + why);
      if (fresh.bytes != seen) {
        seen = fresh.bytes;
        *input = fresh;
        Say("hexflash-gang: " + file + " changed; the next tray gets it as it is now\n");
      }
    }
  }
  return allPassed ? 0 : 1;
}
