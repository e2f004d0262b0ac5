#include "gang/gang_record.h"

// No exceptions here either: a would-be throw inside the JSON library aborts.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/file_io.h"
#include "gang/run_stages.h"

namespace {

using Json = nlohmann::json;

std::string Text(const Json &value) { return value.is_string() ? value.get<std::string>() : ""; }

bool StartsWith(const std::string &text, const std::string &head) {
  return text.compare(0, head.size(), head) == 0;
}

std::string WithoutLeadingBlanks(const std::string &text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// From a run's output: its first error line, and its last "hexflash: "
// line.
void ReadOutput(const std::string &output, std::string *errorLine, std::string *diagnostic) {
  for (const std::string &line : Lines(output)) {
    if (StartsWith(line, "hexflash: ")) {
      *diagnostic = line.substr(10);
      continue;
    }
    const size_t error = line.find("Error:");
    if (errorLine->empty() && error != std::string::npos) *errorLine = line.substr(error);
  }
}

}  // namespace

SlotRecord ParseSlotRecord(const std::string &text) {
  SlotRecord record;
  // Only whole lines: a record is written in one piece or not at all.
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return record;
  record.lines = text.substr(0, end + 1);
  const size_t before = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const size_t from = before == std::string::npos ? 0 : before + 1;
  record.last = text.substr(from, end - from);
  const Json line = Json::parse(record.last, nullptr, false);
  if (line.is_discarded() || !line.is_object()) return record;
  record.found = true;
  record.stage = Text(line.value("failed_stage", Json()));
  const Json error = line.value("error", Json());
  record.hasError = error.is_string();
  record.error = Text(error);
  const Json detail = line.value("detail", Json());
  record.hasDetail = detail.is_array();
  if (record.hasDetail) {
    for (const Json &item : detail) record.detail.push_back(Text(item));
  }
  const Json stages = line.value("stages", Json());
  bool whole = stages.is_object();
  for (const char *stage : WholeSequence(Text(line.value("operation", Json())))) {
    whole = whole && stages.contains(stage);
  }
  const Json status = line.value("status", Json());
  record.programmed = whole && status.is_number_integer() && status.get<int>() == 1 &&
                      !record.hasError && line.value("failed_stage", Json()).is_null();
  return record;
}

SlotRecord ReadSlotRecord(const std::string &path) {
  std::string text;
  if (std::FILE *file = OpenForReading(path.c_str())) {
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
    std::fclose(file);
  }
  return ParseSlotRecord(text);
}

std::string PrintedErrorLine(const std::string &error, const std::string &output) {
  const std::string wanted = WithoutLeadingBlanks(error);
  for (const std::string &line : Lines(output)) {
    // The rest of the line must be the text: a path holding "Error:" earlier
    // in a line does not count.
    const size_t head = line.rfind("Error:");
    if (head != std::string::npos && WithoutLeadingBlanks(line.substr(head + 6)) == wanted) {
      return line.substr(head);
    }
  }
  return "Error:" + error;
}

bool JudgeSlot(const SlotRecord &record, const SlotEnd &end, std::string *failure) {
  std::string errorLine;
  std::string lastDiagnostic;
  ReadOutput(end.output, &errorLine, &lastDiagnostic);
  const bool exitedOne = end.exited && end.status == 1;
  if (record.found) {
    if (exitedOne && record.programmed) return true;
  } else if (exitedOne && errorLine.empty()) {
    // No record (a stand-in tool): the output must show every stage.
    const char *const sequence[] = {"file", "select", "erase", "write", "read", "verify", "run"};
    size_t next = 0;
    for (const std::string &stage : end.entered) {
      if (next < 7 && stage == sequence[next]) ++next;
    }
    if (next == 7) return true;
  }
  if (end.stopped) {
    *failure = "interrupted";
    return false;
  }
  // The cause, in the run's own words: the first line of its record's
  // detail, else the last diagnostic it printed.
  const std::string cause =
      record.found && !record.detail.empty() ? record.detail.front() : lastDiagnostic;
  std::string line;
  if (record.found && record.hasError) {
    line = PrintedErrorLine(record.error, end.output);
  } else if (!record.found && !errorLine.empty()) {
    line = errorLine;
  }
  if (line.empty()) {
    // Where it stopped, when the record (else its output) knows and no error
    // line says it.
    std::string stage = record.stage;
    if (stage.empty() && !record.found && !end.entered.empty()) stage = end.entered.back();
    const std::string where = stage.empty() ? "" : " in " + stage;
    if (!end.exited) {
      *failure = end.how + where;
    } else if (end.status != 1) {
      *failure = "exit status " + std::to_string(end.status) + where;
    } else {
      *failure = record.found ? "exit status 1, but its run record shows no whole run"
                              : "exit status 1, but no run record and no whole run in its output";
    }
  } else {
    *failure = line;
  }
  // Said once when the error line already is the cause.
  const std::string said = line.empty() ? "" : WithoutLeadingBlanks(line.substr(6));
  if (!cause.empty() && cause != said) {
    *failure += " [" + cause + "]";
  }
  return false;
}

std::string JoinedRecord(const SlotRecord &record, const RecordJoin &join) {
  using Ordered = nlohmann::ordered_json;
  Ordered line;
  if (record.found) line = Ordered::parse(record.last, nullptr, false);
  if (!line.is_object()) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char time[32] = "";
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    line = Ordered::object();
    line["time"] = time;
    line["port"] = join.port;
    line["failed_stage"] = join.stage.empty() ? Ordered() : Ordered(join.stage);
    line["error"] = join.failure;
    line["detail"] = Ordered::array();
    line["status"] = nullptr;
  }
  line["slot"] = join.slot;
  line["gang_run"] = join.gangRun;
  line["gang_slots"] = join.gangSlots;
  line["number"] = join.numbered ? Ordered(join.number) : Ordered();
  // A person tracing a board looks for the name they gave, not the copy's.
  if (!join.file.empty()) {
    line["file"] = join.file;
    line["file_copy"] = join.fileCopy;
  }
  return line.dump(-1, ' ', false, Ordered::error_handler_t::replace) + "\n";
}
