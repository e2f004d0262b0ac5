// A Windows COM port, opened and driven through the Win32 serial calls.
// Portable types only: the backend table's types (ftd2xx_api.h) and
// windows.h cannot meet in one file, so the table lives in
// serial_backend_win32.cpp and every Win32 call here.
#pragma once

#include <cstdint>
#include <string>

struct ComPort;

enum class ComOpen { kOpened, kNoSuchPort, kInUse, kFailed };

// Opens NAME ("COM3", "com3", "\\.\COM12") for this process alone, waiting
// up to a few seconds while another run holds it, and sets it to 8 data
// bits, no parity, 1 stop bit, no flow control at BAUD, input dropped. The
// modem lines are left as the port has them. *port on kOpened; otherwise
// *why is the cause for the line on standard error.
ComOpen OpenComPort(const std::string &name, uint32_t baud, ComPort **port, std::string *why);
void CloseComPort(ComPort *port);

// The link's time-outs: a read waits until all its bytes have come or
// readMs have passed, a write until the port has taken all or writeMs.
bool SetComTimeouts(ComPort *port, uint32_t readMs, uint32_t writeMs);

// Drops what is queued both ways and clears a line error.
bool ResetComPort(ComPort *port);
// Drops what has come in and not been read.
bool PurgeComInput(ComPort *port);

enum class ComIo { kDone, kFailed, kGone };

// One ReadFile (WriteFile) for the whole transfer, ended as the time-outs
// say. With stopWait given, a read ends early with what it has once
// stopWait answers true (asked at least every sliceMs). kGone: the port
// went away (unplugged, its line hung up).
ComIo ReadComPort(ComPort *port, void *buffer, uint32_t count, uint32_t *got,
                  bool (*stopWait)(), unsigned sliceMs);
ComIo WriteComPort(ComPort *port, const void *buffer, uint32_t count, uint32_t *took);

// The control lines and the break through EscapeCommFunction. The first
// change after an open asks GetCommModemStatus whether the port has modem
// lines at all, so a port without them fails before anything moved. False
// with *why naming the call that failed and the system's words.
enum class ComLine { kDtr, kRts, kBreak };
bool SetComLine(ComPort *port, ComLine line, bool on, std::string *why);
