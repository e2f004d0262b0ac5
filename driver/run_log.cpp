#include "driver/run_log.h"

// The tool has no exceptions: a would-be throw inside the JSON library aborts.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/console.h"
#include "base/diagnostics.h"
#include "base/file_io.h"
#include "driver/file_digest.h"
#include "driver/host_name.h"
#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/stop_request.h"
#include "link/target_select.h"
#include "image/text_chunks.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

struct RunRecord {
  std::string path;  // empty: no log wanted
  int fd = -1;
  std::string started;
  Json line;
  const char *step = "command_line";
  bool timed = false;
  Clock::time_point stepStart;
  Json stages = Json::object();
  bool failed = false;
  Json error;
  int openError = 0;
  // The file as the reader reads it: its bytes counted and digested.
  bool digesting = false;
  uint64_t fileBytes = 0;
  Json detail = Json::array();
};

RunRecord record;

// The line a second stop signal writes before the process ends at once: kept
// ready as the run goes, since a signal handler may not build it. Two
// buffers, so the handler always sees a whole one.
std::string interruptedLine[2];
volatile std::sig_atomic_t readyLine = -1;
// Set once the run's own line is under way: the handler then writes nothing.
volatile std::sig_atomic_t lineWritten = 0;

std::string UtcNowIso8601() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  char text[40] = "";
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(ms.count() % 1000));
  return full;
}

Json Host() {
  std::string name;
  if (!HostName(&name)) return nullptr;
  return name;
}

bool IsTimed(const char *step) {
  for (const char *name : {"select", "erase", "write", "read", "verify"}) {
    if (std::strcmp(step, name) == 0) return true;
  }
  return false;
}

// Seconds with millisecond precision.
double SecondsSince(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return static_cast<double>(ms.count()) / 1000.0;
}

void EndStep() {
  if (record.step != nullptr && record.timed) {
    record.stages[record.step] = SecondsSince(record.stepStart);
  }
  record.timed = false;
}

// Invalid UTF-8 in a path becomes U+FFFD rather than stopping the record.
std::string LineText(const Json &line) {
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The record as it would stand if the run were cut off now.
void PrepareInterrupted() {
  if (record.fd < 0) return;
  Json line = record.line;
  line["stages"] = record.stages;
  line["failed_stage"] = record.step != nullptr ? Json(record.step) : Json(nullptr);
  line["error"] = record.failed ? record.error : Json(kStopErrorText);
  line["detail"] = record.detail;
  line["status"] = 0;
  const int next = readyLine == 0 ? 1 : 0;
  interruptedLine[next] = LineText(line);
  readyLine = next;
}

void ObserveChunk(const char *bytes, size_t count) {
  record.fileBytes += count;
  DigestAdd(bytes, count);
}

}  // namespace

bool RunLogOpen(const std::string &path, const char *backend) {
  record.started = UtcNowIso8601();
  if (path.empty()) return true;
  record.path = path;
  record.fd = OpenForAppend(path.c_str());
  if (record.fd < 0) {
    record.openError = errno;
    return false;
  }
  // The fields in a fixed order, null until the run learns them.
  record.line = Json::object();
  for (const char *key : {"time", "version", "host", "backend", "port", "serial", "reset",
                          "reset_after", "mode",
                          "operation", "device_id", "child_id", "file", "file_bytes",
                          "file_sha256", "slots", "dropped_bytes", "overlapping_bytes",
                          "checksum_errors", "number", "number_address", "stages",
                          "failed_stage", "error", "detail", "status"}) {
    record.line[key] = nullptr;
  }
  record.line["time"] = record.started;
  record.line["version"] = HEXFLASH_VERSION;
  record.line["host"] = Host();
  record.line["backend"] = backend;
  // Every error line the run prints from here on is the record's error, and
  // every diagnostic on standard error part of its detail.
  SetFailLineRecorder(RunLogError);
  PrepareInterrupted();
  SetDiagnosticRecorder(RunLogDetail);
  return true;
}

const char *RunLogPath() { return record.path.c_str(); }

std::string RunLogOpenCause() { return OpenForAppendCause(record.openError); }

void RunLogSettings(const RunSettings &settings, const LinkSettings &link) {
  if (record.fd < 0) return;
  record.line["mode"] = settings.modeByte == MODE_CHILD ? "w" : "p";
  record.line["operation"] = OperationName(settings.operation);
  record.line["device_id"] = settings.deviceID;
  record.line["child_id"] = settings.childID;
  if (settings.shownPath != nullptr) record.line["file"] = settings.shownPath;
  // The control-line sequences as the run will use them; null when unset.
  record.line["reset"] = link.reset.empty() ? Json(nullptr) : Json(link.reset);
  record.line["reset_after"] = link.resetAfter.empty() ? Json(nullptr) : Json(link.resetAfter);
  PrepareInterrupted();
}

