#include "link/diagnostics.h"

#include <cstdio>

#include "link/adapters/backend.h"
#include "link/adapters/failure_words.h"
#include "link/ft_device.h"
#include "link/port_name.h"

namespace {

std::string Bytes(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The count the library gave for the last primitive's call.
uint32_t Reported(const FtDevice &link) {
  // The other counter still holds the result of an earlier call, so the direction decides which
  // one to read.
  return LastPrimitiveWasRead() ? link.BytesRead : link.BytesWritten;
}

}  // namespace

// Means a time-out only after a primitive has failed, since a successful read also leaves FT_OK.
bool LinkTimedOut() { return ftDevice.ftStatus == FT_OK && LastPrimitiveWasRead(); }

std::string TimeoutWords() {
  return std::to_string(kLinkTimeoutMs / 1000) + " s";
}

void DiagnoseLinkFailure(const std::string &unit) {
  const FtDevice &link = ftDevice;
  std::string cause;
  if (link.ftStatus != FT_OK) {
    cause = AdapterGone() ? "the adapter was disconnected during " + unit
                          : "the adapter failed during " + unit + " (" + FtStatusName(link.ftStatus) + ")";
  } else if (Reported(link) > LastPrimitiveCount()) {
    // Not the board: the library said it moved more than it was given room for.
    cause = "the adapter's library reported " + Bytes(Reported(link)) +
            (LastPrimitiveWasRead() ? " read" : " written") + " during " + unit + ", more than the " +
            std::to_string(LastPrimitiveCount()) +
            " asked for (a fault of the D2XX library or its driver; unplug the adapter and try "
            "again)";
  } else if (LinkTimedOut()) {
    cause = "no reply to " + unit + " within " + TimeoutWords() + " (the board stopped answering";
    // Tells a reply that broke off from one that never began.
    if (link.BytesRead > 0) cause += " after " + Bytes(link.BytesRead);
    cause += ")";
  } else {
    cause = "the adapter took only " + Bytes(link.BytesWritten) + " of " + unit +
            " within " + TimeoutWords() + " (it stopped sending to the board)";
  }
  Diagnose(LinkPortName(), cause);
}
