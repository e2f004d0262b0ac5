#include "link/ft_device.h"

#include <cstdarg>
#include <cstdio>

FtDevice ftDevice;

namespace {

// Which way the last primitive went and how much it asked for, so a failure
// can be told in words.
bool lastWasRead = false;
uint32_t lastCount = 0;

}  // namespace

bool LastPrimitiveWasRead() { return lastWasRead; }
uint32_t LastPrimitiveCount() { return lastCount; }


void FtDevice::SetError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(ErrorText, sizeof ErrorText, format, args);
  va_end(args);
}

namespace {

// Exactly one adapter call per primitive: a short count is a failure, never
// a reason to loop. `name` heads the primitive's message.
bool Put(FtDevice *device, const char *name, const uint8_t *bytes, uint16_t count) {
  lastWasRead = false;
  lastCount = count;
  device->ftStatus =
      FT_Write(device->ftHandle, const_cast<uint8_t *>(bytes), count, &device->BytesWritten);
  if (device->ftStatus != FT_OK) {
    device->SetError("%s ftStatus %d", name, static_cast<int>(device->ftStatus));
    return false;
  }
  if (device->BytesWritten != count) {
    device->SetError("%s BytesWritten miss match.", name);
    return false;
  }
  return true;
}

}  // namespace

bool FtDevice::putb(uint8_t byte) { return Put(this, "putb", &byte, 1); }

bool FtDevice::putw(uint16_t word) {
  uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  return Put(this, "putw", bytes, 2);
}

bool FtDevice::Write(const uint8_t *buffer, uint16_t count) {
  return Put(this, "Write", buffer, count);
}

bool FtDevice::getb(uint8_t *byte) {
  lastWasRead = true;
  lastCount = 1;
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
  lastWasRead = true;
  lastCount = count;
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

