// Entry: banner, settings, file, image, then the programming sequence, or
// one of the operations made of its parts (verify, read out, start).
// Exit status 1 means the operation completed (for programming: the program
// was written, verified and started); 0 any failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "base/broken_pipe.h"
#include "base/console.h"
#include "base/diagnostics.h"
#include "base/file_io.h"
#include "driver/hex_file_report.h"
#include "driver/interrupt.h"
#include "driver/list_adapters.h"
#include "driver/program_target.h"
#include "driver/read_out.h"
#include "driver/run_log.h"
#include "driver/run_warnings.h"
#include "driver/usage.h"
#include "image/hex_reader.h"
#include "image/program_image.h"
#include "link/ft_device.h"
#include "link/line_sequence.h"
#include "link/stop_request.h"

namespace {

// 128 KiB each, alive for the whole run: static storage, not the stack.
ProgramImage image;
ProgramImage readBack;

// An error line that ends the run before the sequence.
int Refuse(const char *prefix, const char *text) {
  FailLine(prefix, text);
  return RunLogEnd(0);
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

int main(int argc, char **argv) {
  IgnoreBrokenPipeSignal();
  SetOutputLostHandler(OnOutputLost);
  Say("hexflash " HEXFLASH_VERSION " - program a target board through its resident loader\n");
  // Words the old parser refused as a mode; nothing else changes meaning.
  const InfoRequest info = TakeInfoRequest(argc, argv);
  if (info == InfoRequest::kList) return ListAdaptersCommand();
  if (info != InfoRequest::kNone) {
    if (info == InfoRequest::kHelp) Say(kUsageText);
    return 0;
  }
  FillErased(&image);
  FillErased(&readBack);
  // Before any adapter is opened, so a run is never left unrecorded.
  if (!RunLogOpen()) {
    const std::string text = std::string("unable to open log file ") + RunLogPath();
    FailLine("Error:", text.c_str());
    Diagnose(RunLogPath(), RunLogOpenCause());
    return 0;
  }

  RunSettings settings;
  switch (TakeSettings(argc, argv, &settings)) {
    case ArgsResult::kArgumentExceed:
      return Refuse("Error:", "argument exceed");
    case ArgsResult::kUnknownMode:
      return Refuse("Error:", "unknown mode option");
    case ArgsResult::kMissingFile:
      return Refuse("Error:", "missing FILE");
    case ArgsResult::kOk:
      break;
  }
  RunLogSettings(settings);
  // A sequence that cannot be run is refused before any adapter is opened.
  const char *badSequence = nullptr;
  if (!CheckSequences(&badSequence)) return Refuse("Error:", (std::string("bad ") + badSequence).c_str());
  if (settings.operation == Operation::kStart) {
    CatchStopSignals();
    return EndRun(StartTarget(settings.modeByte, settings.deviceID, settings.childID));
  }
  if (settings.operation == Operation::kRead) return EndRun(ReadOutCommand(settings, &readBack));
  RunLogStage("file");

  Sayf("Open target file %s ", settings.shownPath);
  int openError = 0;
  std::FILE *file = OpenTargetFile(settings.openPath, &openError);
  if (file == nullptr) {
    FailLine("\nError:", "unable to opne target file");
    // The path as it was opened, which the system's reason is about.
    Diagnose(settings.openPath, openError != 0 ? std::strerror(openError) : "cannot be read");
    if (argc <= 2) HintDefaultFile(argc, settings.shownPath);
    return RunLogEnd(0);
  }
  Say("OK! \n");
  Sayf("Read hex file %s ", settings.shownPath);
  RunLogFileOpened(file);
  const HexReadResult read = ReadHexFile(&image, file);
  RunLogFile(file);
  std::fclose(file);
  if (read.Accepted()) RunLogLosses(read.losses);
  if (!ReportHexRefusal(read, settings.shownPath, StrictReading())) return RunLogEnd(0);
  // From here on a port may be open: a stop signal ends the run between
  // commands. Before, nothing needs guarding and a signal ends the tool as
  // usual (also while it reads a pipe that never ends).
  CatchStopSignals();
  const SlotCount count = read.count;
  RunLogSlots(count);
  Say("OK\n");
  ReportHexLosses(read.losses, settings.shownPath);
  const bool verify = settings.operation == Operation::kVerify;
  if (count == 0) WarnNoProgramData(settings.shownPath, verify);

  // RESET_WORD: the word at address 0 always reaches the target as 0x047000,
  // so a verification compares it as a programming run wrote it.
  image.slot[0] = 0x7000;
  image.slot[1] = 0x0004;

  if (verify) {
    return EndRun(VerifyTarget(settings.modeByte, settings.deviceID, settings.childID, count,
                               image, &readBack, settings.shownPath));
  }
  return EndRun(ProgramTarget(settings.modeByte, settings.deviceID, settings.childID, count, image,
                              &readBack));
}
