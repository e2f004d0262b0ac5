/*
 * Recognises a command line that only asks for information, and holds the help text and the hint
 * for a default file that could not be opened. TakeInfoRequest only classifies and prints nothing,
 * so acting on the answer is left to its caller. The help text repeats by hand the flags,
 * variables and defaults of kSettingRows, so a change to that table needs the same change here.
 */
#include "driver/usage.h"

#include <cstring>
#include <string>

#include "base/diagnostics.h"

InfoRequest TakeInfoRequest(int argc, char **argv) {
  // The count includes the program name, so 2 means one argument, and argv[1] is read only after
  // this test. With --strict --list the answer is kNone, although --list is there.
  if (argc != 2) return InfoRequest::kNone;
  const char *word = argv[1];
  // Whole words in exact case: --Help or --help=x is not a request.
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) return InfoRequest::kHelp;
  if (std::strcmp(word, "--version") == 0) return InfoRequest::kVersion;
  if (std::strcmp(word, "--list") == 0) return InfoRequest::kList;
  // A lone word such as p also ends here; kNone means no request, not an error.
  return InfoRequest::kNone;
}

// The header's extern declaration gives this array external linkage; a const at this level would
// otherwise be local to its source file. The pieces join into one string, so each line needs its
// own \n, and a backslash to be shown is written twice.
const char kUsageText[] =
    "\n"
    "usage: hexflash [FLAGS] [MODE [FILE [DEVICE_ID [CHILD_ID]]]]\n"
    "       hexflash [FLAGS] --verify FILE [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash [FLAGS] --read FILE [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash [FLAGS] --start [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash [FLAGS] --check FILE | --list | --help | -h | --version\n"
    "\n"
    "Reads the Intel HEX file FILE, finds the board that answers to DEVICE_ID\n"
    "through an FTDI USB-serial adapter, then erases, writes, reads back and\n"
    "verifies its program memory and starts the new program.\n"
    "  p              program the board DEVICE_ID (only the first letter counts)\n"
    "  w              program its child board CHILD_ID, reached through it\n"
    "  --verify FILE  compare the board with FILE; nothing is erased or written\n"
    "  --read FILE    read the program memory into FILE as Intel HEX\n"
    "  --start        send the run command to the board\n"
    "  --check FILE   read FILE as a run would: slots, losses, SHA-256; no board\n"
    "  --list         the adapters a run would try, in order; nothing is opened\n"
    "IDs are decimal (as atoi reads them, modulo 256), 255 when not given. With no\n"
    "arguments: mode p with the file ..\\blink\\Ex.hex (../blink/Ex.hex off Windows).\n"
    "\n"
    "flags, only before the mode or operation (-- ends them), each as its variable:\n"
    "  -P, --port PATH        HEXFLASH_PORT    this serial port, the path as typed\n"
    "  -b, --baud RATE        HEXFLASH_BAUD    the line rate (default 9600)\n"
    "      --serial SN        HEXFLASH_SERIAL  only adapters with serial number SN\n"
    "      --link serial|d2xx HEXFLASH_LINK    the adapter backend\n"
    "      --log FILE         HEXFLASH_LOG     append one JSON line per run to FILE\n"
    "      --strict           HEXFLASH_STRICT=1  refuse a file with any loss\n"
    "      --status=posix     HEXFLASH_STATUS  exit 0 done, 1 failed, 2 usage error\n"
    "      --reset SEQ        HEXFLASH_RESET   line steps first, e.g. dtr,10,-dtr\n"
    "      --reset-after SEQ  HEXFLASH_RESET_AFTER  the same when the run ends\n"
    "      --number ADDR:VALUE HEXFLASH_NUMBER VALUE into the word at 4-aligned ADDR\n"
    "  -q, --quiet            standard output: only the failure or the last line\n"
    "  -v, --verbose          each adapter call and its answer on standard error\n"
    "more variables: HEXFLASH_PORTS, HEXFLASH_LOW_LATENCY, HEXFLASH_D2XX_LIBRARY,\n"
    "HEXFLASH_READ_SLOTS.\n"
    "\n"
    "exit status: 1 when the operation completed (the program written, verified\n"
    "and started), 0 after anything else, this text included: the reverse of the\n"
    "usual convention unless --status=posix. Diagnostics and warnings go to\n"
    "standard error, starting \"hexflash: \"; Ctrl-C ends a run after the command\n"
    "under way. Every flag, variable and error line: hexflash(1), or hexflash.txt\n"
    "beside hexflash.exe on Windows.\n";

// Does not check that the file was left out or failed to open; the caller must know both. The
// count only picks the opening words: hexflash alone gives "no arguments", hexflash p gives "no
// file named after the mode".
void HintDefaultFile(int argc, const char *shownPath) {
  // The std::string around the choice is needed, since + cannot join two plain literals.
  Diagnose(std::string(argc <= 1 ? "no arguments" : "no file named after the mode") +
           ", so the default file " + shownPath +
           " was tried (usage: hexflash MODE FILE [DEVICE_ID [CHILD_ID]], e.g. hexflash p "
           "blink.hex; hexflash --help shows more)");
}
