// Entry: banner, settings, file, image, then the programming sequence, or
// one of the operations made of its parts (verify, read out, start).
// Exit status 1 means the operation completed (for programming: the program
// was written, verified and started); 0 any failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/broken_pipe.h"
#include "base/console.h"
#include "base/diagnostics.h"
#include "base/file_io.h"
#include "base/standard_descriptors.h"
#include "driver/check_file.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/front_flags.h"
#include "driver/hex_file_report.h"
#include "driver/interrupt.h"
#include "driver/list_adapters.h"
#include "driver/program_target.h"
#include "driver/read_out.h"
#include "driver/refused_words.h"
#include "driver/run_log.h"
#include "driver/run_warnings.h"
#include "driver/settings.h"
#include "driver/usage.h"
#include "image/hex_reader.h"
#include "image/program_image.h"
#include "link/adapters/backend.h"
#include "link/adapters/call_trace.h"
#include "link/ft_device.h"
#include "link/link_settings.h"
#include "link/stop_request.h"

namespace {

// 128 KiB each, alive for the whole run: static storage, not the stack.
ProgramImage image;
ProgramImage readBack;

// What --status=posix tells apart beyond the status: a command line the
// tool refused, and an answer (--help, --version, --list) that completed
// though its own status is 0.
bool usageError = false;
bool answered = false;
// The run's whole product is its standard output (--help, --version,
// --list, --check FILE): if that was not written, nothing was done.
bool answerOnly = false;
// Every setting, from the environment and the flags in front of the mode.
Settings settings;

// The refusal's line on standard output, then what to type on standard
// error; argv holds the classic words.
int RefuseWords(ArgsResult result, const char *text, int argc, char **argv) {
  FailLine("Error:", text);
  ExplainRefusal(result, argc, argv);
  usageError = true;
  return RunLogEnd(0);
}

// The commands a run's settings are checked for.
unsigned UsesOf(Operation operation) {
  switch (operation) {
    case Operation::kCheck:
      return 0;
    case Operation::kStart:
      return kUseAdapter;
    case Operation::kRead:
      return kUseAdapter | kUseReadOut;
    case Operation::kProgram:
    case Operation::kVerify:
      break;
  }
  return kUseAdapter | kUseNumber;
}

// The one point where every value the command uses is checked, before the
// file is read or any adapter opened: the warnings, then a refusal's line on
// standard output and why on standard error. False when one was refused.
bool SettingsTaken(unsigned uses) {
  const SettingsVerdict verdict = CheckSettings(settings, uses);
  for (const std::string &warning : verdict.warnings) Diagnose(warning);
  if (verdict.refused == nullptr) return true;
  Diagnose(verdict.line);
  FailLine("Error:", (std::string("bad ") + verdict.refused->variable).c_str());
  usageError = true;
  return false;
}

// The operation is over: HEXFLASH_RESET_AFTER runs on a port still open
// before the record is written, so its failure is part of it.
int EndRun(int status) {
  ftDevice.EndOperation();
  return RunLogEnd(status);
}

// Not inherited by anything the run starts. A directory (which fopen may
// open on some systems) or a file whose first read fails counts as a file
// that cannot be opened; *error says why.
std::FILE *OpenTargetFile(const char *path, int *error) {
  errno = 0;
  std::FILE *file = OpenForReading(path);
  if (file == nullptr) {
    *error = errno;
    return nullptr;
  }
  const int first = std::fgetc(file);
  if (first == EOF && std::ferror(file)) {
    *error = errno;
    std::fclose(file);
    return nullptr;
  }
  if (first != EOF) std::ungetc(first, file);
  return file;
}

// A reader of standard output that went away: the run stops as after
// Ctrl-C, between commands, and still leaves its record.
void OnOutputLost() {
  RequestStop();
  Diagnose("standard output was closed; stopping after the command in progress");
}

}  // namespace

