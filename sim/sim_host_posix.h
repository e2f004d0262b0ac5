// hexflash-sim's host, in the steps its main takes: set up the dumps, the
// boards' pseudo-terminals and the signal pipe; serve them until a stop
// signal (--serve) or while a command runs; then write the dumps and print
// one summary line per board. Each step can be run in-process by a test.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

#include "sim/dump_file_posix.h"
#include "sim/pty_host_posix.h"
#include "sim/sim_options.h"

constexpr int kSimBadUsage = 2;
constexpr int kSimCannotRun = 127;
// Marks a wake byte for a signal the terminal or the kernel sent to the
// whole process group: the command, in that group too, has it already.
constexpr unsigned char kSignalToGroup = 0x80;

struct SimHost {
  std::vector<DumpFile> dumps;  // one per board with --dump, none without
  std::vector<PtyLink> links;
  std::string ports;  // the boards' ports, ':'-separated, for HEXFLASH_PORTS
  int events = -1;    // --events FILE, open for appending; -1 without it
  // Each signal the host catches arrives here as one byte (see WakeByte).
  int wakeRead = -1;
  int wakeWrite = -1;
};

// Checks every dump (touching nothing already there), opens a pty per board
// and makes the wake pipe. False after printing the reason.
bool SetUpSimHost(const SimOptions &opts, SimHost *host);

// From here on SIGCHLD, SIGINT, SIGTERM and SIGHUP wake the host through its
// pipe, and a reader gone from a pipe is no signal.
void CatchSignals(const SimHost &host);

// The byte the handler writes for sig: the number, with kSignalToGroup
// unless a process sent it (kill, sigqueue, tkill).
unsigned char WakeByte(int sig, const siginfo_t *info);

// Prints the ports on standard output and serves until a stop signal.
void ServeMode(SimHost *host, uint32_t baud);

// Runs the command with HEXFLASH_PORTS set and serves until it exits; a stop
// signal sent to the simulator alone is passed on to it. *status is the
// command's exit status (128 + the signal that ended it). False when the
// command could not be started, after printing why and dropping the dumps.
bool CommandMode(SimHost *host, const SimOptions &opts, int *status);

// Writes the dumps, prints each board's summary line on standard error and
// drops the lines. Returns status, or kSimBadUsage when a dump failed.
int FinishSimHost(SimHost *host, int status);

// The summary line of board index (0-based), without its line break;
// dumpFailure is empty or why the board's dump could not be written.
std::string SummaryLine(size_t index, const PtyLink &link, const std::string &dumpFailure);
