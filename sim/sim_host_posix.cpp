/*
 * Takes a run through setup, serving and the closing report, with SimHost as the state the steps
 * share. Signals travel as data: OnSignal writes a byte to the wake pipe, ServeUntil returns once
 * it is readable, and TakeSignals empties the pipe for the serving loop. SetUpSimHost must come
 * before CatchSignals, which copies the pipe's write end for the handler, and FinishSimHost last,
 * as it closes the descriptors.
 */
#include "sim/sim_host_posix.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/event_file_posix.h"
#include "sim/pty_exclusive_posix.h"

namespace {

// Where the signal handler writes; -1 once the host is finished.
int wakeWrite = -1;

// write may change errno, which the interrupted code may be about to test, hence the save and
// restore. The pipe is non-blocking, so a full one cannot stall the handler.
void OnSignal(int sig, siginfo_t *info, void *) {
  int saved = errno;
  unsigned char b = WakeByte(sig, info);
  ssize_t ignored = write(wakeWrite, &b, 1);
  (void)ignored;
  errno = saved;
}

void AbandonDumps(std::vector<DumpFile> *dumps) {
  for (DumpFile &d : *dumps) AbandonDumpFile(&d);
  dumps->clear();
}

// Empty strings for the dumps written; false when any failed.
bool WriteDumps(const std::vector<PtyLink> &links, std::vector<DumpFile> *dumps,
                std::vector<std::string> *failures) {
  bool all = true;
  // One entry per board even without --dump, since FinishSimHost indexes the list by board.
  failures->assign(links.size(), "");
  for (size_t i = 0; i < dumps->size(); ++i) {
    if (!CommitDumpFile(&(*dumps)[i], links[i].board->Memory(), &(*failures)[i])) all = false;
  }
  dumps->clear();
  return all;
}

// Strips the group mark first: 0x82 becomes 2, SIGINT. SIGCHLD is no stop and only wakes the loop.
bool IsStopSignal(int sig) {
  sig &= ~kSignalToGroup;
  return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

const char *StopName(int sig) {
  sig &= ~kSignalToGroup;
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Reads pending signal numbers from the wake pipe.
std::vector<int> TakeSignals(int wakeRead) {
  std::vector<int> sigs;
  unsigned char b[64];
  ssize_t got;
  // Reads until the empty pipe makes the non-blocking read return -1; a byte left behind would end
  // the next ServeUntil at once.
  while ((got = read(wakeRead, b, sizeof b)) > 0) {
    for (ssize_t i = 0; i < got; ++i) sigs.push_back(b[i]);
  }
  return sigs;
}

[[noreturn]] void RunCommand(const SimOptions &opts, const std::string &ports) {
  // An ignored signal stays ignored across exec, so without this the command would inherit the
  // SIG_IGN of CatchSignals.
  signal(SIGPIPE, SIG_DFL);
  setenv("HEXFLASH_PORTS", ports.c_str(), 1);
  std::vector<char *> argv = opts.command;
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "hexflash-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
  // _exit keeps the child from flushing its copy of the parent's stdio buffers.
  _exit(kSimCannotRun);
}

// A command killed by SIGTERM (15) gives 143.
int StatusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return kSimCannotRun;
}

}  // namespace

bool SetUpSimHost(const SimOptions &opts, SimHost *host) {
  // Each dump is checked first, so a path that cannot be written fails
  // before the command runs; nothing already there is touched until the end.
  if (!opts.dump.empty()) {
    for (size_t i = 0; i < opts.boards.size(); ++i) {
      host->dumps.emplace_back();
      std::string why;
      if (!PrepareDumpFile(DumpPath(opts.dump, i, opts.boards.size()), &host->dumps.back(),
                           &why)) {
        AbandonDumps(&host->dumps);
        return SimRefuse(why);
      }
    }
  }

  host->links.resize(opts.boards.size());
  for (size_t i = 0; i < host->links.size(); ++i) {
    std::string why;
    if (!OpenPtyLink(opts.boards[i], &host->links[i], &why)) {
      AbandonDumps(&host->dumps);
      return SimRefuse(why);
    }
    host->ports += (i == 0 ? "" : ":") + host->links[i].path;
  }

  if (!opts.events.empty()) {
    std::string why;
    host->events = OpenEventFile(opts.events, &why);
    if (host->events < 0) {
      AbandonDumps(&host->dumps);
      return SimRefuse(why);
    }
  }

  int wake[2];
  // O_CLOEXEC keeps the command from inheriting the pipe. On failure the event file is closed here
  // because main then returns without FinishSimHost.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (host->events >= 0) close(host->events);
    host->events = -1;
    AbandonDumps(&host->dumps);
    return SimRefuse(std::string("pipe: ") + std::strerror(errno));
  }
  host->wakeRead = wake[0];
  host->wakeWrite = wake[1];
  return true;
}