// hexflash's own status: 1 when the operation completed, else 0.
int Run(int argc, char **argv) {
  ReadEnvironmentSettings(&settings);
  FrontFlags flags;
  const bool flagsTaken = TakeFrontFlags(argc, argv, &flags, &settings);
  SetStopExitStatus(FailedRunStatus(settings.Value(Setting::kStatus)));
  // From here on the classic words, as the old parser saw the whole line.
  const int classicArgc = argc - flags.classicStart + 1;
  char **classicArgv = argv + flags.classicStart - 1;
  const InfoRequest info = flagsTaken ? TakeInfoRequest(classicArgc, classicArgv) : InfoRequest::kNone;
  // What was asked for by --help, --version and --list is shown whatever -q says.
  if (flags.quiet && info == InfoRequest::kNone) SetQuietOutput();
  SetCallTrace(flags.verbose);
  answerOnly = info != InfoRequest::kNone;
  Say("hexflash " HEXFLASH_VERSION " - program a target board through its resident loader\n");
  // Words the old parser refused as a mode; nothing else changes meaning.
  if (info == InfoRequest::kList) {
    if (!SettingsTaken(kUseList)) return 0;
    UseLinkSettings(LinkSettingsOf(settings));
    return ListAdaptersCommand(&answered);
  }
  if (info != InfoRequest::kNone) {
    if (info == InfoRequest::kHelp) Say(kUsageText);
    answered = true;
    return 0;
  }
  FillErased(&image);
  FillErased(&readBack);
  RunSettings run;
  const ArgsResult taken = TakeSettings(classicArgc, classicArgv, &run);
  const LinkSettings link = LinkSettingsOf(settings);
  // Before any adapter is opened, so a run is never left unrecorded; a
  // check of a file alone is no run.
  if ((taken != ArgsResult::kOk || run.operation != Operation::kCheck) &&
      !RunLogOpen(settings.Value(Setting::kLog), BackendNamed(link)->name)) {
    const std::string text = std::string("unable to open log file ") + RunLogPath();
    FailLine("Error:", text.c_str());
    Diagnose(RunLogPath(), RunLogOpenCause());
    return 0;
  }
  RecordStopSignals();
  if (!flagsTaken) {
    FailLine("Error:", taken == ArgsResult::kArgumentExceed ? "argument exceed" : "unknown mode option");
    Diagnose(flags.refused);
    usageError = true;
    return RunLogEnd(0);
  }
  switch (taken) {
    case ArgsResult::kArgumentExceed:
      return RefuseWords(taken, "argument exceed", classicArgc, classicArgv);
    case ArgsResult::kUnknownMode:
      return RefuseWords(taken, "unknown mode option", classicArgc, classicArgv);
    case ArgsResult::kMissingFile:
      return RefuseWords(taken, "missing FILE", classicArgc, classicArgv);
    case ArgsResult::kOk:
      break;
  }
  WarnOddIds(run);
  RunLogSettings(run, link);
  if (!SettingsTaken(UsesOf(run.operation))) return RunLogEnd(0);
  // Checked: the link is handed its settings, nothing opened yet.
  UseLinkSettings(link);
  if (run.operation == Operation::kStart) {
    CatchStopSignals();
    return EndRun(StartTarget(run.modeByte, run.deviceID, run.childID));
  }
  if (run.operation == Operation::kRead) {
    return EndRun(ReadOutCommand(run, ReadSlotsOf(settings), &readBack));
  }
  // A check of the file alone puts in no number.
  ProgramNumber number;
  const bool numbered = run.operation != Operation::kCheck && BoardNumberOf(settings, &number);
  if (numbered) RunLogNumber(number);
  RunLogStage("file");

  Sayf("Open target file %s ", run.shownPath);
  int openError = 0;
  std::FILE *file = OpenTargetFile(run.openPath, &openError);
  if (file == nullptr) {
    FailLine("\nError:", "unable to opne target file");
    // The path as it was opened, which the system's reason is about.
    Diagnose(run.openPath, openError != 0 ? std::strerror(openError) : "cannot be read");
    if (classicArgc <= 2) HintDefaultFile(classicArgc, run.shownPath);
    return RunLogEnd(0);
  }
  Say("OK! \n");
  Sayf("Read hex file %s ", run.shownPath);
  const bool check = run.operation == Operation::kCheck;
  if (check) FileDigestBegin(file);
  RunLogFileOpened(file);
  const HexReadResult read = ReadHexFile(&image, file);
  RunLogFile(file);
  std::string sha256;
  const bool digested = check && FileDigestEnd(file, &sha256);
  std::fclose(file);
  if (read.Accepted()) RunLogLosses(read.losses);
  if (!ReportHexRefusal(read, run.shownPath, StrictReading(settings))) return RunLogEnd(0);
  if (check) {
    answerOnly = true;
    Say("OK\n");
    ReportHexLosses(read.losses, run.shownPath);
    PrintFileCheck(read, digested, sha256);
    return 1;
  }
  // From here on a port may be open: a stop signal ends the run between
  // commands. Before, a signal ends the tool as usual (also while it reads a
  // pipe that never ends), its record written first.
  CatchStopSignals();
  SlotCount count = read.count;
  // The board's own word goes in as if the file had held it, so the erase,
  // the write and the read-back's comparison all take it in.
  if (numbered) PlaceProgramNumber(number, &image, &count);
  RunLogSlots(count);
  Say("OK\n");
  ReportHexLosses(read.losses, run.shownPath);
  const bool verify = run.operation == Operation::kVerify;
  if (read.count == 0) WarnNoProgramData(run.shownPath, verify);

  // The word at address 0 always reaches the target as 0x047000, so a
  // verification compares it as a programming run wrote it.
  SetResetWord(&image);

  if (verify) {
    return EndRun(VerifyTarget(run.modeByte, run.deviceID, run.childID, count,
                               image, &readBack, run.shownPath));
  }
  return EndRun(ProgramTarget(run.modeByte, run.deviceID, run.childID, count, image,
                              &readBack));
}

int main(int argc, char **argv) {
  OpenClosedStandardDescriptors();
  IgnoreBrokenPipeSignal();
  SetOutputLostHandler(OnOutputLost);
  int status = Run(argc, argv);
  QuietEnd();
  int error = 0;
  if (answerOnly && !StdoutDelivered(&error)) {
    // A reader that went away has been told of already.
    if (error != EPIPE) {
      Diagnose("the answer could not be written to standard output", std::strerror(error));
    }
    status = 0;
    answered = false;
  }
  return ExitStatus(status, usageError, answered, settings.Value(Setting::kStatus));
}
