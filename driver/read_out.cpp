#include "driver/read_out.h"

#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/diagnostics.h"
#include "base/replace_file.h"
#include "driver/interrupt.h"
#include "driver/program_target.h"
#include "driver/run_log.h"
#include "image/hex_writer.h"
#include "link/ft_device.h"
#include "link/stop_request.h"
#include "loader/loader_commands.h"

namespace {

int Unwritable(const RunSettings &settings, const std::string &why) {
  // An empty name (an unset variable) has nothing to show: the flag stands in.
  Diagnose(settings.shownPath[0] != '\0' ? settings.shownPath : "--read", why);
  const std::string text = std::string("unable to write ") + settings.shownPath;
  FailLine("Error:", text.c_str());
  return 0;
}

}  // namespace

int ReadOutCommand(const RunSettings &settings, SlotCount slots, ProgramImage *readBack) {
  RunLogStage("file");
  RunLogSlots(slots);
  // Caught from before the temporary file exists, so a stop never leaves it
  // behind; once a port is open a stop ends the read between rows.
  CatchStopSignals();
  // Refused before any adapter is opened: a read of the whole memory takes
  // minutes at a slow rate, and must not end in a file that cannot be kept.
  FileReplacement file;
  std::string why;
  if (!PrepareReplacement(settings.openPath, &file, &why)) return Unwritable(settings, why);
  if (!file.inPlaceNote.empty()) Diagnose(settings.shownPath, file.inPlaceNote);

  const bool read = SelectTarget(settings.modeByte, settings.deviceID, settings.childID) &&
                    ReadBackStage(slots, readBack);
  if (!read) {
    AbandonReplacement(&file);
    return 0;
  }
  ftDevice.Close();

  RunLogStage("file");
  const ImageHexText hex = ImageAsHex(*readBack, slots);
  // Written through standard output's own descriptor (/dev/stdout), the
  // read-out comes after what was printed.
  Flush();
  if (!CommitReplacement(&file, hex.text, &why, StopRequested)) return Unwritable(settings, why);
  if (hex.lostHighBytes > 0) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%u odd slots hold a high byte the HEX layout cannot keep, the first at slot "
                  "0x%04X; the file has 0x00 there",
                  static_cast<unsigned>(hex.lostHighBytes),
                  static_cast<unsigned>(hex.firstLostSlot));
    Diagnose(settings.shownPath, line);
  }
  RunLogFileWritten(hex.text);
  RunLogStage(nullptr);
  Sayf("Read %u slots into %s\n", static_cast<unsigned>(slots), settings.shownPath);
  return 1;
}
