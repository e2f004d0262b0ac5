// hexflash-sim: simulated boards on pseudo-terminals. Runs a command with
// HEXFLASH_PORTS naming the boards' ports, serves them until it exits, then
// reports what each board saw and exits with the command's status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/dump_file_posix.h"
#include "sim/hex_dump.h"
#include "sim/pty_exclusive_posix.h"
#include "sim/pty_host_posix.h"

namespace {

constexpr int kBadUsage = 2;
constexpr int kCannotRun = 127;

const char kUsage[] =
    "usage: hexflash-sim [--baud N] [--dump FILE] [--board SETTINGS]... -- COMMAND [ARGS...]\n"
    "       hexflash-sim [--baud N] [--dump FILE] [--board SETTINGS]... --serve\n"
    "board settings (comma-separated): id=N child=N reply=N silent nak=K quiet=K hangup=K\n"
    "                                  corrupt=SLOT:VALUE latency=MS serial=SN load=FILE\n"
    "  latency=MS  an FTDI-like adapter's latency timer, 0 to 255 ms (default 0)\n"
    "  serial=SN   the adapter's USB serial number (used by the D2XX stand-in)\n"
    "  baud=N      the D2XX stand-in's line rate; here --baud sets every line\n"
    "  load=FILE   the memory at start, from an Intel HEX file (default: erased)\n"
    "Runs COMMAND with HEXFLASH_PORTS naming the boards' ports, prints one summary\n"
    "line per board on standard error and exits with the command's status (2 for a\n"
    "bad option, a port that could not be set up, or a dump that could not be\n"
    "written); --serve prints the ports and serves until SIGINT, SIGTERM or SIGHUP.\n";

struct Options {
  uint32_t baud = 0;
  std::string dump;
  std::vector<BoardConfig> boards;
  bool serve = false;
  std::vector<char *> command;
};

int wakeWrite = -1;

// Marks a signal the terminal or the kernel sent to the whole process group:
// the command, in that group too, has it already.
constexpr unsigned char kToGroup = 0x80;

void OnSignal(int sig, siginfo_t *info, void *) {
  int saved = errno;
  const bool fromProcess =
      info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE ||
                          info->si_code == SI_TKILL);
  unsigned char b = static_cast<unsigned char>(sig | (fromProcess ? 0 : kToGroup));
  ssize_t ignored = write(wakeWrite, &b, 1);
  (void)ignored;
  errno = saved;
}

bool Refuse(const std::string &message) {
  std::fprintf(stderr, "hexflash-sim: %s\n", message.c_str());
  return false;
}

bool ParseBaud(const char *text, uint32_t *baud) {
  char *end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v == 0 || v > 100000000ul) {
    return false;
  }
  *baud = static_cast<uint32_t>(v);
  return true;
}

// False after printing a one-line reason; *help set when usage was asked for.
bool ParseOptions(int argc, char **argv, Options *opts, bool *help) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "-h" || arg == "--help") {
      *help = true;
      return false;
    } else if (arg == "--serve") {
      opts->serve = true;
    } else if (arg == "--baud" || arg == "--dump" || arg == "--board") {
      if (!hasValue) return Refuse(arg + " needs a value");
      const char *value = argv[++i];
      if (arg == "--baud" && !ParseBaud(value, &opts->baud)) {
        return Refuse(std::string("--baud needs a rate from 1 to 100000000, got '") + value + "'");
      }
      if (arg == "--dump") opts->dump = value;
      if (arg == "--board") {
        BoardConfig config;
        std::string why;
        if (!ParseBoardConfig(value, &config, &why)) return Refuse(why);
        // One rate for every pty, from --baud.
        if (config.baud != 0) return Refuse("baud= is a D2XX stand-in setting; use --baud here");
        opts->boards.push_back(config);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Refuse("unknown option '" + arg + "' (see --help)");
    } else {
      break;  // the command starts here
    }
  }
  for (; i < argc; ++i) opts->command.push_back(argv[i]);
  if (opts->serve && !opts->command.empty()) return Refuse("--serve takes no command");
  if (!opts->serve && opts->command.empty()) return Refuse("no command given (see --help)");
  if (opts->boards.empty()) opts->boards.push_back(BoardConfig());
  return true;
}

// With several boards each dump gets the board's number before the extension:
// mem.hex gives mem-1.hex, mem-2.hex, ...
std::string DumpPath(const std::string &base, size_t index, size_t boards) {
  if (boards == 1) return base;
  std::string suffix = "-" + std::to_string(index + 1);
  size_t slash = base.find_last_of('/');
  size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      dot == slash + 1) {
    return base + suffix;
  }
  return base.substr(0, dot) + suffix + base.substr(dot);
}

