// What the gang needs from the operating system: child processes with their
// output on a pipe, stop requests, folders, descriptors. One file per platform.
#pragma once

#include <string>
#include <vector>

struct SlotChild {
  long long process = -1;  // POSIX pid, or the Windows process handle
  long long output = -1;   // read end of the pipe: standard output and error, in order
};

// The hexflash to run: HEXFLASH_TOOL, else the one beside this program.
std::string FindTool(const char *argv0);
// False with *why unless tool names an executable regular file, or is a bare
// name found as one where it will be searched for.
bool ToolRunnable(const std::string &tool, std::string *why);
// Makes dir for the slot files. An existing folder is taken only when
// mayExist and it is an empty folder of this user's (a folder someone else
// can fill could hold links where the slot files go). False with *why, and
// errno EEXIST when the folder was there.
bool MakeOutFolder(const std::string &dir, bool mayExist, std::string *why);
bool StdoutIsTerminal();
// The width of the terminal on standard output; 0 when it is not known.
int TerminalColumns();
// Starts noticing changes of the terminal's size (SIGWINCH on POSIX).
void WatchTerminalSize();
// True once after the terminal's size changed.
bool TakeTerminalResize();

// Standard input is a terminal (a console on Windows): someone can answer.
bool StdinIsTerminal();
// Waits for a line on standard input or a stop request: 1 with the line
// (without its line break), 0 at the end of input, -1 for a stop request
// (taken, as TakeStopRequest would).
int WaitForAnswer(std::string *line);
// Drops what was typed on the terminal before now, so a key pressed while a
// tray ran answers no later question; input that is not a terminal (a
// script's answers on a pipe) stays as it is.
void DiscardTypedAhead();

// An exclusive lock on path, the file made when missing (never through a
// link), waited for up to ms: the lock's handle, or -1 with *why.
long long LockFile(const std::string &path, int ms, std::string *why);
// An exclusive lock on the regular file path names, met by every name that
// reaches it (through links, by a second hard link); a taker that waited
// while the holder renamed a new file onto path locks that one. Waited for
// up to ms: the lock's handle, or -1 with *why. POSIX locks the file itself;
// Windows, where a lock bars reading, FILE.lock beside the file the path's
// links lead to.
long long LockFileItself(const std::string &path, int ms, std::string *why);
void UnlockFile(long long lock);

// The soft limit on open files up to the hard one; the descriptors still free.
void RaiseFileLimit();
int FreeDescriptors();

// SIGINT/SIGTERM/SIGHUP (Ctrl-C, Ctrl-Break, console close on Windows) become
// stop requests taken by TakeStopRequest (0: none). A closed standard output
// no longer ends the process (SIGPIPE is ignored).
bool CatchStopRequests();
int TakeStopRequest();

// This process's environment as NAME=VALUE words.
std::vector<std::string> InheritedEnvironment();
// ENTRY (NAME=VALUE) is the variable NAME, by the platform's rule (names
// are not case-sensitive on Windows).
bool EnvironmentEntryIs(const std::string &entry, const char *name);

// Starts tool with args and exactly the environment given (NAME=VALUE
// words, SlotEnvironment's); standard input is /dev/null, and the pipe's
// write end its two outputs: nothing else is inherited. The child ends with
// the gang. On POSIX it starts with SIGINT, SIGTERM and SIGHUP blocked:
// hexflash takes them once it can record a stop.
bool StartSlot(const std::string &tool, const std::vector<std::string> &args,
               const std::vector<std::string> &environment, SlotChild *child);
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
