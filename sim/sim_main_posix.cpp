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
#include "sim/hex_dump.h"
#include "sim/pty_host_posix.h"

namespace {

constexpr int kBadUsage = 2;
constexpr int kCannotRun = 127;

const char kUsage[] =
    "usage: hexflash-sim [--baud N] [--dump FILE] [--board SETTINGS]... -- COMMAND [ARGS...]\n"
    "       hexflash-sim [--baud N] [--dump FILE] [--board SETTINGS]... --serve\n"
    "board settings (comma-separated): id=N child=N reply=N silent nak=K quiet=K hangup=K\n"
    "                                  corrupt=SLOT:VALUE\n";

struct Options {
  uint32_t baud = 0;
  std::string dump;
  std::vector<BoardConfig> boards;
  bool serve = false;
  std::vector<char *> command;
};

int wakeWrite = -1;

void OnSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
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

void PrintSummary(const std::vector<PtyLink> &links) {
  for (size_t i = 0; i < links.size(); ++i) {
    const Board &board = *links[i].board;
    const BoardStats &s = board.Stats();
    std::string extra;
    if (s.commandsRefused != 0) extra += ", commands refused: " + std::to_string(s.commandsRefused);
    if (board.HungUp()) extra += ", line dropped";
    std::fprintf(stderr,
                 "hexflash-sim: board %zu (id %u) on %s: %u blocks erased, %u rows written, "
                 "%u rows read, run command: %s, stray bytes: %u%s\n",
                 i + 1, static_cast<unsigned>(board.Config().id), links[i].path.c_str(),
                 s.blocksErased, s.rowsWritten, s.rowsRead, s.runReceived ? "yes" : "no",
                 s.strayBytes, extra.c_str());
  }
}

void WriteDumps(const std::vector<PtyLink> &links, std::vector<std::FILE *> *files,
                const std::vector<std::string> &paths) {
  for (size_t i = 0; i < files->size(); ++i) {
    if (!WriteHexDump(links[i].board->Memory(), (*files)[i])) {
      std::fprintf(stderr, "hexflash-sim: cannot write %s\n", paths[i].c_str());
    }
  }
  files->clear();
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

  // Dump files are opened first so a path that cannot be written fails
  // before the command runs.
  std::vector<std::FILE *> dumps;
  std::vector<std::string> dumpPaths;
  if (!opts.dump.empty()) {
    for (size_t i = 0; i < opts.boards.size(); ++i) {
      dumpPaths.push_back(DumpPath(opts.dump, i, opts.boards.size()));
      std::FILE *f = std::fopen(dumpPaths.back().c_str(), "w");
      if (f == nullptr) {
        Refuse("cannot write " + dumpPaths.back() + ": " + std::strerror(errno));
        return kBadUsage;
      }
      dumps.push_back(f);
    }
  }

  std::vector<PtyLink> links(opts.boards.size());
  std::string ports;
  for (size_t i = 0; i < links.size(); ++i) {
    std::string why;
    if (!OpenPtyLink(opts.boards[i], &links[i], &why)) {
      Refuse(why);
      return kBadUsage;
    }
    ports += (i == 0 ? "" : ":") + links[i].path;
  }

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Refuse(std::string("pipe: ") + std::strerror(errno));
    return kBadUsage;
  }
  wakeWrite = wake[1];
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCHLD, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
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
      for (int sig : TakeSignals(wake[0])) stop = stop || sig == SIGINT || sig == SIGTERM;
    }
  } else {
    pid_t child = fork();
    if (child < 0) {
      Refuse(std::string("fork: ") + std::strerror(errno));
      return kBadUsage;
    }
    if (child == 0) RunCommand(opts, ports);
    for (bool done = false; !done;) {
      server.ServeUntil(wake[0], nullptr);
      for (int sig : TakeSignals(wake[0])) {
        // Ending the simulator ends the command first, so no board is left
        // behind with a tool still talking to it.
        if (sig == SIGINT || sig == SIGTERM) kill(child, sig);
      }
      int wstatus = 0;
      if (waitpid(child, &wstatus, WNOHANG) == child) {
        status = StatusOf(wstatus);
        done = true;
      }
    }
    server.Drain();
  }

  PrintSummary(links);
  WriteDumps(links, &dumps, dumpPaths);
  for (PtyLink &link : links) HangUpPtyLink(&link);
  return status;
}
