#include "link/ft_device.h"

#include <cstdarg>
#include <cstdio>

FtDevice ftDevice;

FtDevice::~FtDevice() {
  if (ftHandle != nullptr) FT_Close(ftHandle);
}

void FtDevice::SetError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(ErrorText, sizeof ErrorText, format, args);
  va_end(args);
}

// Exactly one adapter call per primitive: a short count is a failure, never
// a reason to loop.
bool FtDevice::putb(uint8_t byte) {
  ftStatus = FT_Write(ftHandle, &byte, 1, &BytesWritten);
  if (ftStatus != FT_OK) {
    SetError("putb ftStatus %d", static_cast<int>(ftStatus));
    return false;
  }
  if (BytesWritten != 1) {
    SetError("putb BytesWritten miss match.");
    return false;
  }
  return true;
}

bool FtDevice::putw(uint16_t word) {
  uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  ftStatus = FT_Write(ftHandle, bytes, 2, &BytesWritten);
  if (ftStatus != FT_OK) {
    SetError("putw ftStatus %d", static_cast<int>(ftStatus));
    return false;
  }
  if (BytesWritten != 2) {
    SetError("putw BytesWritten miss match.");
    return false;
  }
  return true;
}

bool FtDevice::Write(const uint8_t *buffer, uint16_t count) {
  ftStatus = FT_Write(ftHandle, const_cast<uint8_t *>(buffer), count, &BytesWritten);
  if (ftStatus != FT_OK) {
    SetError("Write ftStatus %d", static_cast<int>(ftStatus));
    return false;
  }
  if (BytesWritten != count) {
    SetError("Write BytesWritten miss match.");
    return false;
  }
  return true;
}

bool FtDevice::getb(uint8_t *byte) {
  ftStatus = FT_Read(ftHandle, byte, 1, &BytesRead);
  if (ftStatus != FT_OK) {
    SetError("getb ftStatus %d", static_cast<int>(ftStatus));
    TimedOut = 0;
    *byte = 0;
    return false;
  }
  if (BytesRead == 0) {
    SetError("Time-out in getb\n");
    TimedOut = 1;
    *byte = 0;
    return false;
  }
  TimedOut = 0;
  return true;
}

bool FtDevice::Read(uint8_t *buffer, uint16_t count) {
  ftStatus = FT_Read(ftHandle, buffer, count, &BytesRead);
  if (ftStatus != FT_OK) {
    SetError("Read ftStatus %d", static_cast<int>(ftStatus));
    return false;
  }
  if (BytesRead != count) {
    SetError("Time-out in Read\n");
    TimedOut = 1;
    return false;
  }
  TimedOut = 0;
  return true;
}

void FtDevice::Close() {
  FT_Close(ftHandle);
  ftHandle = nullptr;
}
