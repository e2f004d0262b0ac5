#include "link/adapters/com_io_win32.h"

#include <windows.h>

#include <cctype>
#include <string>

#include "link/adapters/com_port_names.h"
#include "link/adapters/windows_error_win32.h"

struct ComPort {
  HANDLE handle;
  HANDLE runLock;  // this port's mutex among hexflash runs; may be null
  bool linesChecked;
  DWORD readMs, writeMs;  // the time-outs set, for a read cut into slices
};

namespace {

// A run that was told to stop finishes its command before it lets go of the
// port: a port held that briefly is waited for, not called busy.
constexpr DWORD kBusyWaitMs = 3000;
constexpr DWORD kBusyPollMs = 50;

std::string Lowered(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Cause(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
      return "no such port";
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return "in use by another program";
    case ERROR_ACCESS_DENIED:
      // Windows answers so for a port another program has open, as well as
      // for a port this user may not use.
      return "access denied (is a terminal or serial monitor using it? close it and try again)";
    default:
      return Lowered(WindowsErrorText(error)) + " (error " + std::to_string(error) + ")";
  }
}

bool HeldElsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY || error == ERROR_ACCESS_DENIED;
}

// Windows lets one program at a time open a COM port, but wine's ports (and
// some virtual port drivers) let anyone in: a mutex per port keeps two runs
// of hexflash apart wherever they are. Abandoned by a run that was killed,
// it is simply taken over.
HANDLE TakeRunLock(const std::string &name, bool *held) {
  *held = false;
  const std::string lockName = "Global\\hexflash-port-" + ComPortKey(name);
  HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
  if (lock == nullptr) return nullptr;  // the system's own exclusion still holds
  const DWORD waited = WaitForSingleObject(lock, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return lock;
  CloseHandle(lock);
  *held = true;
  return nullptr;
}

void ReleaseRunLock(HANDLE lock) {
  if (lock == nullptr) return;
  ReleaseMutex(lock);
  CloseHandle(lock);
}

// The handle, exclusive, or INVALID_HANDLE_VALUE with *error; waits while the
// port is held.
HANDLE OpenExclusive(const std::string &name, HANDLE *runLock, DWORD *error) {
  const std::string path = ComDevicePath(name);
  for (DWORD waited = 0;; waited += kBusyPollMs) {
    bool held = false;
    *runLock = TakeRunLock(name, &held);
    if (held) {
      *error = ERROR_BUSY;
    } else {
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) return h;
      *error = GetLastError();
      ReleaseRunLock(*runLock);
      *runLock = nullptr;
    }
    if (!HeldElsewhere(*error) || waited >= kBusyWaitMs) return INVALID_HANDLE_VALUE;
    Sleep(kBusyPollMs);
  }
}

// 8N1, binary, no flow control of any kind, no character replaced, and an
// error that does not stop the port's I/O. The modem lines keep the state
// the port gave them; only a handshake mode (flow control) is turned into
// the line simply held.
bool ApplyLine(HANDLE h, uint32_t baud, DWORD *error) {
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    *error = GetLastError();
    return false;
  }
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
  if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) {
    *error = GetLastError();
    return false;
  }
  return true;
}