void RunLogFileOpened(std::FILE *file) {
  if (record.fd < 0) return;
  // Only a plain file is taken to its end: a pipe or a fifo may hold more
  // than the reader wanted, and a device may never end. Their size and
  // digest stay null.
  record.digesting = IsRegularFile(fileno(file));
  if (!record.digesting) return;
  record.fileBytes = 0;
  DigestBegin();
  SetTextChunkObserver(ObserveChunk);
}

void RunLogFile(std::FILE *file) {
  if (record.fd < 0 || !record.digesting) return;
  SetTextChunkObserver(nullptr);
  record.digesting = false;
  // What the reader left after the end record, from the same descriptor.
  char block[65536];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) ObserveChunk(block, got);
  std::string digest;
  if (std::ferror(file) || !DigestEnd(&digest)) return;
  record.line["file_bytes"] = record.fileBytes;
  record.line["file_sha256"] = digest;
  PrepareInterrupted();
}

void RunLogFileWritten(const std::string &text) {
  if (record.fd < 0) return;
  DigestBegin();
  DigestAdd(text.data(), text.size());
  std::string digest;
  if (!DigestEnd(&digest)) return;
  record.line["file_bytes"] = text.size();
  record.line["file_sha256"] = digest;
  PrepareInterrupted();
}

void RunLogSlots(SlotCount count) {
  if (record.fd < 0) return;
  record.line["slots"] = count;
  PrepareInterrupted();
}

void RunLogNumber(const ProgramNumber &number) {
  if (record.fd < 0) return;
  record.line["number"] = number.value;
  record.line["number_address"] = number.address;
  PrepareInterrupted();
}

void RunLogLosses(const HexLosses &losses) {
  if (record.fd < 0) return;
  record.line["dropped_bytes"] = losses.droppedBytes;
  record.line["overlapping_bytes"] = losses.overlappingBytes;
  record.line["checksum_errors"] = losses.checksumErrors;
  // Stops are caught a few statements before RunLogSlots refreshes the
  // line again: a second stop in between still gets these counts.
  PrepareInterrupted();
}

void RunLogAdapter() {
  if (record.fd < 0) return;
  AdapterInfo info;
  if (!LastOpenedAdapter(&info)) return;
  // A d2xx adapter has no path: its index, and its serial number when known.
  std::string port = info.port;
  if (info.byIndex && !info.serial.empty()) port += " " + info.serial;
  record.line["port"] = port;
  if (!info.serial.empty()) record.line["serial"] = info.serial;
  PrepareInterrupted();
}

void RunLogStage(const char *stage) {
  if (record.fd < 0) return;
  EndStep();
  record.step = stage;
  record.timed = stage != nullptr && IsTimed(stage);
  record.stepStart = Clock::now();
  PrepareInterrupted();
}

void RunLogError(const char *printed) {
  if (record.fd < 0) return;
  // A run prints one error line, and ends with it.
  record.failed = true;
  // The line's text without its prefix; a link message's own line break
  // and anything after it are not part of it.
  std::string text = printed;
  const size_t lineEnd = text.find_first_of("\r\n");
  if (lineEnd != std::string::npos) text.erase(lineEnd);
  record.error = text;
  PrepareInterrupted();
}

void RunLogDetail(const std::string &text) {
  if (record.fd < 0) return;
  record.detail.push_back(text);
  PrepareInterrupted();
}

int RunLogEnd(int status) {
  if (record.fd < 0) return status;
  // A run that ended without success failed in the step under way.
  const char *failedStep = status != 1 ? record.step : nullptr;
  EndStep();
  record.line["stages"] = record.stages;
  record.line["failed_stage"] = failedStep != nullptr ? Json(failedStep) : Json(nullptr);
  record.line["error"] = record.error;
  record.line["detail"] = record.detail;
  record.line["status"] = status;
  const std::string text = LineText(record.line);
  lineWritten = 1;
  // One write on an O_APPEND descriptor: parallel runs never tear a line; a
  // line that cannot go whole is taken back.
  if (!AppendWhole(record.fd, text.data(), text.size())) {
    Diagnose("unable to write log file " + record.path, std::strerror(errno));
  }
  CloseFile(record.fd);
  record.fd = -1;
  return status;
}

void RunLogWriteInterrupted() {
  if (record.fd < 0 || lineWritten != 0 || readyLine < 0) return;
  lineWritten = 1;
  const std::string &line = interruptedLine[readyLine];
  // write() alone: safe in a signal handler.
  AppendWhole(record.fd, line.data(), line.size());
}
