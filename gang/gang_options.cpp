/*
 * Turns the command line into a GangOptions and checks it before any slot is started.
 * ParseGangOptions reads options up to the first word that is not one, keeps the rest as toolArgs,
 * and then applies the rules that need the whole line, such as which options go together. The
 * static helpers each check one kind of value and leave a one-line reason on failure. SlotToolArgs
 * later derives each slot's own arguments from the checked toolArgs.
 */
#include "gang/gang_options.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gang/database_uri.h"
#include "image/program_number.h"

const char kGangShortUsage[] =
    "usage: hexflash-gang [OPTIONS] MODE FILE [ID [CHILD]]; see hexflash-gang --help\n";

// The limits in this text are written out by hand: 4096 is tested in ParseJobs and 255 in
// CheckIds, so a change there has to be made here too.
const char kGangUsage[] =
    "usage: hexflash-gang [--port PATH]... [--log FILE|URI]... [--jobs N]\n"
    "                     [--out DIR] [--numbers ADDR:FILE|ADDR:URI\n"
    "                     [--sequence NAME]] [--repeat]\n"
    "                     MODE FILE [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash-gang [OPTIONS] --verify FILE [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash-gang [OPTIONS] --read [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash-gang [OPTIONS] --start [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash-gang --sync URI\n"
    "Programs many boards at once: one hexflash per slot, with HEXFLASH_PORT set\n"
    "to the slot's port.\n"
    "--verify, --read and --start go to each slot's hexflash the same way;\n"
    "--read writes each slot's board to DIR/slot-K.hex in the --out folder.\n"
    "Slots: the --port paths in order; else HEXFLASH_PORT (one port); else\n"
    "HEXFLASH_PORTS (':'-separated, empty entries skipped); else every FTDI\n"
    "adapter hexflash would find. Each slot runs HEXFLASH_TOOL, else the hexflash\n"
    "beside this program.\n"
    "  --port PATH  one slot on PATH (repeat for more; COM3 on Windows); on the d2xx\n"
    "               link (Windows without COM ports, HEXFLASH_LINK=d2xx) PATH is the\n"
    "               adapter's serial number, handed on as HEXFLASH_SERIAL; without\n"
    "               --port, the serial numbers of the adapters hexflash would find\n"
    "               (an adapter without one gets no slot, named on standard error)\n"
    "  --log FILE   every slot's run record is appended to FILE (default: an\n"
    "               inherited HEXFLASH_LOG)\n"
    "  --log URI    every record also goes to the table hexflash_runs of the\n"
    "               PostgreSQL database at URI (postgresql://...), through a queue\n"
    "               in ~/.local/state/hexflash when the database cannot be reached\n"
    "  --jobs N     at most N slots at a time, N from 1 to 4096 (default: all at\n"
    "               once, as many as free file descriptors allow)\n"
    "  --out DIR    each slot's whole output goes to DIR/slot-K.out and its run\n"
    "               record to DIR/slot-K.json; DIR is made, or must be an empty\n"
    "               folder of yours (default: gang-YYYYMMDD-HHMMSS, made here)\n"
    "  --numbers ADDR:FILE  each board gets the next number from FILE (decimal)\n"
    "               written into its word at byte address ADDR (HEXFLASH_NUMBER);\n"
    "               taken under a lock on FILE, the next free one written back; a\n"
    "               failed board's number is never handed out again\n"
    "  --numbers ADDR:URI  the numbers from the sequence hexflash_number (made\n"
    "               when missing) of the PostgreSQL database at URI\n"
    "  --sequence NAME  another sequence for --numbers ADDR:URI\n"
    "  --sync URI   sends the records queued for URI; status 0 once none is left\n"
    "  --repeat     tray after tray on the same ports: after each, the totals and\n"
    "               Enter for the next tray or q to stop (standard input a terminal)\n"
    "DEVICE_ID and CHILD_ID are decimal, 0 to 255.\n"
    "A slot passes only when its hexflash exits with 1 and its run record shows\n"
    "the whole sequence. FILE is read once and copied into DIR/input.hex; every\n"
    "slot gets the copy. Two slots on one board (the\n"
    "same port by another name, or the same serial number) are refused.\n"
    "Exit status: 0 when every slot passed, 1 when any failed or the run was\n"
    "interrupted, 2 for a usage error, when no slot could be started, or when a\n"
    "URI's database does not answer before the first tray. SIGINT, SIGTERM or\n"
    "SIGHUP stops every slot (each finishes its command and releases its port)\n"
    "and prints the table; a second one ends every slot at once (a third kills).\n"
    "A gang that dies takes its slots with it.\n"
    "This is the usual convention, unlike hexflash itself, which exits with 1\n"
    "for success.\n";

