// Select, erase, write, read back, verify, run: the first failure ends the run.
#include "driver/program_target.h"

#include <cstdio>

#include "driver/run_log.h"
#include "driver/run_warnings.h"
#include "link/ft_device.h"
#include "link/stop_request.h"
#include "loader/loader_commands.h"

namespace {

void Say(const char *text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

// The prefix is "Error:" after selection and erase, "Error: " after write
// and read. Link messages may end in a line break of their own.
void Fail(const char *prefix) {
  std::printf("%s%s\n", prefix, ftDevice.ErrorText);
  std::fflush(stdout);
  RunLogError(ftDevice.ErrorText);
}

}  // namespace

bool VerifyProgram(SlotCount n, const ProgramImage &image, const ProgramImage &readBack) {
  const uint32_t step = n / 10 + 1;
  for (uint32_t a = 0; a < n; ++a) {
    // All 16 bits: a stray high byte in an odd slot is a fault too.
    if (image.slot[a] != readBack.slot[a]) {
      std::printf("\nError:code miss match in address %04x\n", static_cast<unsigned>(a));
      std::fflush(stdout);
      char line[40];
      std::snprintf(line, sizeof line, "code miss match in address %04x", static_cast<unsigned>(a));
      RunLogError(line);
      return false;
    }
    if ((a + 1) % step == 0) {
      std::printf("*");
      std::fflush(stdout);
    }
  }
  // A stop asked for during the read-back or the comparison: nothing is
  // reported as a success and the program is not started.
  if (StopRequested()) {
    std::printf("Error:%s\n", kStopErrorText);
    std::fflush(stdout);
    RunLogError(kStopErrorText);
    return false;
  }
  Say(" ");
  return true;
}

int ProgramTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                  const ProgramImage &image, ProgramImage *readBack) {
  RunLogStage("select");
  std::printf("Open target device:ID %d ", static_cast<int>(deviceID));
  std::fflush(stdout);
  // A failed selection or read-back may leave the handle open; the exit-time
  // close of the link object releases it.
  if (!ftDevice.Open(deviceID, modeByte, childID)) {
    Fail("Error:");
    return 0;
  }
  RunLogSelected();
  Say("OK\n");

  RunLogStage("erase");
  Say("Erasing program memory ");
  if (!EraseProgram(n)) {
    Fail("Error:");
    ftDevice.Close();
    return 0;
  }
  Say("OK\n");

  RunLogStage("write");
  Say("Writing new program ");
  if (!WriteProgram(n, image)) {
    Fail("Error: ");
    ftDevice.Close();
    return 0;
  }
  Say("OK\n");

  RunLogStage("read");
  Say("Reading program memory ");
  if (!ReadProgram(n, readBack)) {
    Fail("Error: ");
    return 0;
  }
  Say("OK\n");

  RunLogStage("verify");
  Say("Verifying program code ");
  if (!VerifyProgram(n, image, *readBack)) {
    ftDevice.Close();
    return 0;
  }
  Say("OK\n");
  RunLogStage(nullptr);

  // Only a verified program is started.
  std::printf("Programming succeeded\n");
  std::printf("Run new program!\n");
  std::fflush(stdout);
  if (!RunProgram()) WarnRunNotSent(ftDevice.ErrorText);
  ftDevice.Close();
  return 1;
}
