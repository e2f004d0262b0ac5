#include "driver/usage.h"

#include <cstring>
#include <string>

#include "base/diagnostics.h"

InfoRequest TakeInfoRequest(int argc, char **argv) {
  if (argc != 2) return InfoRequest::kNone;
  const char *word = argv[1];
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) return InfoRequest::kHelp;
  if (std::strcmp(word, "--version") == 0) return InfoRequest::kVersion;
  if (std::strcmp(word, "--list") == 0) return InfoRequest::kList;
  return InfoRequest::kNone;
}

const char kUsageText[] =
    "\n"
    "usage: hexflash [MODE [FILE [DEVICE_ID [CHILD_ID]]]]\n"
    "       hexflash --verify FILE [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash --read FILE [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash --start [DEVICE_ID [CHILD_ID]]\n"
    "       hexflash --help | -h | --version | --list\n"
    "\n"
    "Reads the Intel HEX file FILE, finds the board that answers to DEVICE_ID\n"
    "through an FTDI USB-serial adapter, then erases, writes, reads back and\n"
    "verifies its program memory and starts the new program.\n"
    "\n"
    "operations, each only as the first argument (with CHILD_ID the board is\n"
    "reached through DEVICE_ID, as in mode w; IDs default to 255):\n"
    "  --verify FILE  read back the slots FILE names (slot 0 and 1 as a\n"
    "                 programming run writes them) and compare; nothing is\n"
    "                 erased, written or started\n"
    "  --read FILE    read the program memory into FILE as Intel HEX; FILE is\n"
    "                 replaced only once the whole read went through\n"
    "  --start        send the run command to the board\n"
    "\n"
    "arguments            mode                  file              device  child\n"
    "  (none)             p                     ..\\blink\\Ex.hex   255     255\n"
    "  MODE               first letter of MODE  ..\\blink\\Ex.hex   255     255\n"
    "  MODE FILE          first letter of MODE  FILE              255     255\n"
    "  MODE FILE ID       first letter of MODE  FILE              ID      255\n"
    "  MODE FILE ID CHILD first letter of MODE  FILE              ID      CHILD\n"
    "\n"
    "modes (only the first letter counts, lower case only):\n"
    "  p  program the board that answers to DEVICE_ID\n"
    "  w  ask that board for its child board CHILD_ID and program the child\n"
    "The default file ..\\blink\\Ex.hex is opened as ../blink/Ex.hex outside Windows.\n"
    "\n"
    "IDs are decimal, read like C's atoi (leading blanks, an optional sign, digits\n"
    "up to the first non-digit, none gives 0), taken modulo 256: 300 is 44, -1 is\n"
    "255, abc is 0.\n"
    "\n"
    "options, each only as the single argument:\n"
    "  --help, -h  this text\n"
    "  --version   the first line alone\n"
    "  --list      the adapters a run would try, in order; nothing is opened\n"
    "\n"
    "The file is Intel HEX (records 00, 01, 02 and 04 used; 03, 05 skipped; at most\n"
    "255 characters, 123 data bytes, a record). Each data byte goes by its own byte\n"
    "address F (the base set by 02 as value x 16, by 04 as value x 65536) to slot\n"
    "F/2; in an odd slot only the byte with F%4 = 2 is kept. Data from 0x20000 to\n"
    "0xFFFFFF is beyond the loader and not written, data from 0x1000000 on is not\n"
    "program memory; wrong checksums are accepted. Standard error tells each loss\n"
    "(unreachable data, bytes given twice, wrong checksums) and why a file was\n"
    "refused. A pipe is read up to its end record.\n"
    "\n"
    "environment (an empty value counts as unset, except in HEXFLASH_PORTS):\n"
    "  HEXFLASH_LINK=d2xx|serial  the adapter backend (default serial; Windows\n"
    "                             always d2xx)\n"
    "  HEXFLASH_PORTS=TTY:TTY...  serial: exactly these ports, in this order (empty:\n"
    "                             none; unset: every FTDI adapter, vendor ID 0403)\n"
    "  HEXFLASH_PORT=TTY          serial: this one port, the path as typed; takes\n"
    "                             precedence over HEXFLASH_PORTS\n"
    "  HEXFLASH_SERIAL=SN         only the adapters with USB serial number SN\n"
    "  HEXFLASH_BAUD=RATE         the line rate (default 9600)\n"
    "  HEXFLASH_LOW_LATENCY=0     do not ask the adapter for a short latency timer\n"
    "                             (nor, on d2xx, for the ack as event character)\n"
    "  HEXFLASH_D2XX_LIBRARY=PATH d2xx: the library to load in place of\n"
    "                             ftd2xx.dll or libftd2xx.so\n"
    "  HEXFLASH_LOG=FILE          append one JSON line per run to FILE\n"
    "  HEXFLASH_RESET=SEQ         before the greeting, drive the adapter's lines:\n"
    "                             dtr -dtr rts -rts brk -brk, pairs (dtr+rts) and\n"
    "                             waits in ms, comma-separated (dtr,10,-dtr)\n"
    "  HEXFLASH_RESET_AFTER=SEQ   the same when the operation ends\n"
  "  HEXFLASH_READ_SLOTS=N      --read: the first N slots (1 to 65536, rounded\n"
    "                             up to rows of 128; default all 65536)\n"
    "  HEXFLASH_STRICT=1          refuse a file with a wrong or missing checksum,\n"
    "                             unreachable data or bytes given twice (0: off)\n"
    "\n"
    "Ctrl-C, SIGTERM or SIGHUP once the file is read: the command under way is\n"
    "finished, then the run ends with Error:interrupted; a second signal ends it\n"
    "at once. A closed standard output (| head) stops the run the same way.\n"
    "\n"
    "exit status: 1 when the program was written, read back and verified (for\n"
    "--verify: the board holds FILE; --read: FILE is written; --start: the run\n"
    "command went out); 0 after anything else, this text and --list included\n"
    "(the reverse of the usual convention). Every line of a run goes to standard\n"
    "output; diagnostics that explain a failure, and warnings, go to standard\n"
    "error, starting \"hexflash: \"; each error line, what it means and what to\n"
    "check: WHEN SOMETHING GOES WRONG in hexflash(1).\n"
    "\n"
    "See hexflash(1), or hexflash.txt beside hexflash.exe on Windows.\n";

void HintDefaultFile(int argc, const char *shownPath) {
  Diagnose(std::string(argc <= 1 ? "no arguments" : "no file named after the mode") +
           ", so the default file " + shownPath +
           " was tried (usage: hexflash MODE FILE [DEVICE_ID [CHILD_ID]], e.g. hexflash p "
           "blink.hex; hexflash --help shows more)");
}
