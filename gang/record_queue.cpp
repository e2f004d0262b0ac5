/*
 * Holds unsent records as JSON lines, one file per database, and moves them to the server later.
 * QueueFor derives the path from the password-free URI, and every read or change happens under the
 * lock file beside it. SendQueue reads a snapshot under the lock, sends with the lock released,
 * then has DropSent lock again and rewrite the file without the lines that arrived. Lines are
 * matched by their whole text, so one appended between the two locked steps is kept. The folder
 * has to exist before a queue is used, which MakeQueueFolder sees to.
 */
#include "gang/record_queue.h"

// No exceptions here either: a would-be throw inside the JSON library aborts.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "base/file_io.h"
#include "base/replace_file.h"
#include "driver/host_name.h"
#include "gang/database_uri.h"
#include "gang/gang_platform.h"

namespace {

using Json = nlohmann::json;

// Long enough for another gang's append or rewrite.
constexpr int kLockWaitMs = 30000;

// FNV-1a: a stable name for the database's file, whatever the compiler.
std::string NameOf(const std::string &text) {
  // Unsigned 64-bit arithmetic wraps here, as FNV-1a requires. Changing either constant would
  // rename every queue file and strand the lines queued under the old name.
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The queue's whole lines; false with why when it is there but unreadable.
bool ReadLines(const std::string &path, std::vector<std::string> *lines, std::string *why) {
  std::FILE *in = OpenForReading(path.c_str());
  if (in == nullptr) {
    // No file means nothing is queued: lines stays untouched and the read succeeds.
    if (errno == ENOENT) return true;
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char block[65536];
  for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  // Blank lines are dropped, and a last line without a newline is still taken. For "a\n\nb" the
  // position goes 0, 2, 3 and the result is a and b.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

// Under the lock: the queue without the lines sent meanwhile (another
// gang's appends kept), or no file once nothing is left.
bool DropSent(const RecordQueue &queue, const std::set<std::string> &sent, int *left,
              std::string *why) {
  // The queue is read afresh under this lock, since SendQueue's snapshot may be out of date by
  // now.
  const long long lock = LockFile(queue.path + ".lock", kLockWaitMs, why);
  if (lock == -1) return false;
  std::vector<std::string> lines;
  bool ok = ReadLines(queue.path, &lines, why);
  std::string kept;
  *left = 0;
  for (const std::string &line : lines) {
    // A line queued twice with the same text loses both copies here, because sent holds texts and
    // not positions.
    if (sent.count(line) != 0) continue;
    kept += line + "\n";
    ++*left;
  }
  // ok has to be tested first: a failed read also leaves kept empty, and the queue would then be
  // removed with its records unsent.
  if (ok && kept.empty()) {
    ok = std::remove(queue.path.c_str()) == 0 || errno == ENOENT;
    if (!ok) *why = "cannot remove " + queue.path + ": " + std::strerror(errno);
  } else if (ok) {
    FileReplacement replacement;
    std::string cause;
    ok = PrepareReplacement(queue.path, &replacement, &cause) &&
         CommitReplacement(&replacement, kept, &cause);
    if (!ok) *why = "cannot write " + queue.path + ": " + cause;
  }
  UnlockFile(lock);
  return ok;
}

}  // namespace

bool MakeQueueFolder(const std::string &stateHome, const std::string &home, std::string *folder,
                     std::string *why) {
  std::string base;
  // A relative state home is passed over in favour of home, so the queue does not depend on the
  // working directory.
  if (!stateHome.empty() && stateHome[0] == '/') {
    base = stateHome;
  } else if (!home.empty()) {
    base = home + "/.local/state";
  } else {
    *why = "no folder for the queue of unsent records: XDG_STATE_HOME and HOME are unset";
    return false;
  }
  *folder = base + "/hexflash";
  std::error_code error;
  // A folder that is already there keeps the permissions it has.
  if (std::filesystem::is_directory(*folder, error)) return true;
  std::filesystem::create_directories(base, error);
  // The last level is made on its own so that only it is narrowed to the owner; parents made above
  // keep the default mode.
  if (!error) std::filesystem::create_directory(*folder, error);
  if (!error) {
    std::filesystem::permissions(*folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  if (error) {
    *why = "cannot make " + *folder + " for the queue of unsent records: " + error.message();
    return false;
  }
  return true;
}

RecordQueue QueueFor(const std::string &folder, const std::string &uri) {
  RecordQueue queue;
  // The name is hashed from the URI without its password, so a changed password still leads to the
  // same file.
  queue.database = WithoutPassword(uri);
  queue.path = folder + "/queue-" + NameOf(queue.database) + ".jsonl";
  if (!HostName(&queue.host)) queue.host.clear();
  return queue;
}

bool QueueRecord(const RecordQueue &queue, const std::string &record, std::string *why) {
  std::string line = record;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  auto text = [](const std::string &value) {
    // Invalid UTF-8 is replaced instead of raising an error, which would abort the process under
    // JSON_NOEXCEPTION.
    return Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // The record goes in as text, unparsed. It has to be one JSON object on one line, or SendQueue
  // will find no record in it and leave the line queued.
  line = "{\"database\":" + text(queue.database) + ",\"host\":" + text(queue.host) +
         ",\"record\":" + line + "}\n";
  const long long lock = LockFile(queue.path + ".lock", kLockWaitMs, why);
  if (lock == -1) return false;
  const int fd = OpenForAppend(queue.path.c_str());
  bool ok = fd >= 0;
  if (!ok) *why = queue.path + ": " + OpenForAppendCause(errno);
  if (ok && !AppendWhole(fd, line.data(), line.size())) {
    *why = queue.path + ": " + std::strerror(errno);
    ok = false;
  }
  if (fd >= 0) CloseFile(fd);
  UnlockFile(lock);
  return ok;
}

QueueSending SendQueue(const RecordQueue &queue, Database *db) {
  QueueSending sending;
  std::vector<std::string> lines;
  {
    const long long lock = LockFile(queue.path + ".lock", kLockWaitMs, &sending.why);
    const bool read = lock != -1 && ReadLines(queue.path, &lines, &sending.why);
    UnlockFile(lock);
    // -1 tells the caller that the number left is unknown, unlike 0 for an empty queue.
    if (!read) {
      sending.left = -1;
      return sending;
    }
  }
  // Sent without the lock held: a slow server keeps no other gang waiting.
  std::set<std::string> sent;
  bool lost = false;
  for (const std::string &line : lines) {
    // Once SendRecord sets lost, the lines after it are passed over and stay queued. A repeat of a
    // line already sent is not sent again.
    if (lost || sent.count(line) != 0) continue;
    // With exceptions off, a malformed line parses to a discarded value. That is no object, so the
    // next test catches it.
    const Json entry = Json::parse(line, nullptr, false);
    std::string why;
    RecordSent result = RecordSent::kAdded;
    if (!entry.is_object() || !entry.contains("record") || !entry["record"].is_object()) {
      why = queue.path + " holds a line that is not a queued record";
    } else if (SendRecord(db, entry["record"].dump(), entry.value("host", std::string()), &result,
                          &lost, &why)) {
      // Any result but a clash means the row is in the table, so the line may leave the queue.
      if (result != RecordSent::kClashes) {
        sent.insert(line);
        continue;
      }
      why = "hexflash_runs holds another record for gang_run " +
            entry["record"].value("gang_run", std::string()) + " slot " +
            entry["record"].value("slot", Json()).dump();
    }
    // Later failures do not overwrite the first reason.
    if (sending.why.empty()) sending.why = why;
  }
  std::string why;
  if (!DropSent(queue, sent, &sending.left, &why)) {
    // The rows are in; the queue keeps them, and the table turns the copies away.
    sending.left = static_cast<int>(lines.size());
    if (sending.why.empty()) sending.why = why;
  }
  // Counts distinct lines, so identical copies count once.
  sending.sent = static_cast<int>(sent.size());
  return sending;
}