namespace {

// *jobs is left alone on failure.
bool ParseJobs(const char *text, int *jobs) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // end == text means no digits were found, and *end catches trailing text such as "8x". A value
  // too large for long comes back from strtol as its limit, which the upper bound refuses.
  if (end == text || *end != '\0' || value < 1 || value > 4096) return false;
  *jobs = static_cast<int>(value);
  return true;
}

// The IDs from args[first] on: decimal 0 to 255 (hexflash would take any
// word as a number, FILE as 0), handed on without leading zeros.
bool CheckIds(std::vector<std::string> *args, size_t first, std::string *error) {
  // The callers have already capped the word count, so at most two IDs are seen here and the
  // second is the CHILD_ID.
  for (size_t k = first; k < args->size(); ++k) {
    std::string &word = (*args)[k];
    const char *what = k == first ? "DEVICE_ID" : "CHILD_ID";
    // The length is limited before atoi, which has no defined result for a number that does not
    // fit. It counts leading zeros: "007" passes and becomes "7", while "0255" is refused for its
    // four characters.
    const bool digits = !word.empty() && word.size() <= 3 &&
                        word.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::atoi(word.c_str()) > 255) {
      *error = std::string(what) + " must be a decimal number from 0 to 255, not " + word;
      return false;
    }
    word = std::to_string(std::atoi(word.c_str()));
  }
  return true;
}

// --verify FILE [ID [CHILD]], --read [ID [CHILD]] (each slot's file is
// named by the gang), --start [ID [CHILD]].
bool CheckOperation(std::vector<std::string> *args, std::string *error) {
  // Words before the IDs: the operation itself, and for --verify its FILE. "--verify a.hex 1 2"
  // has 4 words, the most allowed (2 + 2); "--read 1 2" has 3 (1 + 2).
  const size_t fixed = (*args)[0] == "--verify" ? 2 : 1;
  // Only --verify can fail this, as the caller has made sure that args[0] exists.
  if (args->size() < fixed) {
    *error = "--verify needs a FILE";
    return false;
  }
  if (args->size() > fixed + 2) {
    *error = "too many arguments";
    return false;
  }
  return CheckIds(args, fixed, error);
}

// The value as an error may show it: a URI in it without its password.
std::string Shown(const std::string &value) {
  size_t at = value.find("postgres");
  while (at != std::string::npos && !IsDatabaseUri(value.substr(at))) {
    at = value.find("postgres", at + 1);
  }
  return at == std::string::npos ? value : value.substr(0, at) + WithoutPassword(value.substr(at));
}

// ADDR:FILE (or ADDR:URI), ADDR as HEXFLASH_NUMBER takes it.
bool ParseNumbers(const std::string &value, GangOptions *options, std::string *error) {
  // Split at the first colon only: those inside a URI or a file name stay in the second part.
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon + 1 >= value.size()) {
    *error = "--numbers needs ADDR:FILE or ADDR:URI, not " + Shown(value);
    return false;
  }
  ProgramNumber number;
  std::string why;
  // Only the address is wanted here. The added ":0" completes the ADDR:NUMBER form the parser
  // reads, so the address meets the same rules as in HEXFLASH_NUMBER.
  if (!ParseProgramNumber(value.substr(0, colon) + ":0", &number, &why)) {
    *error = "--numbers " + Shown(value) + ": " + why;
    return false;
  }
  options->numbered = true;
  options->numberAddress = number.address;
  options->numbersFile = value.substr(colon + 1);
  // Cleared first, so the swap below leaves numbersFile empty for a URI. Exactly one of the two is
  // set afterwards, also when --numbers is given twice and the last one wins.
  options->numbersDatabase.clear();
  if (IsDatabaseUri(options->numbersFile)) options->numbersDatabase.swap(options->numbersFile);
  return true;
}

}  // namespace

// Used twice while parsing: such a word ends the gang's options, and later it selects
// CheckOperation over the MODE and FILE checks.
bool IsOperationWord(const std::string &word) {
  return word == "--verify" || word == "--read" || word == "--start";
}

