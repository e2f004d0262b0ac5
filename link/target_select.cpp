// Finding the board: enumerate the adapters, greet each in turn with the
// device ID and mode byte, keep the first that echoes the mode byte.
#include "link/target_select.h"

#include <chrono>
#include <thread>

#include "base/console.h"
#include "base/diagnostics.h"
#include "link/ft_device.h"
#include "link/stop_request.h"

namespace {

// A failed open must leave the link closed, whatever the library put in the handle.
bool OpenAdapter(FtDevice *link, DWORD index) {
  link->ftStatus = FT_Open(static_cast<int>(index), &link->ftHandle);
  if (link->ftStatus != FT_OK) {
    link->ftHandle = nullptr;
    link->SetError("FT_Open failed\n");
    return false;
  }
  return true;
}

}  // namespace

bool FtDevice::SetTimeouts() {
  ftStatus = FT_SetTimeouts(ftHandle, kLinkTimeoutMs, kLinkTimeoutMs);
  if (ftStatus != FT_OK) {
    SetError("FT_SetTimeouts failed\n");
    return false;
  }
  return true;
}

bool FtDevice::InitPort() {
  // A time-out failure is recorded and the reset still goes ahead.
  SetTimeouts();
  ftStatus = FT_ResetPort(ftHandle);
  if (ftStatus != FT_OK) {
    SetError("FT_ResetPort failed\n");
    return false;
  }
  // Give the adapter and the loader behind it time to settle after the reset.
  std::this_thread::sleep_for(std::chrono::milliseconds(kResetPauseMs));
  // A board still sending from an interrupted run fills the pause with bytes
  // that would be taken for the greeting's answer. Its status is not the
  // run's: ftStatus and ErrorText stay as the reset left them.
  FT_Purge(ftHandle, FT_PURGE_RX);
  return true;
}

bool FtDevice::Open(uint8_t deviceID, uint8_t modeByte, uint8_t childID) {
  ErrorText[0] = '\0';

  DWORD adapters = 0;
  ftStatus = FT_ListDevices(&adapters, nullptr, FT_LIST_NUMBER_ONLY);
  if (ftStatus != FT_OK) {
    SetError("FT_ListDevices failed\n");
    return false;
  }
  if (adapters == 0) {
    SetError("Found no FT device\n");
    return false;
  }

  bool found = false;
  for (DWORD k = 0; k < adapters && !found; ++k) {
    if (!OpenAdapter(this, k)) return false;
    InitPort();  // a set-up failure leaves its message; the greeting decides
    if (StopRecorded(this)) return false;  // between greetings, never inside one
    if (!putb(deviceID)) {
      // One recovery per adapter: reopen the same index, set it up, resend.
      Close();
      if (!OpenAdapter(this, k)) return false;
      InitPort();
      if (!putb(deviceID)) return false;
    }
    uint8_t reply = 0;
    // A silent adapter ends the search; only a wrong answer moves on.
    if (!putb(modeByte)) return false;
    if (!getb(&reply)) {
      if (TimedOut) {
        // A board cut off inside a write row (only SIGKILL or power loss can
        // do it) takes the greeting as row data and stays silent.
        Diagnose("a board cut off during a write may be waiting for the rest of a row; "
                 "resetting the board clears it");
      }
      return false;
    }
    if (reply == modeByte) {
      found = true;
    } else {
      Close();
    }
  }
  if (StopRecorded(this)) return false;
  if (!found) {
    SetError("Failed: There is no ID %d device\n", static_cast<int>(deviceID));
    return false;
  }

  SetTimeouts();
  // The selection's two lines are not flushed: the driver's next line takes
  // them out.
  Print("OK\n");
  if (modeByte != MODE_CHILD) return true;

  Print("Open child device:ID %d ", static_cast<int>(childID));
  if (StopRecorded(this)) return false;
  uint8_t reply = 0;
  if (!putb(childID) || !getb(&reply)) return false;
  if (reply == CHILD_READY) return true;
  Close();
  if (reply == CHILD_ABSENT) {
    SetError("not existing.");
  } else {
    SetError("return value %d", static_cast<int>(reply));
  }
  return false;
}