// Ctrl-C at the terminal gives 2 | 0x80 = 0x82, kill -INT gives plain 2. Without siginfo the
// signal counts as sent to the group, so CommandMode does not pass it on.
unsigned char WakeByte(int sig, const siginfo_t *info) {
  const bool fromProcess =
      info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE ||
                          info->si_code == SI_TKILL);
  return static_cast<unsigned char>(sig | (fromProcess ? 0 : kSignalToGroup));
}

void CatchSignals(const SimHost &host) {
  // Set before the handlers go in, or an early signal would be written to descriptor -1 and lost.
  wakeWrite = host.wakeWrite;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnSignal;
  sa.sa_flags = SA_NOCLDSTOP | SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCHLD, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void ServeMode(SimHost *host, uint32_t baud) {
  for (size_t i = 0; i < host->links.size(); ++i) {
    std::printf("board %zu: %s\n", i + 1, host->links[i].path.c_str());
  }
  std::printf("HEXFLASH_PORTS=%s\n", host->ports.c_str());
  // Standard output to a pipe or file is buffered, and a reader needs the ports while the loop
  // below is still serving.
  std::fflush(stdout);
  PtyServer server(&host->links, baud);
  server.SendEventsTo(host->events);
  for (bool stop = false; !stop;) {
    server.ServeUntil(host->wakeRead, nullptr);
    for (int sig : TakeSignals(host->wakeRead)) stop = stop || IsStopSignal(sig);
  }
}

bool CommandMode(SimHost *host, const SimOptions &opts, int *status) {
  PtyServer server(&host->links, opts.baud);
  server.SendEventsTo(host->events);
  // Main has the handlers in place by now, so a command that exits at once still leaves its
  // SIGCHLD byte in the pipe to wake ServeUntil.
  pid_t child = fork();
  if (child < 0) {
    AbandonDumps(&host->dumps);
    return SimRefuse(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) RunCommand(opts, host->ports);
  for (bool done = false; !done;) {
    server.ServeUntil(host->wakeRead, nullptr);
    for (int sig : TakeSignals(host->wakeRead)) {
      // Ending the simulator ends the command first, so no board is left
      // behind with a tool still talking to it. A second copy of a
      // terminal's Ctrl-C would end hexflash at once, without its line.
      if (IsStopSignal(sig) && (sig & kSignalToGroup) == 0) {
        kill(child, sig);
        AppendEvent(host->events, std::string("stop ") + StopName(sig) + " passed on");
      }
    }
    int wstatus = 0;
    // Asked after every wake, whichever signal caused it; WNOHANG gives 0 while the command runs.
    // The child is reaped only here, so its pid still names the command at the kill above.
    if (waitpid(child, &wstatus, WNOHANG) == child) {
      *status = StatusOf(wstatus);
      done = true;
    }
  }
  // Bytes the command sent just before it exited still reach the boards, and so count in the dumps
  // and summary.
  server.Drain();
  // The command is gone, so is any tool it ran: no flag of theirs stays.
  for (PtyLink &link : host->links) {
    if (link.slave >= 0) ClearTtyExclusive(link.slave);
  }
  return true;
}

std::string SummaryLine(size_t index, const PtyLink &link, const std::string &dumpFailure) {
  const Board &board = *link.board;
  const BoardStats &s = board.Stats();
  std::string extra;
  if (s.commandsRefused != 0) extra += ", commands refused: " + std::to_string(s.commandsRefused);
  if (board.HungUp()) extra += ", line dropped";
  if (!dumpFailure.empty()) extra += ", dump not written (" + dumpFailure + ")";
  return "hexflash-sim: board " + std::to_string(index + 1) + " (id " +
         std::to_string(board.Config().id) + ") on " + link.path + ": " +
         std::to_string(s.blocksErased) + " blocks erased, " + std::to_string(s.rowsWritten) +
         " rows written, " + std::to_string(s.rowsRead) +
         " rows read, run command: " + (s.runReceived ? "yes" : "no") +
         ", stray bytes: " + std::to_string(s.strayBytes) + extra;
}

int FinishSimHost(SimHost *host, int status) {
  std::vector<std::string> dumpFailures;
  if (!WriteDumps(host->links, &host->dumps, &dumpFailures)) status = kSimBadUsage;
  for (size_t i = 0; i < host->links.size(); ++i) {
    std::fprintf(stderr, "%s\n", SummaryLine(i, host->links[i], dumpFailures[i]).c_str());
  }
  for (PtyLink &link : host->links) HangUpPtyLink(&link);
  // The handler stays installed, so it is pointed away before the pipe closes; a late signal could
  // otherwise write into a descriptor that has reused the number. The test spares the pipe of
  // another host that has since called CatchSignals.
  if (wakeWrite == host->wakeWrite) wakeWrite = -1;
  if (host->events >= 0) close(host->events);
  host->events = -1;
  if (host->wakeRead >= 0) close(host->wakeRead);
  if (host->wakeWrite >= 0) close(host->wakeWrite);
  host->wakeRead = host->wakeWrite = -1;
  return status;
}
