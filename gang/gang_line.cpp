/*
 * Connects a run to its databases: opens one or two connections, hands out numbers, and moves
 * records through a queue on disk into the database. The state between calls sits in a LineSetup,
 * which OpenLine has to fill before the other functions use it and CloseLine empties. A record
 * goes to the queue first, or to the in-memory unqueued list when the queue refuses it;
 * SendLineRecords then tries both. SyncLine stands apart: it opens its own connection, sends one
 * URI's queue and closes again.
 */
#include "gang/gang_line.h"

#include <cstdio>

#include "gang/database_uri.h"

namespace {

void Warn(const std::string &text) { std::fprintf(stderr, "hexflash-gang: %s\n", text.c_str()); }

// Flushed at once, so the text keeps its place among standard error's lines even when standard
// output is a pipe or file.
void Say(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

std::string Plural(int count, const char *what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// On failure *db is null and the reason carries the URI without its password, as it ends up on the
// terminal.
bool Connect(const std::string &flag, const std::string &uri, Database **db, std::string *why) {
  std::string reason;
  *db = ConnectDatabase(uri, &reason);
  if (*db == nullptr) *why = flag + " " + WithoutPassword(uri) + ": " + reason;
  return *db != nullptr;
}

// Sends the queue; how many were sent said on standard output.
QueueSending SendAndSay(const RecordQueue &queue, Database *db, const char *sentWhat) {
  const QueueSending sending = SendQueue(queue, db);
  // A null sentWhat keeps the count quiet; SendLineRecords uses that, as it reports only what did
  // not arrive.
  if (sending.sent > 0 && sentWhat != nullptr) {
    Say("hexflash-gang: " + Plural(sending.sent, sentWhat) + " sent to " + queue.database + "\n");
  }
  return sending;
}

// A negative left means the count is not known: -1 gives "records wait in", 1 gives "1 record
// waits in", 3 gives "3 records wait in".
std::string Waiting(const RecordQueue &queue, int left, const std::string &why) {
  const std::string count = left < 0 ? "records" : Plural(left, "record");
  return count + (left == 1 ? " waits" : " wait") + " in " + queue.path + " for " + queue.database +
         " (" + why + "); the next run on that database sends them, or hexflash-gang --sync URI";
}

}  // namespace

bool OpenLine(LineSetup *line, std::string *why) {
  if (!line->numbersUri.empty()) {
    std::string reason;
    if (!Connect("--numbers", line->numbersUri, &line->numbers, why)) return false;
    if (!PrepareSequence(line->numbers, line->sequence, &reason)) {
      *why = "--numbers " + WithoutPassword(line->numbersUri) + ": sequence " + line->sequence +
             ": " + reason;
      return false;
    }
  }
  if (line->recordsUri.empty()) return true;
  // The URIs are compared as text, so two spellings of one database get two connections. Two empty
  // ones never get here: the return above has taken that case.
  if (line->recordsUri == line->numbersUri) {
    line->records = line->numbers;
  } else if (!Connect("--log", line->recordsUri, &line->records, why)) {
    return false;
  }
  std::string reason;
  if (!PrepareRunsTable(line->records, &reason)) {
    *why = "--log " + WithoutPassword(line->recordsUri) + ": hexflash_runs: " + reason;
    return false;
  }
  if (!MakeQueueFolder(line->stateHome, line->home, &line->queueFolder, why)) return false;
  line->queue = QueueFor(line->queueFolder, line->recordsUri);
  const QueueSending sending = SendAndSay(line->queue, line->records, "queued record");
  // Records still waiting do not stop the start; only a failed connection, table or queue folder
  // does.
  if (sending.left != 0) Warn(Waiting(line->queue, sending.left, sending.why));
  return true;
}

void CloseLine(LineSetup *line) {
  // A shared connection is closed through numbers alone, else it would be closed twice.
  if (line->records != line->numbers) CloseDatabase(line->records);
  CloseDatabase(line->numbers);
  line->records = line->numbers = nullptr;
}

bool LineAnswers(LineSetup *line, std::string *why) {
  std::string reason;
  if (line->numbers != nullptr && !DatabaseAnswers(line->numbers, &reason)) {
    *why = "--numbers " + WithoutPassword(line->numbersUri) + ": " + reason;
    return false;
  }
  // A shared connection has just answered as numbers and is not asked again.
  if (line->records != nullptr && line->records != line->numbers &&
      !DatabaseAnswers(line->records, &reason)) {
    *why = "--log " + WithoutPassword(line->recordsUri) + ": " + reason;
    return false;
  }
  return true;
}

bool LineNumbers(LineSetup *line, uint32_t count, std::vector<uint32_t> *numbers,
                 std::string *why) {
  std::string reason;
  // Needs a line opened with a numbersUri: unlike LineAnswers, nothing here tests numbers for
  // null.
  if (NextNumbers(line->numbers, line->sequence, count, numbers, &reason)) return true;
  *why = WithoutPassword(line->numbersUri) + ": sequence " + line->sequence + ": " + reason;
  return false;
}

void QueueLineRecord(LineSetup *line, const std::string &record) {
  std::string why;
  if (QueueRecord(line->queue, record, &why)) return;
  Warn("cannot queue a record for " + line->queue.database + ": " + why +
       "; it is sent at the end of the tray");
  // Kept in memory only, until SendLineRecords tries it once.
  line->unqueued.push_back(record);
}

std::string SendLineRecords(LineSetup *line) {
  // A connection lost during the tray is made again first; the reason it
  // cannot be is the one the waiting records are given.
  std::string down;
  const bool answers = DatabaseAnswers(line->records, &down);
  std::string said;
  // What the queue could not take goes straight to the database, else it
  // stays only in the slot's own record file: said so.
  for (const std::string &record : line->unqueued) {
    RecordSent sent;
    bool lost = false;
    std::string why = down;
    // With the database down nothing is sent and why keeps the reason from the check above. A
    // clash is a completed send that still did not store this record, so it is reported like a
    // failure.
    if (answers && SendRecord(line->records, record, line->queue.host, &sent, &lost, &why) &&
        sent != RecordSent::kClashes) {
      continue;
    }
    if (why.empty()) why = "hexflash_runs holds another record for its gang_run and slot";
    std::string text = "a record neither queued nor sent to " + line->queue.database + " (" + why +
                       "); it is only in its slot's record file: " + record;
    // Warn adds its own line break, so one ending the record would leave an empty line.
    if (text.back() == '\n') text.pop_back();
    Warn(text);
    said += "hexflash-gang: a record was neither queued nor sent (see standard error)\n";
  }
  // Cleared whether sent or not: each record gets one try and one warning, and the next tray does
  // not repeat them.
  line->unqueued.clear();
  QueueSending sending = SendAndSay(line->queue, line->records, nullptr);
  if (sending.left == 0) return said;
  // The lost connection is the cause, so its reason replaces whatever the queue gave.
  if (!answers) sending.why = down;
  const std::string text = Waiting(line->queue, sending.left, sending.why);
  Warn(text);
  return said + "hexflash-gang: " + text + "\n";
}

int SyncLine(const std::string &uri, const std::string &stateHome, const std::string &home) {
  Database *db = nullptr;
  std::string why;
  if (!Connect("--sync", uri, &db, &why)) {
    Warn(why);
    return 2;
  }
  std::string reason;
  if (!PrepareRunsTable(db, &reason)) {
    Warn("--sync " + WithoutPassword(uri) + ": hexflash_runs: " + reason);
    CloseDatabase(db);
    return 2;
  }
  std::string folder;
  if (!MakeQueueFolder(stateHome, home, &folder, &why)) {
    Warn(why);
    CloseDatabase(db);
    return 2;
  }
  const RecordQueue queue = QueueFor(folder, uri);
  const QueueSending sending = SendQueue(queue, db);
  // Closed before the report, which needs only the queue's names and the counts.
  CloseDatabase(db);
  Say("hexflash-gang: " + Plural(sending.sent, "record") + " sent to " + queue.database + "\n");
  // An unknown count (left below 0) also goes on to the warning and status 1.
  if (sending.left == 0) return 0;
  Warn(Waiting(queue, sending.left, sending.why));
  return 1;
}
