// The one connection to the target: an adapter handle plus the bookkeeping
// of the last call. Every byte to or from the board passes through here.
#pragma once

#include <cstdint>

#include "link/adapters/ftd2xx_api.h"
#include "link/link_settings.h"

// How long a primitive waits for the adapter to take or give its bytes.
constexpr uint32_t kLinkTimeoutMs = 5000;

struct FtDevice {
  FT_HANDLE ftHandle;
  FT_STATUS ftStatus;
  uint32_t BytesWritten;
  uint32_t BytesRead;
  uint32_t TimedOut;
  char ErrorText[256];
  // What UseLinkSettings handed down: the sequences, the serial number and
  // the rate, for the selection, the operation's end and the lines they print.
  LinkSettings settings;

  // Closes a handle still open at process exit.
  ~FtDevice();

  bool putb(uint8_t byte);
  bool putw(uint16_t word);
  bool Write(const uint8_t *buffer, uint16_t count);
  bool getb(uint8_t *byte);
  bool Read(uint8_t *buffer, uint16_t count);
  // Ends the operation (HEXFLASH_RESET_AFTER, once per open) and closes.
  void Close();
  // The operation is over: HEXFLASH_RESET_AFTER runs now, once, if a port is
  // still open (a run that leaves its port to the exit-time close calls it
  // before its record is written).
  void EndOperation();
  void SetError(const char *format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  // Target selection (target_select.cpp).
  bool Open(uint8_t deviceID, uint8_t modeByte, uint8_t childID);
  bool InitPort();
  bool SetTimeouts();
};

// The single object, static storage, all fields zero at start.
extern FtDevice ftDevice;

// True when the last primitive called was getb or Read.
bool LastPrimitiveWasRead();
// The bytes the last primitive asked the adapter to take or give.
uint32_t LastPrimitiveCount();