// The errors of a port whose USB device was unplugged or whose line hung up.
bool PortGone(DWORD error) {
  switch (error) {
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

bool SetTimeouts(HANDLE h, DWORD readMs, DWORD writeMs) {
  // No interval time-out: a read ends when all its bytes are there or the
  // total has passed, as the link's primitives expect of a read.
  COMMTIMEOUTS t;
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = readMs;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = writeMs;
  return SetCommTimeouts(h, &t) != 0;
}

// A transfer that failed; its time-out passing is no failure (a success to
// the driver, an error to some of Win32's layers, wine's among them).
ComIo Failed() {
  const DWORD error = GetLastError();
  if (error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT) return ComIo::kDone;
  return PortGone(error) ? ComIo::kGone : ComIo::kFailed;
}

}  // namespace

ComOpen OpenComPort(const std::string &name, uint32_t baud, ComPort **port, std::string *why) {
  *port = nullptr;
  HANDLE runLock = nullptr;
  DWORD error = 0;
  HANDLE h = OpenExclusive(name, &runLock, &error);
  if (h == INVALID_HANDLE_VALUE) {
    *why = Cause(error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ComOpen::kNoSuchPort;
    return HeldElsewhere(error) ? ComOpen::kInUse : ComOpen::kFailed;
  }
  if (!ApplyLine(h, baud, &error)) {
    *why = GetFileType(h) == FILE_TYPE_CHAR ? Cause(error) : "is not a serial port";
    CloseHandle(h);
    ReleaseRunLock(runLock);
    return ComOpen::kFailed;
  }
  PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  *port = new ComPort{h, runLock, false, 0, 0};
  return ComOpen::kOpened;
}

void CloseComPort(ComPort *port) {
  CloseHandle(port->handle);
  ReleaseRunLock(port->runLock);
  delete port;
}

bool SetComTimeouts(ComPort *port, uint32_t readMs, uint32_t writeMs) {
  if (!SetTimeouts(port->handle, readMs, writeMs)) return false;
  port->readMs = readMs;
  port->writeMs = writeMs;
  return true;
}

bool ResetComPort(ComPort *port) {
  DWORD errors = 0;
  ClearCommError(port->handle, &errors, nullptr);
  return PurgeComm(port->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR) != 0;
}

bool PurgeComInput(ComPort *port) { return PurgeComm(port->handle, PURGE_RXCLEAR) != 0; }

// A read that came back short: the board was silent, or (under wine, whose
// ports see a tty's hang-up only as silence) the port is gone, which the
// port's status then says.
ComIo ShortRead(ComPort *port) {
  DWORD errors = 0;
  return ClearCommError(port->handle, &errors, nullptr) ? ComIo::kDone : Failed();
}

// Synchronous calls: under wine a read or write on a port opened so is done
// in the process itself, without a round trip to the server per call.
ComIo ReadComPort(ComPort *port, void *buffer, uint32_t count, uint32_t *got, bool (*stopWait)(),
                  unsigned sliceMs) {
  *got = 0;
  DWORD moved = 0;
  if (stopWait == nullptr) {
    ComIo io = ReadFile(port->handle, buffer, count, &moved, nullptr) ? ComIo::kDone : Failed();
    *got = moved;
    if (io == ComIo::kDone && moved < count) io = ShortRead(port);
    return io;
  }
  // Nothing cuts a read's time-out short: where a stop may end the wait,
  // the time-out is asked for in slices and the stop looked at between them.
  ComIo io = ComIo::kDone;
  DWORD sliceSet = 0;
  for (DWORD left = port->readMs; !stopWait();) {
    const DWORD slice = left < sliceMs ? left : sliceMs;
    if (slice != sliceSet) {
      if (!SetTimeouts(port->handle, slice, port->writeMs)) break;
      sliceSet = slice;
    }
    moved = 0;
    if (!ReadFile(port->handle, static_cast<char *>(buffer) + *got, count - *got, &moved, nullptr))
      io = Failed();
    *got += moved;
    left -= slice;
    if (io != ComIo::kDone || *got >= count || left == 0) break;
  }
  if (sliceSet != 0) SetTimeouts(port->handle, port->readMs, port->writeMs);
  if (io == ComIo::kDone && *got < count) io = ShortRead(port);
  return io;
}

ComIo WriteComPort(ComPort *port, const void *buffer, uint32_t count, uint32_t *took) {
  DWORD moved = 0;
  const ComIo io = WriteFile(port->handle, buffer, count, &moved, nullptr) ? ComIo::kDone : Failed();
  *took = moved;
  return io;
}

namespace {

bool LineCallFailed(const char *call, std::string *why) {
  const DWORD error = GetLastError();
  *why = std::string(call) + ": " + Lowered(WindowsErrorText(error)) + " (error " +
         std::to_string(error) + ")";
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_INVALID_PARAMETER)
    *why += " (the port has no modem lines; a pseudo-terminal behind wine has none)";
  return false;
}

}  // namespace

bool SetComLine(ComPort *port, ComLine line, bool on, std::string *why) {
  if (!port->linesChecked) {
    DWORD status = 0;
    if (!GetCommModemStatus(port->handle, &status)) return LineCallFailed("GetCommModemStatus", why);
    port->linesChecked = true;
  }
  DWORD function = 0;
  const char *call = "";
  switch (line) {
    case ComLine::kDtr:
      function = on ? SETDTR : CLRDTR;
      call = on ? "EscapeCommFunction(SETDTR)" : "EscapeCommFunction(CLRDTR)";
      break;
    case ComLine::kRts:
      function = on ? SETRTS : CLRRTS;
      call = on ? "EscapeCommFunction(SETRTS)" : "EscapeCommFunction(CLRRTS)";
      break;
    case ComLine::kBreak:
      function = on ? SETBREAK : CLRBREAK;
      call = on ? "EscapeCommFunction(SETBREAK)" : "EscapeCommFunction(CLRBREAK)";
      break;
  }
  if (!EscapeCommFunction(port->handle, function)) return LineCallFailed(call, why);
  return true;
}
