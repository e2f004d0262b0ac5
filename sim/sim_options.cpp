/*
 * Turns the command line into SimOptions and names each board's dump file. Options are read up to
 * "--" or the first word that is not one; the rest becomes the command, kept as pointers into
 * argv, so argv must outlive the options. Checks that depend on the whole line come after both.
 * The first error ends parsing through SimRefuse, which the host's setup uses as well.
 */
#include "sim/sim_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

const char kSimUsage[] =
    "usage: hexflash-sim [--baud N] [--dump FILE] [--events FILE]\n"
    "                    [--board SETTINGS]... -- COMMAND [ARGS...]\n"
    "       hexflash-sim [--baud N] [--dump FILE] [--events FILE]\n"
    "                    [--board SETTINGS]... --serve\n"
    "  --events FILE  append one line per board event to FILE at once: 'board K\n"
    "                 selected', 'board K command N write 0x0000 64', 'board K row\n"
    "                 0x0000 written', 'board K quiet from command N', and\n"
    "                 'stop SIGINT passed on' (see hexflash-sim(1))\n"
    "board settings (comma-separated): id=N child=N reply=N silent nak=K quiet=K\n"
    "                                  hangup=K corrupt=SLOT:VALUE latency=MS\n"
    "                                  serial=SN load=FILE raw=FILE\n"
    "  latency=MS  an FTDI-like adapter's latency timer, 0 to 255 ms (default 0)\n"
    "  serial=SN   the adapter's USB serial number (used by the D2XX stand-in)\n"
    "  baud=N      the D2XX stand-in's line rate; here --baud sets every line\n"
    "  load=FILE   the memory a programming run with FILE leaves (default: erased)\n"
    "  raw=FILE    the memory at start: FILE's slots alone, no reset word\n"
    "  midrow      starts inside a write row, as a run killed after a write header\n"
    "  noserial    a blank USB serial number (D2XX stand-in only)\n"
    "  reset=unsupported stale=N busy list=STATUS uart=N  D2XX stand-in only\n"
    "  reset=LINE boot=LINE window=MS app  D2XX stand-in only (a pty has no lines)\n"
    "Runs COMMAND with HEXFLASH_PORTS naming the boards' ports, prints one summary\n"
    "line per board on standard error and exits with the command's status (2 for a\n"
    "bad option, a port that could not be set up, or a dump that could not be\n"
    "written); --serve prints the ports and serves until SIGINT, SIGTERM or SIGHUP.\n";

namespace {

// strtoul leaves errno alone on success, so it is cleared first to make an overflow visible. end
// == text catches text without digits, *end a tail as in 9600x, and the '-' test a minus sign,
// which strtoul would accept and wrap. The upper limit also keeps the cast within 32 bits.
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

}  // namespace

// Returning false lets a bool caller print and fail in one statement.
bool SimRefuse(const std::string &message) {
  std::fprintf(stderr, "hexflash-sim: %s\n", message.c_str());
  return false;
}

bool ParseSimOptions(int argc, char **argv, SimOptions *opts, bool *help) {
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
    } else if (arg == "--baud" || arg == "--dump" || arg == "--events" || arg == "--board") {
      // The next word is taken as the value whatever it looks like: --dump --serve names a file
      // --serve.
      if (!hasValue) return SimRefuse(arg + " needs a value");
      const char *value = argv[++i];
      if (arg == "--baud" && !ParseBaud(value, &opts->baud)) {
        return SimRefuse(std::string("--baud needs a rate from 1 to 100000000, got '") + value +
                         "'");
      }
      // A repeated --baud, --dump or --events replaces the earlier one, while each --board adds a
      // board.
      if (arg == "--dump") opts->dump = value;
      if (arg == "--events") {
        if (*value == '\0') return SimRefuse("--events needs a file");
        opts->events = value;
      }
      if (arg == "--board") {
        // Fresh for each --board, so settings do not carry over from the one before.
        BoardConfig config;
        std::string why;
        if (!ParseBoardConfig(value, &config, &why)) return SimRefuse(why);
        // One rate for every pty, from --baud.
        if (config.baud != 0) return SimRefuse("baud= is a D2XX stand-in setting; use --baud here");
        // The library's behaviour has no pty form.
        if (const char *setting = StandInOnlySetting(config))
          return SimRefuse(std::string(setting) + " is a D2XX stand-in setting");
        opts->boards.push_back(config);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" gets past this test and starts the command.
      return SimRefuse("unknown option '" + arg + "' (see --help)");
    } else {
      break;  // the command starts here
    }
  }
  for (; i < argc; ++i) opts->command.push_back(argv[i]);
  if (opts->serve && !opts->command.empty()) return SimRefuse("--serve takes no command");
  if (!opts->serve && opts->command.empty()) return SimRefuse("no command given (see --help)");
  // Without --board there is one board with BoardConfig's defaults, so the host's loops have at
  // least one link.
  if (opts->boards.empty()) opts->boards.push_back(BoardConfig());
  return true;
}

std::string DumpPath(const std::string &base, size_t index, size_t boards) {
  if (boards == 1) return base;
  std::string suffix = "-" + std::to_string(index + 1);
  size_t slash = base.find_last_of('/');
  size_t dot = base.find_last_of('.');
  // The last dot starts an extension only inside the file name and not as its first character:
  // out.d/mem gives out.d/mem-1 and .mem gives .mem-1, while a.b.hex gives a.b-1.hex.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      dot == slash + 1) {
    return base + suffix;
  }
  return base.substr(0, dot) + suffix + base.substr(dot);
}