// dumpFailures[i] is empty, or why board i's dump could not be written.
void PrintSummary(const std::vector<PtyLink> &links, const std::vector<std::string> &dumpFailures) {
  for (size_t i = 0; i < links.size(); ++i) {
    const Board &board = *links[i].board;
    const BoardStats &s = board.Stats();
    std::string extra;
    if (s.commandsRefused != 0) extra += ", commands refused: " + std::to_string(s.commandsRefused);
    if (board.HungUp()) extra += ", line dropped";
    if (i < dumpFailures.size() && !dumpFailures[i].empty()) {
      extra += ", dump not written (" + dumpFailures[i] + ")";
    }
    std::fprintf(stderr,
                 "hexflash-sim: board %zu (id %u) on %s: %u blocks erased, %u rows written, "
                 "%u rows read, run command: %s, stray bytes: %u%s\n",
                 i + 1, static_cast<unsigned>(board.Config().id), links[i].path.c_str(),
                 s.blocksErased, s.rowsWritten, s.rowsRead, s.runReceived ? "yes" : "no",
                 s.strayBytes, extra.c_str());
  }
}

// Empty strings for the dumps written; false when any failed.
bool WriteDumps(const std::vector<PtyLink> &links, std::vector<DumpFile> *dumps,
                std::vector<std::string> *failures) {
  bool all = true;
  failures->assign(links.size(), "");
  for (size_t i = 0; i < dumps->size(); ++i) {
    if (!CommitDumpFile(&(*dumps)[i], links[i].board->Memory(), &(*failures)[i])) all = false;
  }
  dumps->clear();
  return all;
}

void AbandonDumps(std::vector<DumpFile> *dumps) {
  for (DumpFile &d : *dumps) AbandonDumpFile(&d);
  dumps->clear();
}

bool IsStopSignal(int sig) {
  sig &= ~kToGroup;
  return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

// Reads pending signal numbers from the wake pipe.
std::vector<int> TakeSignals(int wakeRead) {
  std::vector<int> sigs;
  unsigned char b[64];
  ssize_t got;
  while ((got = read(wakeRead, b, sizeof b)) > 0) {
    for (ssize_t i = 0; i < got; ++i) sigs.push_back(b[i]);
  }
  return sigs;
}

[[noreturn]] void RunCommand(const Options &opts, const std::string &ports) {
  signal(SIGPIPE, SIG_DFL);
  setenv("HEXFLASH_PORTS", ports.c_str(), 1);
  std::vector<char *> argv = opts.command;
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "hexflash-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(kCannotRun);
}

int StatusOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return kCannotRun;
}

}  // namespace

int main(int argc, char **argv) {
  Options opts;
  bool help = false;
  if (!ParseOptions(argc, argv, &opts, &help)) {
    if (!help) return kBadUsage;
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Each dump is checked first, so a path that cannot be written fails
  // before the command runs; nothing already there is touched until the end.
  std::vector<DumpFile> dumps;
  if (!opts.dump.empty()) {
    for (size_t i = 0; i < opts.boards.size(); ++i) {
      dumps.emplace_back();
      std::string why;
      if (!PrepareDumpFile(DumpPath(opts.dump, i, opts.boards.size()), &dumps.back(), &why)) {
        AbandonDumps(&dumps);
        Refuse(why);
        return kBadUsage;
      }
    }
  }

  std::vector<PtyLink> links(opts.boards.size());
  std::string ports;
  for (size_t i = 0; i < links.size(); ++i) {
    std::string why;
    if (!OpenPtyLink(opts.boards[i], &links[i], &why)) {
      AbandonDumps(&dumps);
      Refuse(why);
      return kBadUsage;
    }
    ports += (i == 0 ? "" : ":") + links[i].path;
  }

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    AbandonDumps(&dumps);
    Refuse(std::string("pipe: ") + std::strerror(errno));
    return kBadUsage;
  }
  wakeWrite = wake[1];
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

  PtyServer server(&links, opts.baud);
  int status = 0;
  if (opts.serve) {
    for (size_t i = 0; i < links.size(); ++i) {
      std::printf("board %zu: %s\n", i + 1, links[i].path.c_str());
    }
    std::printf("HEXFLASH_PORTS=%s\n", ports.c_str());
    std::fflush(stdout);
    for (bool stop = false; !stop;) {
      server.ServeUntil(wake[0], nullptr);
      for (int sig : TakeSignals(wake[0])) stop = stop || IsStopSignal(sig);
    }
  } else {
    pid_t child = fork();
    if (child < 0) {
      AbandonDumps(&dumps);
      Refuse(std::string("fork: ") + std::strerror(errno));
      return kBadUsage;
    }
    if (child == 0) RunCommand(opts, ports);
    for (bool done = false; !done;) {
      server.ServeUntil(wake[0], nullptr);
      for (int sig : TakeSignals(wake[0])) {
        // Ending the simulator ends the command first, so no board is left
        // behind with a tool still talking to it. A second copy of a
        // terminal's Ctrl-C would end hexflash at once, without its line.
        if (IsStopSignal(sig) && (sig & kToGroup) == 0) kill(child, sig);
      }
      int wstatus = 0;
      if (waitpid(child, &wstatus, WNOHANG) == child) {
        status = StatusOf(wstatus);
        done = true;
      }
    }
    server.Drain();
    // The command is gone, so is any tool it ran: no flag of theirs stays.
    for (PtyLink &link : links) {
      if (link.slave >= 0) ClearTtyExclusive(link.slave);
    }
  }

  std::vector<std::string> dumpFailures;
  if (!WriteDumps(links, &dumps, &dumpFailures)) status = kBadUsage;
  PrintSummary(links, dumpFailures);
  for (PtyLink &link : links) HangUpPtyLink(&link);
  return status;
}
