// Select, erase, write, read back, verify, run: the first failure ends the run.
#include "driver/program_target.h"

#include <cstdio>

#include "base/console.h"
#include "base/diagnostics.h"
#include "driver/run_log.h"
#include "driver/run_warnings.h"
#include "link/ft_device.h"
#include "link/stop_request.h"
#include "loader/loader_commands.h"

namespace {

// What the stages after the selection work on.
struct Job {
  SlotCount n;
  const ProgramImage &image;
  ProgramImage *readBack;
};

// One row per stage after the selection, run in order. The failure prefix is
// "Error:" after erase and "Error: " after write and read, and link messages
// may end in a line break of their own; nullptr: the stage prints its own
// failure line. A failed read-back leaves the link to the exit-time close of
// the link object.
struct Stage {
  const char *logName;
  const char *label;
  bool (*run)(const Job &job);
  const char *failPrefix;
  bool closeOnFailure;
};

const Stage kStages[] = {
    {"erase", "Erasing program memory ", [](const Job &j) { return EraseProgram(j.n); },
     "Error:", true},
    {"write", "Writing new program ", [](const Job &j) { return WriteProgram(j.n, j.image); },
     "Error: ", true},
    {"read", "Reading program memory ", [](const Job &j) { return ReadProgram(j.n, j.readBack); },
     "Error: ", false},
    {"verify", "Verifying program code ",
     [](const Job &j) { return VerifyProgram(j.n, j.image, *j.readBack); }, nullptr, true},
};

// What the first difference holds, and how far the damage goes: the rest
// of the slots are compared too.
void DiagnoseMismatch(uint32_t first, SlotCount n, const ProgramImage &image,
                      const ProgramImage &readBack) {
  uint32_t differ = 0;
  for (uint32_t a = first; a < n; ++a) differ += image.slot[a] != readBack.slot[a];
  char line[96];
  std::snprintf(line, sizeof line, "slot 0x%04X: wrote 0x%04X, read back 0x%04X; %u of %u slots differ",
                static_cast<unsigned>(first), static_cast<unsigned>(image.slot[first]),
                static_cast<unsigned>(readBack.slot[first]), static_cast<unsigned>(differ),
                static_cast<unsigned>(n));
  Diagnose(line);
}

}  // namespace

bool VerifyProgram(SlotCount n, const ProgramImage &image, const ProgramImage &readBack) {
  const uint32_t step = MarkStep(n);
  for (uint32_t a = 0; a < n; ++a) {
    // All 16 bits: a stray high byte in an odd slot is a fault too.
    if (image.slot[a] != readBack.slot[a]) {
      char line[40];
      std::snprintf(line, sizeof line, "code miss match in address %04x", static_cast<unsigned>(a));
      FailLine("\nError:", line);
      DiagnoseMismatch(a, n, image, readBack);
      return false;
    }
    MarkUnit(a + 1, step);
  }
  // A stop asked for during the read-back or the comparison: nothing is
  // reported as a success and the program is not started. The line has the
  // verification's own failure shape.
  if (StopRequested()) {
    FailLine("\nError:", kStopErrorText);
    return false;
  }
  Say(" ");
  return true;
}

int ProgramTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                  const ProgramImage &image, ProgramImage *readBack) {
  RunLogStage("select");
  Sayf("Open target device:ID %d ", static_cast<int>(deviceID));
  // A failed selection may leave the handle open; the exit-time close of the
  // link object releases it.
  const bool selected = ftDevice.Open(deviceID, modeByte, childID);
  // The adapter tried last, whether or not it held the board.
  RunLogAdapter();
  if (!selected) {
    FailLine("Error:", ftDevice.ErrorText);
    return 0;
  }
  Say("OK\n");

  const Job job{n, image, readBack};
  for (const Stage &stage : kStages) {
    RunLogStage(stage.logName);
    Say(stage.label);
    if (!stage.run(job)) {
      if (stage.failPrefix != nullptr) FailLine(stage.failPrefix, ftDevice.ErrorText);
      if (stage.closeOnFailure) ftDevice.Close();
      return 0;
    }
    Say("OK\n");
  }
  RunLogStage(nullptr);

  // Only a verified program is started.
  Say("Programming succeeded\n"
      "Run new program!\n");
  if (!RunProgram()) WarnRunNotSent(ftDevice.ErrorText);
  ftDevice.Close();
  return 1;
}
