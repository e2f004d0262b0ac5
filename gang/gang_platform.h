// What the gang needs from the operating system: child processes with their
// output on a pipe, stop requests, folders. One file per platform.
#pragma once

#include <string>
#include <vector>

struct SlotChild {
  long long process = -1;  // POSIX pid, or the Windows process handle
  long long output = -1;   // read end of the pipe: standard output and error, in order
};

// The variable that hands a slot to hexflash: HEXFLASH_PORT with a tty path;
// on Windows, where adapters have no path, HEXFLASH_SERIAL with a serial number.
extern const char kSlotVariable[];

// The hexflash to run: HEXFLASH_TOOL, else the one beside this program.
std::string FindTool(const char *argv0);
// False with *why when tool names a file that cannot be run, or is a bare
// name not found where it will be searched for.
bool ToolRunnable(const std::string &tool, std::string *why);
// Makes dir; an existing folder is fine only when mayExist.
bool MakeFolder(const std::string &dir, bool mayExist);
bool StdoutIsTerminal();
// The width of the terminal on standard output; 0 when it is not known.
int TerminalColumns();
// Starts noticing changes of the terminal's size (SIGWINCH on POSIX).
void WatchTerminalSize();
// True once after the terminal's size changed.
bool TakeTerminalResize();

// SIGINT/SIGTERM/SIGHUP (Ctrl-C, Ctrl-Break, console close on Windows) become
// stop requests taken by TakeStopRequest (0: none).
bool CatchStopRequests();
int TakeStopRequest();

// Starts tool with args, kSlotVariable=slot, HEXFLASH_PORTS removed and
// (when log is not empty) HEXFLASH_LOG=log; standard input is empty.
bool StartSlot(const std::string &tool, const std::vector<std::string> &args,
               const std::string &slot, const std::string &log, SlotChild *child);
// Waits up to ms for output from any of the children or a stop request.
void WaitForOutput(const std::vector<const SlotChild *> &children, int ms);
// Bytes ready from the child without waiting: > 0 read, 0 none now, < 0 the
// output has ended.
long ReadAvailable(const SlotChild &child, char *buffer, size_t size);
// After the output ended: waits for the child and describes its end. True
// with *status when it exited; false with *how ("ended by signal N").
bool EndSlot(SlotChild *child, int *status, std::string *how);
// Passes a stop request on (request 0: ends the child at once).
void StopSlot(const SlotChild &child, int request);