// Options count only before the first other word. In "p a.hex --jobs 2" all four words become
// toolArgs, and "--jobs" is then refused as a DEVICE_ID.
bool ParseGangOptions(int argc, char **argv, GangOptions *options, std::string *error) {
  int k = 1;
  for (; k < argc; ++k) {
    const std::string word = argv[k];
    // Everything after "--" goes to toolArgs, even a word that starts with '-'.
    if (word == "--") {
      ++k;
      break;
    }
    // Returns at once with the rest of the line unread and the later checks skipped, so the caller
    // has to look at help before using any other field. A mistake earlier on the line is still
    // reported first.
    if (word == "--help" || word == "-h") {
      options->help = true;
      return true;
    }
    if (word == "--repeat") {
      options->repeat = true;
      continue;
    }
    const bool takesValue = word == "--port" || word == "--log" || word == "--jobs" ||
                            word == "--out" || word == "--numbers" || word == "--sequence" ||
                            word == "--sync";
    // hexflash's own operation words start its arguments.
    if (IsOperationWord(word)) break;
    if (!takesValue) {
      // A lone "-" is not taken for an option; it starts the arguments.
      if (word.size() > 1 && word[0] == '-') {
        *error = "unknown option " + word;
        return false;
      }
      break;
    }
    if (k + 1 >= argc) {
      *error = word + " needs a value";
      return false;
    }
    // The next word is the value whatever it looks like: "--out --repeat" names a folder
    // "--repeat". A repeated option replaces its earlier value, except that each --port adds a
    // slot, and --log keeps a file and a URI side by side.
    const char *value = argv[++k];
    if (word == "--port") {
      if (*value == '\0') {
        *error = "--port needs a path";
        return false;
      }
      options->ports.push_back(value);
    } else if (word == "--log") {
      (IsDatabaseUri(value) ? options->logDatabase : options->log) = value;
    } else if (word == "--sequence") {
      if (!IsSequenceName(value)) {
        *error = std::string("--sequence needs a name of lower-case letters, digits and _ "
                             "(SCHEMA.NAME for another schema), not ") + value;
        return false;
      }
      options->sequence = value;
    } else if (word == "--sync") {
      if (!IsDatabaseUri(value)) {
        *error = std::string("--sync needs a database URI (postgresql://...), not ") + value;
        return false;
      }
      options->sync = value;
    } else if (word == "--out") {
      options->out = value;
    } else if (word == "--numbers") {
      // --jobs is the one value option left for the last branch, so a new word in takesValue needs
      // its own branch before it.
      if (!ParseNumbers(value, options, error)) return false;
    } else if (!ParseJobs(value, &options->jobs)) {
      *error = std::string("--jobs needs a whole number from 1, not ") + value;
      return false;
    }
  }
  for (; k < argc; ++k) options->toolArgs.push_back(argv[k]);
  // Comes before the MODE and FILE checks, since sending a queue needs neither.
  if (!options->sync.empty()) {
    if (!options->toolArgs.empty()) {
      *error = "--sync URI takes nothing else, not " + options->toolArgs[0];
      return false;
    }
    return true;
  }
  // Checked after the loop, so --sequence may stand before or after its --numbers.
  if (!options->sequence.empty() && options->numbersDatabase.empty()) {
    *error = "--sequence goes with --numbers ADDR:URI";
    return false;
  }
  if (!options->toolArgs.empty() && IsOperationWord(options->toolArgs[0])) {
    // The operations program nothing, so there is no image to write a number into.
    if (options->numbered) {
      *error = "--numbers goes with a programming run (MODE FILE), not " + options->toolArgs[0];
      return false;
    }
    return CheckOperation(&options->toolArgs, error);
  }
  if (options->toolArgs.size() < 2) {
    *error = options->toolArgs.empty() ? "MODE and FILE are needed" : "FILE is needed after MODE";
    return false;
  }
  // MODE, FILE, DEVICE_ID and CHILD_ID make four.
  if (options->toolArgs.size() > 4) {
    *error = "too many arguments";
    return false;
  }
  // hexflash takes the first letter, lower case only.
  const char mode = options->toolArgs[0][0];
  // An empty MODE gives '\0' as its first character and is refused here as well.
  if (mode != 'p' && mode != 'w') {
    *error = "MODE must start with p or w, not " + options->toolArgs[0];
    return false;
  }
  // The IDs start at index 2, behind MODE and FILE; with none given the check passes.
  return CheckIds(&options->toolArgs, 2, error);
}

// Works on a copy, so each slot starts from the same toolArgs.
std::vector<std::string> SlotToolArgs(const std::vector<std::string> &toolArgs,
                                      const std::string &outDir, int slot) {
  std::vector<std::string> args = toolArgs;
  if (!args.empty() && args[0] == "--read") {
    // The file goes between the operation and the IDs: for slot 2 and folder "out", "--read 5"
    // becomes "--read out/slot-2.hex 5". Other operations and programming runs keep their
    // arguments unchanged.
    args.insert(args.begin() + 1, outDir + "/slot-" + std::to_string(slot) + ".hex");
  }
  return args;
}
