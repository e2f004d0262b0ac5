#include "driver/console_close.h"

#include <windows.h>

namespace {

// Windows ends the process once this returns, or after about 5 s: the run
// gets most of that to end between commands. When the run ends first, its
// exit ends this wait too.
constexpr DWORD kHoldCloseMs = 4500;

// Set once, before the handler is installed.
void (*stop)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;  // Ctrl-C and Ctrl-Break are the C runtime's signals
  stop();
  Sleep(kHoldCloseMs);
  return TRUE;
}

}  // namespace

void StopOnConsoleClose(void (*requestStop)()) {
  stop = requestStop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
