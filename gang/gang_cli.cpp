#include "gang/gang_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "driver/settings.h"
#include "gang/database_uri.h"
#include "gang/gang_input.h"
#include "gang/gang_line.h"
#include "gang/gang_numbers.h"
#include "gang/gang_options.h"
#include "gang/gang_platform.h"
#include "gang/gang_run.h"
#include "gang/gang_slots.h"
#include "gang/gang_trays.h"
#include "gang/report_cli.h"
#include "link/link_settings.h"

namespace {

int UsageError(const std::string &reason) {
  std::fprintf(stderr, "hexflash-gang: %s\n%s", reason.c_str(), kGangShortUsage);
  return 2;
}

int Refuse(const std::string &reason) {
  std::fprintf(stderr, "hexflash-gang: %s\n", reason.c_str());
  return 2;
}

// --out DIR (made, or an empty folder of this user's), else a new folder
// named by date and time.
bool MakeOutDir(std::string *dir, std::string *why) {
  if (!dir->empty()) return MakeOutFolder(*dir, true, why);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(name, sizeof name, "gang-%Y%m%d-%H%M%S", std::localtime(&now));
  for (int k = 1; k < 100; ++k) {
    *dir = k == 1 ? name : std::string(name) + "-" + std::to_string(k);
    if (MakeOutFolder(*dir, false, why)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// The log every record is copied to: --log, else the HEXFLASH_LOG the gang
// was started with (the slots' own HEXFLASH_LOG is their record).
std::string UserLog(const GangOptions &options, const Settings &settings) {
  if (!options.log.empty() || !options.logDatabase.empty()) return options.log;
  return settings.Value(Setting::kLog);
}

// Where the queue of records that could not reach their database goes.
void QueuePlace(std::string *stateHome, std::string *home) {
  const char *state = std::getenv("XDG_STATE_HOME");
  const char *user = std::getenv("HOME");
  *stateHome = state != nullptr ? state : "";
  *home = user != nullptr ? user : "";
}

// The databases of --numbers ADDR:URI and --log URI (an inherited
// HEXFLASH_LOG may be one too), answering, before any slot starts.
bool OpenDatabases(const GangOptions &options, std::string *userLog, LineSetup *line,
                   std::string *why) {
  line->numbersUri = options.numbersDatabase;
  if (!options.sequence.empty()) line->sequence = options.sequence;
  line->recordsUri = options.logDatabase;
  if (IsDatabaseUri(*userLog)) {
    line->recordsUri = *userLog;
    userLog->clear();
  }
  QueuePlace(&line->stateHome, &line->home);
  return OpenLine(line, why);
}

int Sync(const std::string &uri) {
  std::string stateHome;
  std::string home;
  QueuePlace(&stateHome, &home);
  return SyncLine(uri, stateHome, home);
}

// The id every record of this gang run carries: when it started (UTC) and
// four random hex digits, so runs started in the same second on one bench
// still differ.
std::string NewGangRun() {
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", std::gmtime(&now));
  std::random_device random;
  char id[48];
  std::snprintf(id, sizeof id, "%s-%04x", when, static_cast<unsigned>(random() & 0xFFFF));
  return id;
}

// From the log's opening on: everything the databases answering allowed.
int RunWithSetup(const GangOptions &options, GangSetup *setup, GangInput *input) {
  std::string error;
  RaiseFileLimit();
  if (!setup->userLogPath.empty()) {
    setup->userLog = OpenForAppend(setup->userLogPath.c_str());
    if (setup->userLog < 0) {
      return Refuse("unable to open log file " + setup->userLogPath + ": " +
                    OpenForAppendCause(errno));
    }
  }
  setup->outDir = options.out;
  if (!MakeOutDir(&setup->outDir, &error)) {
    return Refuse("cannot use folder " + setup->outDir + ": " + error);
  }
  setup->toolArgs = options.toolArgs;
  if (!CatchStopRequests()) {
    return Refuse(std::string("cannot catch stop signals: ") + std::strerror(errno));
  }
  setup->numbered = options.numbered;
  setup->numberAddress = options.numberAddress;
  const int status = RunTrays(options, *setup, input, NewGangRun());
  if (setup->userLog >= 0) CloseFile(setup->userLog);
  return status;
}

}  // namespace

int GangMain(int argc, char **argv) {
  if (IsReportCommand(argc, argv)) return ReportMain(argc, argv);
  GangOptions options;
  std::string error;
  if (!ParseGangOptions(argc, argv, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(kGangUsage, stdout);
    std::fputs(kReportUsage, stdout);
    return 0;
  }
  if (!options.sync.empty()) return Sync(options.sync);
  // The settings every slot is handed, read once; a value each slot would
  // refuse is refused once, before any slot starts.
  Settings settings;
  ReadEnvironmentSettings(&settings);
  const SettingsVerdict verdict = CheckSettings(settings, kUseAdapter);
  for (const std::string &warning : verdict.warnings) {
    std::fprintf(stderr, "hexflash-gang: %s\n", warning.c_str());
  }
  if (verdict.refused != nullptr) return Refuse(verdict.line);
  LinkSettings link = LinkSettingsOf(settings);
  TakeNamedSlots(options.ports, &link);
  UseLinkSettings(link);
  // One number for every board is the mistake --numbers exists to prevent.
  if (settings.Given(Setting::kNumber)) {
    return UsageError("HEXFLASH_NUMBER would give every board the same number; use --numbers "
                      "ADDR:FILE");
  }
  std::vector<std::string> skipped;
  const std::vector<std::string> slots = SlotPorts(options, link, &skipped);
  for (const std::string &line : skipped) std::fprintf(stderr, "hexflash-gang: %s\n", line.c_str());
  if (slots.empty()) return Refuse(NoSlotsReason());
  if (!SlotsDistinct(slots, &error)) return UsageError(error);
  GangSetup setup;
  setup.settings = settings;
  setup.slots = slots;
  setup.tool = FindTool(argv[0]);
  if (!ToolRunnable(setup.tool, &error)) return UsageError("cannot run " + setup.tool + ": " + error);
  // --read and --start read no file; --verify FILE and MODE FILE do.
  const bool takesFile = options.toolArgs[0] != "--read" && options.toolArgs[0] != "--start";
  GangInput input;
  if (takesFile && !TakeInput(options.toolArgs[1], &input, &error)) {
    return UsageError("cannot read " + error);
  }
  if (options.numbered && options.numbersDatabase.empty() &&
      !CheckNumbersFile(options.numbersFile, &error)) {
    return UsageError("--numbers: " + error);
  }
  setup.userLogPath = UserLog(options, settings);
  LineSetup line;
  if (!OpenDatabases(options, &setup.userLogPath, &line, &error)) {
    CloseLine(&line);
    return Refuse(error);
  }
  if (!line.numbersUri.empty() || !line.recordsUri.empty()) setup.line = &line;
  const int status = RunWithSetup(options, &setup, takesFile ? &input : nullptr);
  CloseLine(&line);
  return status;
}
