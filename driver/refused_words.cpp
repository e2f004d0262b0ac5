/*
 * Turns a refused command line into one diagnostic: an unknown mode is explained by what its word
 * looks like, the other refusals by the usage line of the form asked for. WarnOddIds works apart
 * from this, on settings already parsed, and only warns.
 */
#include "driver/refused_words.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/diagnostics.h"
#include "base/file_io.h"

namespace {

const char kHelpHint[] = "(hexflash --help lists them)";

// The usage line of the form the first word asked for.
std::string UsageLine(int argc, char **argv) {
  const struct {
    const char *word;
    const char *form;
  } kForms[] = {
      {"--verify", "--verify FILE [DEVICE_ID [CHILD_ID]]"},
      {"--read", "--read FILE [DEVICE_ID [CHILD_ID]]"},
      {"--start", "--start [DEVICE_ID [CHILD_ID]]"},
      {"--check", "--check FILE"},
  };
  const char *form = "MODE FILE [DEVICE_ID [CHILD_ID]]";
  for (const auto &f : kForms) {
    // argc is tested first, as argv[1] may be missing; with no match the MODE form stays.
    if (argc >= 2 && std::strcmp(argv[1], f.word) == 0) form = f.form;
  }
  return std::string("usage: hexflash [FLAGS] ") + form + " " + kHelpHint;
}

bool NamesAFile(const char *path) {
  std::FILE *file = OpenForReading(path);
  if (file == nullptr) return false;
  // Opening is not proof enough: a directory may open on some systems, and a device or fifo does
  // too.
  const bool regular = IsRegularFile(fileno(file));
  std::fclose(file);
  return regular;
}

bool IsOneOf(const char *word, std::initializer_list<const char *> words) {
  for (const char *w : words) {
    if (std::strcmp(word, w) == 0) return true;
  }
  return false;
}

void ExplainUnknownMode(const char *word) {
  const std::string w = word;
  // Tested before the '-' branch, which would otherwise call these known words unknown options.
  if (IsOneOf(word, {"--help", "-h", "--version", "--list"})) {
    Diagnose(w + " stands alone: hexflash [FLAGS] " + w);
  } else if (word[0] == '-') {
    Diagnose("unknown option " + w + " " + kHelpHint);
  } else if (NamesAFile(word)) {
    Diagnose(w + " looks like a file; the mode comes first: hexflash p " + w);
  } else {
    Diagnose("unknown mode '" + w + "': the mode is p (program) or w (program the child), lower " +
             "case " + kHelpHint);
  }
}

}  // namespace

void ExplainRefusal(ArgsResult result, int argc, char **argv) {
  switch (result) {
    case ArgsResult::kUnknownMode:
      ExplainUnknownMode(argv[1]);
      return;
    case ArgsResult::kArgumentExceed:
    case ArgsResult::kMissingFile:
      Diagnose(UsageLine(argc, argv));
      return;
    case ArgsResult::kOk:
      return;
  }
}

void WarnOddIds(const RunSettings &settings) {
  for (const char *text : {settings.deviceIdText, settings.childIdText}) {
    if (text == nullptr || IdIsPlain(text)) continue;
    // Digits alone (a sign allowed) are decimal already, only out of range.
    const char *digits = text + (text[0] == '-' || text[0] == '+');
    // "300" is all digits, so it gets the range hint; "0x10" has a run of 1 digit in 4 characters
    // and gets the decimal hint, as does a lone sign or an empty text.
    const bool decimal = digits[0] != '\0' && std::strspn(digits, "0123456789") == std::strlen(digits);
    Diagnose(std::string("ID '") + text + "' is read as " + std::to_string(ParseId(text)) +
             (decimal ? " (IDs are 0 to 255)" : " (IDs are decimal)"));
  }
}
