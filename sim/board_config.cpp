// Board settings as given on the command line: "id=3,child=7,nak=2".
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "image/hex_reader.h"
#include "link/adapters/failure_words.h"
#include "sim/board.h"

namespace {

// Decimal or 0x-hex, the whole text, within [low, high].
bool ParseNumber(const std::string &text, unsigned long low, unsigned long high,
                 unsigned long *value) {
  if (text.empty()) return false;
  int base = 10;
  std::string digits = text;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  for (char c : digits) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                         : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  if (digits.size() > 10) return false;  // far out of every range below
  unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
  if (v < low || v > high) return false;
  *value = static_cast<unsigned long>(v);
  return true;
}

bool Fail(std::string *why, const std::string &item, const char *reason) {
  if (why != nullptr) *why = "bad board setting '" + item + "': " + reason;
  return false;
}

bool ParseItem(const std::string &item, BoardConfig *config, std::string *why) {
  if (item == "silent") {
    config->silent = true;
    return true;
  }
  if (item == "busy") {
    config->busy = true;
    return true;
  }
  if (item == "app") {
    config->startsInApp = true;
    return true;
  }
  if (item == "midrow") {
    config->midRow = true;
    return true;
  }
  if (item == "noserial") {
    config->noSerial = true;
    return true;
  }
  size_t eq = item.find('=');
  if (eq == std::string::npos) return Fail(why, item, "unknown setting");
  std::string key = item.substr(0, eq);
  std::string value = item.substr(eq + 1);
  unsigned long n = 0;

  // IDs decimal only, as hexflash reads them: id=0x10 would be board 16
  // here and board 0 to the tool.
  const bool id = key == "id" || key == "child";
  if (id && value.find_first_not_of("0123456789") != std::string::npos) {
    return Fail(why, item, "needs a decimal ID from 0 to 255, as hexflash reads IDs");
  }
  if (id || key == "reply") {
    if (!ParseNumber(value, 0, 255, &n)) return Fail(why, item, "needs a number from 0 to 255");
    if (key == "id") config->id = static_cast<uint8_t>(n);
    if (key == "child") config->child = static_cast<int>(n);
    if (key == "reply") config->reply = static_cast<int>(n);
    return true;
  }
  if (key == "nak" || key == "quiet" || key == "hangup") {
    if (!ParseNumber(value, 1, 0xFFFFFFFFul, &n)) {
      return Fail(why, item, "needs a command number from 1");
    }
    uint32_t k = static_cast<uint32_t>(n);
    if (key == "nak") config->nak = k;
    if (key == "quiet") config->quiet = k;
    if (key == "hangup") config->hangup = k;
    return true;
  }
  if (key == "latency") {
    if (!ParseNumber(value, 0, 255, &n)) return Fail(why, item, "needs milliseconds from 0 to 255");
    config->latencyMs = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "baud") {
    if (!ParseNumber(value, 1, 100000000, &n)) return Fail(why, item, "needs a rate from 1 to 100000000");
    config->baud = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "serial") {
    // The separators of the settings cannot be part of it; FTDI's own are 8 characters.
    if (value.empty() || value.size() > 15 || value.find_first_of(";: ") != std::string::npos)
      return Fail(why, item, "needs 1 to 15 characters, none of ';', ':' or blank");
    config->serial = value;
    return true;
  }
  if (key == "reset" && value == "unsupported") {
    config->resetUnsupported = true;
    return true;
  }
  if (key == "reset" || key == "boot") {
    unsigned line = 0;
    if (value == "dtr") line = kBoardDtr;
    if (value == "rts") line = kBoardRts;
    if (value == "brk") line = kBoardBreak;
    if (line == 0) {
      return Fail(why, item, key == "reset" ? "needs a line (dtr, rts or brk) or 'unsupported'"
                                           : "needs a line: dtr, rts or brk");
    }
    (key == "reset" ? config->resetLine : config->bootLine) = line;
    return true;
  }
  if (key == "window") {
    if (!ParseNumber(value, 1, 3600000, &n)) return Fail(why, item, "needs milliseconds from 1 to 3600000");
    config->windowMs = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "stale") {
    if (!ParseNumber(value, 1, 1000000, &n)) return Fail(why, item, "needs a byte count from 1 to 1000000");
    config->stale = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "uart") {
    if (!ParseNumber(value, 1, 100000000, &n)) return Fail(why, item, "needs a rate from 1 to 100000000");
    config->uart = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "list") {
    // A status by the vendor's name, or its number.
    for (FT_STATUS s = 1; s < 64; ++s) {
      if (value == FtStatusName(s)) n = s;
    }
    if (n == 0 && !ParseNumber(value, 1, 0xFFFFFFFFul, &n))
      return Fail(why, item, "needs a status such as FT_OTHER_ERROR, or its number from 1");
    config->listStatus = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "load" || key == "raw") {
    // Read now, so a bad file is a bad setting rather than a board that
    // silently starts erased.
    auto memory = std::make_shared<ProgramImage>();
    FillErased(memory.get());
    // A fifo or a device would be waited on (or read for ever) before the
    // board exists: only a regular file is a board's memory.
    std::error_code error;
    if (!value.empty() && std::filesystem::exists(value, error) &&
        !std::filesystem::is_regular_file(value, error)) {
      return Fail(why, item, "needs a regular file, not a fifo, a device or a folder");
    }
    std::FILE *file = value.empty() ? nullptr : std::fopen(value.c_str(), "r");
    if (file == nullptr) return Fail(why, item, "cannot open the file");
    const HexReadResult read = ReadHexFile(memory.get(), file);
    std::fclose(file);
    if (!read.Accepted()) return Fail(why, item, "not a HEX file the reader takes");
    // load: the board as a programming run with the file leaves it, so
    // --verify FILE passes against it; raw: the file's slots alone. A file
    // without program data programs nothing, the reset word included.
    if (key == "load" && read.count > 0) SetResetWord(memory.get());
    config->load = memory;
    return true;
  }
  if (key == "corrupt") {
    size_t colon = value.find(':');
    unsigned long slot = 0;
    unsigned long word = 0;
    if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 0, 65535, &slot) ||
        !ParseNumber(value.substr(colon + 1), 0, 65535, &word)) {
      return Fail(why, item, "needs SLOT:VALUE, each from 0 to 65535");
    }
    config->corrupt[static_cast<uint32_t>(slot)] = static_cast<uint16_t>(word);
    return true;
  }
  return Fail(why, item, "unknown setting");
}

