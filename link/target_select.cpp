// Finding the board: enumerate the adapters, greet each in turn with the
// device ID and mode byte, keep the first that echoes the mode byte.
#include "link/target_select.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/diagnostics.h"
#include "link/ft_device.h"
#include "link/line_sequence.h"
#include "link/port_name.h"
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

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool OnD2xx() { return ActiveBackend()->byIndex; }

// The greeting's time-out line: every silent adapter is told here, and how
// many adapters the silence kept from being tried.
void ReportSilentGreeting(const FtDevice &link, uint8_t deviceID, DWORD untried) {
  std::string cause = "no answer to the greeting for ID " + std::to_string(deviceID) + " within " +
                      TimeoutWords() +
                      " (is the board powered and in its loader? is the baud rate right: "
                      "--baud/HEXFLASH_BAUD?)";
  if (untried > 0) {
    cause += "; " + std::to_string(untried) +
             (untried == 1 ? " adapter after it was not tried" : " adapters after it were not tried") +
             " (a silent adapter ends the search; name one with " +
             (OnD2xx() ? "--serial/HEXFLASH_SERIAL)" : "--port/HEXFLASH_PORT)");
  }
  Diagnose(LinkPortName(), cause);
  // A board cut off inside a write row (only SIGKILL or power loss can do
  // it) takes the greeting as row data and stays silent.
  const char *reset = SequenceText(link, SequenceWhen::kReset);
  if (reset == nullptr) {
    Diagnose("a board cut off during a write may be waiting for the rest of a row; "
             "resetting the board clears it, and --reset/HEXFLASH_RESET (such as dtr,10,-dtr) "
             "resets a board wired to the adapter's DTR or RTS into its loader on the next run");
  } else {
    Diagnose(std::string("HEXFLASH_RESET=") + reset +
             " ran before the greeting: is the board's reset wired to the line it releases, its "
             "boot pin (if any) held through the release, and its loader still listening after "
             "the last wait?");
  }
}

void ReportNoAdapter(const FtDevice &link) {
  const std::string &serial = link.settings.serial;
  if (!serial.empty()) {
    Diagnose("no adapter has serial number " + serial +
             " (hexflash --list shows the serial numbers)");
  } else if (OnD2xx()) {
    Diagnose("no FTDI adapter found (is it plugged in, with the vendor's D2XX driver installed? "
             "hexflash --list shows what is seen)");
  } else {
    Diagnose("no FTDI adapter found (--port PATH or HEXFLASH_PORT=PATH uses any serial port; "
             "hexflash --list shows what is seen)");
  }
}

// What an adapter said to the greeting when it was not the board.
struct Answer {
  std::string port;
  uint8_t reply;
};

// Told only once the search has failed: a run that finds its board says
// nothing about the adapters it passed.
void ReportAnswers(const std::vector<Answer> &answers, uint8_t deviceID) {
  for (const Answer &a : answers) {
    Diagnose(a.port, "answered " + Hex(a.reply) + " to ID " + std::to_string(deviceID) +
                         " (another board, or not a loader)");
  }
}

enum class Greeting { kAnswered, kNotOpened, kStopped, kLinkFailed };

// Passing an adapter on during the search: the operation has not ended, so
// no HEXFLASH_RESET_AFTER.
void PassBy(FtDevice *link) {
  FT_Close(link->ftHandle);
  link->ftHandle = nullptr;
}

// HEXFLASH_RESET, if set: the board restarts into its loader, and what it
// sent meanwhile (an application's banner) is dropped before the greeting.
bool EnterLoader(FtDevice *link) {
  if (SequenceText(*link, SequenceWhen::kReset) == nullptr) return true;
  if (!RunSequence(link, SequenceWhen::kReset)) {
    link->SetError("HEXFLASH_RESET failed\n");
    return false;
  }
  FT_Purge(link->ftHandle, FT_PURGE_RX);
  return true;
}

// The board's answer to a greeting or a child's ID. The board is in the
// middle of nothing while it is awaited, so a stop ends the wait at once
// instead of after the whole time-out.
bool AwaitAnswer(FtDevice *link, uint8_t *reply) {
  SetStopEndsWait(true);
  const bool answered = link->getb(reply);
  SetStopEndsWait(false);
  return answered;
}

// After a failed greeting: true when a stop ended it, which is then the
// failure (not a time-out, and nothing to explain on standard error).
bool StoppedWaiting(FtDevice *link) {
  if (!StopRecorded(link)) return false;
  link->TimedOut = 0;
  return true;
}

