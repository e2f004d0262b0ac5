#include "driver/run_log.h"

// The tool has no exceptions: a would-be throw inside the JSON library aborts.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/console.h"
#include "base/diagnostics.h"
#include "driver/file_digest.h"
#include "driver/host_name.h"
#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/target_select.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

struct RunRecord {
  const char *path = nullptr;  // null: no log wanted
  int fd = -1;
  std::string started;
  Json line;
  const char *step = "command_line";
  bool timed = false;
  Clock::time_point stepStart;
  Json stages = Json::object();
  bool failed = false;
  Json error;
  Json detail = Json::array();
};

RunRecord record;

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

int OpenForAppend(const char *path) {
#if defined(_WIN32)
  return _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
#endif
}

bool WriteWhole(int fd, const std::string &text) {
#if defined(_WIN32)
  return _write(fd, text.data(), static_cast<unsigned>(text.size())) ==
         static_cast<int>(text.size());
#else
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
#endif
}

void CloseLog(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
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

}  // namespace

bool RunLogOpen() {
  record.started = UtcNowIso8601();
  const char *path = std::getenv("HEXFLASH_LOG");
  if (path == nullptr || path[0] == '\0') return true;
  record.path = path;
  record.fd = OpenForAppend(path);
  if (record.fd < 0) return false;
  // The fields in a fixed order, null until the run learns them.
  record.line = Json::object();
  for (const char *key : {"time", "version", "host", "backend", "port", "serial", "mode",
                          "operation", "device_id", "child_id", "file", "file_bytes",
                          "file_sha256", "slots", "dropped_bytes", "overlapping_bytes",
                          "checksum_errors", "stages", "failed_stage", "error", "detail",
                          "status"}) {
    record.line[key] = nullptr;
  }
  record.line["time"] = record.started;
  record.line["version"] = HEXFLASH_VERSION;
  record.line["host"] = Host();
  record.line["backend"] = ActiveBackend()->name;
  // Every error line the run prints from here on is the record's error, and
  // every diagnostic on standard error part of its detail.
  SetFailLineRecorder(RunLogError);
  SetDiagnosticRecorder(RunLogDetail);
  return true;
}

const char *RunLogPath() { return record.path != nullptr ? record.path : ""; }

void RunLogSettings(const RunSettings &settings) {
  if (record.fd < 0) return;
  record.line["mode"] = settings.modeByte == MODE_CHILD ? "w" : "p";
  record.line["operation"] = OperationName(settings.operation);
  record.line["device_id"] = settings.deviceID;
  record.line["child_id"] = settings.childID;
  if (settings.shownPath != nullptr) record.line["file"] = settings.shownPath;
}

void RunLogFile(const char *openPath, std::FILE *file) {
  if (record.fd < 0) return;
  // Only a plain file can be read again to the end: a pipe or a fifo has
  // been taken by the reader already, and a device may never end. Their
  // size and digest stay null.
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return;
  uint64_t bytes = 0;
  std::string digest;
  if (!DigestFile(openPath, &bytes, &digest)) return;
  record.line["file_bytes"] = bytes;
  record.line["file_sha256"] = digest;
}

void RunLogFileWritten(const char *path) {
  if (record.fd < 0) return;
  uint64_t bytes = 0;
  std::string digest;
  if (!DigestFile(path, &bytes, &digest)) return;
  record.line["file_bytes"] = bytes;
  record.line["file_sha256"] = digest;
}

void RunLogSlots(SlotCount count) {
  if (record.fd >= 0) record.line["slots"] = count;
}

void RunLogLosses(const HexLosses &losses) {
  if (record.fd < 0) return;
  record.line["dropped_bytes"] = losses.droppedBytes;
  record.line["overlapping_bytes"] = losses.overlappingBytes;
  record.line["checksum_errors"] = losses.checksumErrors;
}

void RunLogAdapter() {
  if (record.fd < 0) return;
  AdapterInfo info;
  if (!LastOpenedAdapter(&info)) return;
  // A d2xx adapter has no path: its index, and its serial number when known.
  std::string port = info.port;
  if (ActiveBackend() == D2xxBackend() && !info.serial.empty()) port += " " + info.serial;
  record.line["port"] = port;
  if (!info.serial.empty()) record.line["serial"] = info.serial;
}

void RunLogStage(const char *stage) {
  if (record.fd < 0) return;
  EndStep();
  record.step = stage;
  record.timed = stage != nullptr && IsTimed(stage);
  record.stepStart = Clock::now();
}

void RunLogError(const char *printed) {
  if (record.fd < 0 || record.failed) return;
  record.failed = true;
  // The line's text without its prefix; a link message's own line break
  // and anything after it are not part of it.
  std::string text = printed;
  const size_t lineEnd = text.find_first_of("\r\n");
  if (lineEnd != std::string::npos) text.erase(lineEnd);
  record.error = text;
}

void RunLogDetail(const std::string &text) {
  if (record.fd >= 0) record.detail.push_back(text);
}

int RunLogEnd(int status) {
  if (record.fd < 0) return status;
  // A run that ended without success failed in the step under way.
  const char *failedStep = (record.failed || status != 1) ? record.step : nullptr;
  EndStep();
  record.line["stages"] = record.stages;
  record.line["failed_stage"] = failedStep != nullptr ? Json(failedStep) : Json(nullptr);
  record.line["error"] = record.error;
  record.line["detail"] = record.detail;
  record.line["status"] = status;
  // Invalid UTF-8 in a path becomes U+FFFD rather than stopping the record.
  const std::string text =
      record.line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // One write on an O_APPEND descriptor: parallel runs never tear a line.
  if (!WriteWhole(record.fd, text)) {
    Diagnose(std::string("unable to write log file ") + record.path, std::strerror(errno));
  }
  CloseLog(record.fd);
  record.fd = -1;
  return status;
}
