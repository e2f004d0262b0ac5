#include "link/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/adapters/adapter_info.h"
#include "link/ft_device.h"
#include "link/target_select.h"

std::string OpenErrorCause(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "no such port";
    case EACCES:
    case EPERM:
      return "permission denied (add your user to the dialout group and log in again, or "
             "install the udev rule)";
    case EBUSY:
    case EWOULDBLOCK:
      return "in use by another program";
    case ENOTTY:
      return "is not a terminal";
    default: {
      std::string text = std::strerror(error);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

std::string FtStatusName(FT_STATUS status) {
  static const char *const kNames[] = {
      "FT_OK",           "FT_INVALID_HANDLE",         "FT_DEVICE_NOT_FOUND",
      "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",          "FT_INSUFFICIENT_RESOURCES",
      "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE", "FT_DEVICE_NOT_OPENED_FOR_ERASE",
      "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE", "FT_EEPROM_READ_FAILED",
      "FT_EEPROM_WRITE_FAILED", "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT",
      "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS", "FT_NOT_SUPPORTED", "FT_OTHER_ERROR",
      "FT_DEVICE_LIST_NOT_READY",
  };
  if (status < sizeof kNames / sizeof kNames[0]) return kNames[status];
  return "status " + std::to_string(status);
}

namespace {

std::string Bytes(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string LinkPortName() {
  AdapterInfo info;
  if (!LastOpenedAdapter(&info) || info.port.empty()) return "the adapter";
  return info.port;
}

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
  } else if (LinkTimedOut()) {
    cause = "no reply to " + unit + " within " + TimeoutWords() + " (the board stopped answering";
    if (link.BytesRead > 0) cause += " after " + Bytes(link.BytesRead);
    cause += ")";
  } else {
    cause = "the adapter took only " + Bytes(link.BytesWritten) + " of " + unit +
            " within " + TimeoutWords() + " (it stopped sending to the board)";
  }
  Diagnose(LinkPortName(), cause);
}