// Opens adapter k, sets it up and greets it; *reply is its answer.
Greeting Greet(FtDevice *link, DWORD k, uint8_t deviceID, uint8_t modeByte, uint8_t *reply) {
  if (!OpenAdapter(link, k)) return Greeting::kNotOpened;
  link->InitPort();  // a set-up failure leaves its message; the greeting decides
  if (!EnterLoader(link)) return Greeting::kNotOpened;
  if (StopRecorded(link)) return Greeting::kStopped;  // between greetings, never inside one
  if (!link->putb(deviceID)) {
    // One recovery per adapter: reopen the same index, set it up, resend.
    PassBy(link);
    if (!OpenAdapter(link, k)) return Greeting::kNotOpened;
    link->InitPort();
    if (!EnterLoader(link)) return Greeting::kNotOpened;
    if (!link->putb(deviceID)) return Greeting::kLinkFailed;
  }
  // A silent adapter ends the search; only a wrong answer moves on.
  if (!link->putb(modeByte) || !AwaitAnswer(link, reply)) {
    return StoppedWaiting(link) ? Greeting::kStopped : Greeting::kLinkFailed;
  }
  return Greeting::kAnswered;
}

// The adapters in the library's order until one echoes the mode byte; the
// link is then open on it.
bool FindBoard(FtDevice *link, uint8_t deviceID, uint8_t modeByte) {
  DWORD adapters = 0;
  link->ftStatus = FT_ListDevices(&adapters, nullptr, FT_LIST_NUMBER_ONLY);
  if (link->ftStatus != FT_OK) {
    link->SetError("FT_ListDevices failed\n");
    return false;
  }
  if (adapters == 0) {
    link->SetError("Found no FT device\n");
    ReportNoAdapter(*link);
    return false;
  }

  std::vector<Answer> answers;
  for (DWORD k = 0; k < adapters; ++k) {
    uint8_t reply = 0;
    const Greeting greeting = Greet(link, k, deviceID, modeByte, &reply);
    if (greeting != Greeting::kAnswered) {
      ReportAnswers(answers, deviceID);
      if (greeting == Greeting::kLinkFailed && LinkTimedOut()) {
        ReportSilentGreeting(*link, deviceID, adapters - k - 1);
      } else if (greeting == Greeting::kLinkFailed) {
        DiagnoseLinkFailure("the greeting");
      }
      return false;
    }
    if (reply == modeByte) return !StopRecorded(link);
    answers.push_back({LinkPortName(), reply});
    PassBy(link);
  }
  if (StopRecorded(link)) return false;
  ReportAnswers(answers, deviceID);
  link->SetError("Failed: There is no ID %d device\n", static_cast<int>(deviceID));
  return false;
}

// Mode 'w': the selected board is asked for its child by the child's ID.
bool SelectChild(FtDevice *link, uint8_t deviceID, uint8_t childID) {
  Print("Open child device:ID %d ", static_cast<int>(childID));
  if (StopRecorded(link)) return false;
  const std::string child = "child ID " + std::to_string(childID);
  const std::string parent = "board ID " + std::to_string(deviceID);
  uint8_t reply = 0;
  if (!link->putb(childID) || !AwaitAnswer(link, &reply)) {
    if (StoppedWaiting(link)) return false;
    if (LinkTimedOut()) {
      Diagnose(LinkPortName(), "no answer from " + child + " behind " + parent + " within " +
                                   TimeoutWords() +
                                   " (is the child powered, connected to its parent and in its "
                                   "loader?)");
    } else {
      DiagnoseLinkFailure("the greeting of " + child);
    }
    return false;
  }
  if (reply == CHILD_READY) return true;
  link->Close();
  if (reply == CHILD_ABSENT) {
    link->SetError("not existing.");
    Diagnose(LinkPortName(), parent + " answered 0x00 to " + child +
                                 ": it has no such child (is the child ID right?)");
  } else {
    link->SetError("return value %d", static_cast<int>(reply));
    Diagnose(LinkPortName(), parent + " answered " + Hex(reply) + " to " + child +
                                 " (a child that answers sends 0x1E)");
  }
  return false;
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
  // Give the adapter and the loader behind it time to settle after the reset;
  // a stop asked for meanwhile is not kept waiting (no greeting follows it).
  SleepUnlessStopped(kResetPauseMs);
  // A board still sending from an interrupted run fills the pause with bytes
  // that would be taken for the greeting's answer. Its status is not the
  // run's: ftStatus and ErrorText stay as the reset left them.
  FT_Purge(ftHandle, FT_PURGE_RX);
  return true;
}

bool FtDevice::Open(uint8_t deviceID, uint8_t modeByte, uint8_t childID) {
  ErrorText[0] = '\0';
  if (!FindBoard(this, deviceID, modeByte)) return false;
  SetTimeouts();
  // The selection's two lines are not flushed: the driver's next line takes
  // them out.
  Print("OK\n");
  if (modeByte != MODE_CHILD) return true;
  return SelectChild(this, deviceID, childID);
}