// What a setting sets: its key, with load and raw one (the memory at start)
// and corrupt one per slot.
std::string SettingOf(const std::string &item) {
  const std::string key = item.substr(0, item.find('='));
  if (key == "raw") return "load";
  // A blank serial number and a given one are one setting.
  if (key == "noserial") return "serial";
  if (key == "corrupt") return item.substr(0, item.find(':'));
  // The library's missing port reset and the board's reset line are two
  // settings that share a name.
  if (item == "reset=unsupported") return item;
  return key;
}

}  // namespace

bool ParseBoardConfig(const std::string &text, BoardConfig *out, std::string *why) {
  BoardConfig config;
  // A setting given twice would silently keep the last: refused instead.
  std::set<std::string> given;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    if (!item.empty() && !given.insert(SettingOf(item)).second) {
      return Fail(why, item, "given twice for one board");
    }
    if (!item.empty() && !ParseItem(item, &config, why)) return false;
    start = comma + 1;
  }
  *out = config;
  return true;
}

const char *StandInOnlySetting(const BoardConfig &config) {
  if (config.baud != 0) return "baud=";
  if (config.resetUnsupported || config.resetLine != 0) return "reset=";
  if (config.bootLine != 0) return "boot=";
  if (config.windowMs != 0) return "window=";
  if (config.startsInApp) return "app";
  if (config.stale != 0) return "stale=";
  if (config.busy) return "busy";
  if (config.noSerial) return "noserial";
  if (config.listStatus != 0) return "list=";
  if (config.uart != 0) return "uart=";
  return nullptr;
}
