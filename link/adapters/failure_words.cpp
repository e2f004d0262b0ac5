/*
 * Turns failure codes into text for messages: errno values through a switch, adapter statuses
 * through a table indexed by the status itself.
 */
#include "link/adapters/failure_words.h"

#include <cerrno>
#include <cstring>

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
      // Only an ASCII capital is lowered, so the text reads on in mid-line: "Invalid argument"
      // becomes "invalid argument".
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

std::string FtStatusName(FT_STATUS status) {
  // Position is the status value: FT_NOT_SUPPORTED must stay at index 17, so adding or dropping a
  // name shifts those after it.
  static const char *const kNames[] = {
      "FT_OK",           "FT_INVALID_HANDLE",         "FT_DEVICE_NOT_FOUND",
      "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",          "FT_INSUFFICIENT_RESOURCES",
      "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE", "FT_DEVICE_NOT_OPENED_FOR_ERASE",
      "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE", "FT_EEPROM_READ_FAILED",
      "FT_EEPROM_WRITE_FAILED", "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT",
      "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS", "FT_NOT_SUPPORTED", "FT_OTHER_ERROR",
      "FT_DEVICE_LIST_NOT_READY",
  };
  // The status is unsigned, so one bound is enough: 19 is the last name, 20 gives "status 20".
  if (status < sizeof kNames / sizeof kNames[0]) return kNames[status];
  return "status " + std::to_string(status);
}
