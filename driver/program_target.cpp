// Select, erase, write, read back, verify, run: the first failure ends the run.
#include "driver/program_target.h"

#include <cstdio>
#include <initializer_list>

#include "base/console.h"
#include "base/diagnostics.h"
#include "driver/run_log.h"
#include "driver/run_warnings.h"
#include "driver/stage_marks.h"
#include "link/ft_device.h"
#include "link/stop_request.h"
#include "loader/loader_commands.h"

namespace {

// What the stages after the selection work on.
struct Job {
  SlotCount n;
  const ProgramImage &image;
  ProgramImage *readBack;
  bool written;  // the image went to the board in this run
};

// One row per stage after the selection, run in order. The failure prefix is
// "Error:" after erase and "Error: " after write and read, and link messages
// may end in a line break of their own; nullptr: the stage prints its own
// failure line. A failed read-back leaves the link to the exit-time close of
// the link object.
struct Stage {
  const char *logName;
  const char *label;
  bool (*run)(const Job &job, StageProgress &progress);
  const char *failPrefix;
  bool closeOnFailure;
  uint32_t unitBytes;  // on the link per full unit, for the time left
};

const Stage kErase = {"erase", "Erasing program memory ",
                      [](const Job &j, StageProgress &p) { return EraseProgram(j.n, p); },
                      "Error:", true, kEraseUnitBytes};
const Stage kWrite = {"write", "Writing new program ",
                      [](const Job &j, StageProgress &p) { return WriteProgram(j.n, j.image, p); },
                      "Error: ", true, kWriteUnitBytes};
const Stage kRead = {"read", "Reading program memory ",
                     [](const Job &j, StageProgress &p) { return ReadProgram(j.n, j.readBack, p); },
                     "Error: ", false, kReadUnitBytes};
const Stage kVerify = {"verify", "Verifying program code ",
                       [](const Job &j, StageProgress &p) {
                         return VerifyProgram(j.n, j.image, *j.readBack, p, j.written);
                       },
                       nullptr, true, 0};

// The stages in order; false after the first one that failed.
bool RunStages(std::initializer_list<const Stage *> stages, const Job &job) {
  for (const Stage *stage : stages) {
    RunLogStage(stage->logName);
    Say(stage->label);
    StageMarks marks(stage->unitBytes);
    if (!stage->run(job, marks)) {
      if (stage->failPrefix != nullptr) FailLine(stage->failPrefix, ftDevice.ErrorText);
      if (stage->closeOnFailure) ftDevice.Close();
      return false;
    }
    Say("OK\n");
  }
  RunLogStage(nullptr);
  return true;
}

// What the first difference holds, and how far the damage goes: the rest
// of the slots are compared too.
void DiagnoseMismatch(uint32_t first, SlotCount n, const ProgramImage &image,
                      const ProgramImage &readBack, bool written) {
  uint32_t differ = 0;
  for (uint32_t a = first; a < n; ++a) differ += image.slot[a] != readBack.slot[a];
  char line[112];
  std::snprintf(line, sizeof line,
                written
                    ? "slot 0x%04X: wrote 0x%04X, read back 0x%04X; %u of %u slots differ"
                    : "slot 0x%04X: the file has 0x%04X, the board 0x%04X; %u of %u slots differ",
                static_cast<unsigned>(first), static_cast<unsigned>(image.slot[first]),
                static_cast<unsigned>(readBack.slot[first]), static_cast<unsigned>(differ),
                static_cast<unsigned>(n));
  Diagnose(line);
}

}  // namespace

bool VerifyProgram(SlotCount n, const ProgramImage &image, const ProgramImage &readBack,
                   StageProgress &progress, bool written) {
  progress.Begin(n);
  for (uint32_t a = 0; a < n; ++a) {
    // All 16 bits: a stray high byte in an odd slot is a fault too.
    if (image.slot[a] != readBack.slot[a]) {
      char line[40];
      std::snprintf(line, sizeof line, "code miss match in address %04x", static_cast<unsigned>(a));
      FailLine("\nError:", line);
      DiagnoseMismatch(a, n, image, readBack, written);
      return false;
    }
    progress.FullUnitDone(a + 1);
  }
  // A stop asked for during the read-back or the comparison: nothing is
  // reported as a success and the program is not started. The line has the
  // verification's own failure shape.
  if (StopRequested()) {
    FailLine("\nError:", kStopErrorText);
    return false;
  }
  progress.Finished();
  return true;
}

bool SelectTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID) {
  RunLogStage("select");
  Sayf("Open target device:ID %d ", static_cast<int>(deviceID));
  // A failed selection may leave the handle open; the exit-time close of the
  // link object releases it.
  const bool selected = ftDevice.Open(deviceID, modeByte, childID);
  // The adapter tried last, whether or not it held the board.
  RunLogAdapter();
  if (!selected) {
    FailLine("Error:", ftDevice.ErrorText);
    return false;
  }
  Say("OK\n");
  return true;
}

int ProgramTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                  const ProgramImage &image, ProgramImage *readBack) {
  if (!SelectTarget(modeByte, deviceID, childID)) return 0;
  if (!RunStages({&kErase, &kWrite, &kRead, &kVerify}, Job{n, image, readBack, true})) return 0;

  // Only a verified program is started.
  Say("Programming succeeded\n"
      "Run new program!\n");
  if (!RunProgram()) WarnRunNotSent(ftDevice.ErrorText);
  ftDevice.Close();
  return 1;
}

int VerifyTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                 const ProgramImage &image, ProgramImage *readBack, const char *shownPath) {
  if (!SelectTarget(modeByte, deviceID, childID)) return 0;
  if (!RunStages({&kRead, &kVerify}, Job{n, image, readBack, false})) return 0;
  Sayf("The board holds %s\n", shownPath);
  ftDevice.Close();
  return 1;
}

bool ReadBackStage(SlotCount n, ProgramImage *readBack) {
  return RunStages({&kRead}, Job{n, *readBack, readBack, false});
}

int StartTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID) {
  if (!SelectTarget(modeByte, deviceID, childID)) return 0;
  RunLogStage("run");
  // A stop during the selection: the board is left in its loader.
  if (StopRecorded(&ftDevice)) {
    FailLine("Error:", ftDevice.ErrorText);
    ftDevice.Close();
    return 0;
  }
  if (!RunProgram()) {
    FailLine("Error:", ftDevice.ErrorText);
    WarnRunNotSent(ftDevice.ErrorText);
    ftDevice.Close();
    return 0;
  }
  RunLogStage(nullptr);
  Say("Run new program!\n");
  ftDevice.Close();
  return 1;
}
