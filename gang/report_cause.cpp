/*
 * Names the kind of a failure by matching the text of its error line, helped by the stage the run
 * had reached. CauseKind tries its tests in order and returns at the first hit, so their order
 * decides between kinds. CauseLine rebuilds the line as printed and CauseGroupLine masks its
 * varying part. The texts compared have to stay letter for letter as they are recorded, odd
 * spellings included, or a failure slips through to a later test.
 */
#include "gang/report_cause.h"

namespace {

bool StartsWith(const std::string &text, const char *head) { return text.rfind(head, 0) == 0; }

bool EndsWith(const std::string &text, const char *tail) {
  const std::string end = tail;
  // The length is compared first, as the subtraction would wrap around for a text shorter than the
  // tail.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The link's own failures of a call to the adapter.
bool AdapterFault(const std::string &error) {
  // Each name carries its blank, so the text after the first blank is what follows the name: "putb
  // ftStatus 4" leaves "ftStatus 4", which matches.
  for (const char *primitive : {"putb ", "putw ", "Write ", "getb ", "Read "}) {
    if (StartsWith(error, primitive) &&
        (StartsWith(error.substr(error.find(' ') + 1), "ftStatus ") ||
         EndsWith(error, "BytesWritten miss match."))) {
      return true;
    }
  }
  return false;
}

bool TimeOut(const std::string &error) {
  return error == "Time-out in getb" || error == "Time-out in Read";
}

// Texts only the selection records; after the selection they are left
// over from it, and the stage failed on a reply that was no acknowledgement.
bool SelectionText(const std::string &error) {
  return error.empty() || error == "FT_SetTimeouts failed" || error == "FT_ResetPort failed" ||
         error == "HEXFLASH_RESET failed" || error == "FT_Open failed";
}

}  // namespace

std::string CauseKind(const ReportRecord &record) {
  const std::string &error = record.error;
  const std::string &stage = record.stage;
  // Tested first, because the error here is the gang's own wording and not a line of the run.
  if (record.gangOnly) return StartsWith(error, "ended by signal") ? "killed" : "no record";
  if (error == "interrupted") return "stop";
  if (!record.hasError) return record.passed ? "none" : "incomplete run";
  if (StartsWith(error, "code miss match in address")) return "read-back mismatch";
  // Stands before the stage tests, so a failed adapter call gets the same name in every stage.
  if (AdapterFault(error)) return record.unplugged ? "unplugged" : "adapter fault";
  if (stage == "select") {
    // The same time-out means a silent board during selection but a hang-up in the later stages
    // below.
    if (TimeOut(error)) return "silent board";
    if (StartsWith(error, "Failed: There is no ID ")) return "wrong ID";
    if (error == "not existing.") return "no child";
    if (StartsWith(error, "return value ")) return "child refused";
    if (error == "Found no FT device" || error == "FT_ListDevices failed") return "no adapter";
    if (error == "FT_Open failed") return "port busy";
    if (error == "FT_ResetPort failed" || error == "FT_SetTimeouts failed" ||
        error == "HEXFLASH_RESET failed") {
      return "port set-up";
    }
  }
  if (stage == "erase" || stage == "write" || stage == "read" || stage == "run") {
    if (TimeOut(error)) return "hang-up";
    // An erase that still carries "FT_Open failed" ends here, not as "port busy".
    if (SelectionText(error)) return "wrong reply";
  }
  // Either the stage or the text alone is enough.
  if (stage == "file" || error == "unable to opne target file" || error == "Illigal file format!!" ||
      error == "unknown code" || error == "missing end of file record" ||
      StartsWith(error, "unable to write ")) {
    return "file error";
  }
  if (stage == "command_line" || error == "argument exceed" || error == "unknown mode option" ||
      error == "missing FILE" || StartsWith(error, "bad ") ||
      StartsWith(error, "unable to open log file ")) {
    return "refused settings";
  }
  return "other";
}

std::string CauseLine(const ReportRecord &record) {
  if (record.gangOnly || !record.hasError) {
    if (record.gangOnly) return record.error;
    return record.stage.empty() ? "no error line" : "no error line, in " + record.stage;
  }
  const bool spaced = record.stage == "write" || record.stage == "read";
  return (spaced ? "Error: " : "Error:") + record.error;
}

std::string CauseGroupLine(const std::string &line) {
  const std::string head = "code miss match in address ";
  // Searched for anywhere, since the line begins with the prefix CauseLine put there.
  const size_t at = line.find(head);
  if (at == std::string::npos) return line;
  // "Error:code miss match in address 1F00" becomes "Error:code miss match in address ....".
  return line.substr(0, at + head.size()) + "....";
}
