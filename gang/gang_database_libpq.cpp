/*
 * Keeps a line's numbers and run records in PostgreSQL through libpq. ConnectDatabase makes the
 * handle the other functions take, and CloseDatabase frees it. Statements go through Run, which
 * turns a failure into a one-line reason, except in ReadRunRecords, which streams its rows.
 * PrepareSequence comes before NextNumbers and PrepareRunsTable before SendRecord, as those expect
 * the sequence and the table to exist. Advisory locks held for a transaction order the work of
 * gangs sharing a server, and the unique pair of gang_run and slot lets a record be sent again
 * without a second row.
 */
#include "gang/gang_database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gang/database_uri.h"
#include "image/program_number.h"

// uri is kept for Reason, which needs it to find the passwords in libpq's messages. conn is null
// until PQconnectdbParams returns, and stays so if that runs out of memory.
struct Database {
  std::string uri;
  PGconn *conn = nullptr;
};

namespace {

// Every gang takes these advisory locks around what two gangs must not do
// at once: make the table (two CREATEs of one table at once can fail) and
// take a tray's numbers.
constexpr const char *kSchemaLock = "SELECT pg_advisory_xact_lock(7237403012519616001)";
// An xact lock lasts until its transaction ends, so it must follow a BEGIN; run on its own it
// would be released at once. Its key differs from kSchemaLock's, so taking numbers does not wait
// for tables being made.
constexpr const char *kNumbersLock = "SELECT pg_advisory_xact_lock(7237403012519616002)";

// ON CONFLICT in kInsert relies on UNIQUE (gang_run, slot) and would fail without it. status may
// be null, and the views count such a row as failed, because NULL IS DISTINCT FROM 1 is true.
constexpr const char *kCreateTable =
    "CREATE TABLE IF NOT EXISTS hexflash_runs ("
    " id bigserial PRIMARY KEY,"
    " time timestamptz NOT NULL,"
    " host text,"
    " gang_run text NOT NULL,"
    " slot integer NOT NULL,"
    " port text,"
    " serial text,"
    " file_sha256 text,"
    " number integer,"
    " status integer,"
    " error text,"
    " record jsonb NOT NULL,"
    " UNIQUE (gang_run, slot))";

// A board passed when its hexflash exited with 1.
const char *const kViews[][2] = {
    {"hexflash_yield_by_host_day",
     "CREATE VIEW hexflash_yield_by_host_day AS SELECT host,"
     " (time AT TIME ZONE 'UTC')::date AS day, count(*) AS boards,"
     " count(*) FILTER (WHERE status = 1) AS passed,"
     " count(*) FILTER (WHERE status IS DISTINCT FROM 1) AS failed,"
     " round(100.0 * count(*) FILTER (WHERE status = 1) / count(*), 1) AS yield_percent"
     " FROM hexflash_runs GROUP BY 1, 2"},
    {"hexflash_yield_by_slot",
     "CREATE VIEW hexflash_yield_by_slot AS SELECT host, slot, port, count(*) AS boards,"
     " count(*) FILTER (WHERE status = 1) AS passed,"
     " count(*) FILTER (WHERE status IS DISTINCT FROM 1) AS failed,"
     " round(100.0 * count(*) FILTER (WHERE status = 1) / count(*), 1) AS yield_percent"
     " FROM hexflash_runs GROUP BY 1, 2, 3"},
    {"hexflash_failures_by_cause",
     "CREATE VIEW hexflash_failures_by_cause AS SELECT"
     " record->>'failed_stage' AS failed_stage, error, count(*) AS boards,"
     " min(time) AS first_seen, max(time) AS last_seen"
     " FROM hexflash_runs WHERE status IS DISTINCT FROM 1 GROUP BY 1, 2"},
};

// The plain columns come from the record itself, so they always agree with
// it; only a record without a host gets the station's.
constexpr const char *kInsert =
    "INSERT INTO hexflash_runs (time, host, gang_run, slot, port, serial, file_sha256, number,"
    " status, error, record)"
    " SELECT (r->>'time')::timestamptz, coalesce(r->>'host', nullif($2, '')), r->>'gang_run',"
    " (r->>'slot')::integer,"
    " r->>'port', r->>'serial', r->>'file_sha256', (r->>'number')::integer,"
    " (r->>'status')::integer, r->>'error', r FROM (SELECT $1::jsonb AS r) AS given"
    " ON CONFLICT (gang_run, slot) DO NOTHING";
// Compared as jsonb, so spacing and the order of keys make no difference.
constexpr const char *kSameRecord =
    "SELECT record = $1::jsonb FROM hexflash_runs"
    " WHERE gang_run = $1::jsonb->>'gang_run' AND slot = ($1::jsonb->>'slot')::integer";

// libpq's message on one line, its passwords taken out.
std::string Reason(const Database *db, const char *message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Its lines joined, without the tab libpq puts before a hint.
  for (size_t at; (at = text.find('\n')) != std::string::npos;) {
    // Takes a line break and the blanks after it as one: "a", a break, a tab and "b" become "a;
    // b". When only blanks follow, the rest of the text is replaced.
    const size_t next = text.find_first_not_of(" \t", at + 1);
    text.replace(at, (next == std::string::npos ? text.size() : next) - at, "; ");
  }
  if (text.empty()) text = "no reason given";
  return RedactPasswords(text, db->uri);
}

// A connection setting libpq would take from the environment (PGCONNECT_TIMEOUT...).
bool SetInEnvironment(const char *keyword) {
  // PQconndefaults returns a list the caller must free, or null when memory runs out; the loop
  // then finds nothing and the answer is false, as for a keyword libpq does not list.
  PQconninfoOption *defaults = PQconndefaults();
  bool set = false;
  for (PQconninfoOption *o = defaults; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0) set = o->val != nullptr && *o->val != '\0';
  }
  PQconninfoFree(defaults);
  return set;
}

// One statement; false with the reason. rows, when given, gets the first
// column of each row.
bool Run(Database *db, const char *sql, const std::vector<std::string> &params, std::string *why,
         std::vector<std::string> *rows = nullptr, std::string *affected = nullptr) {
  // These pointers refer to the strings in params, which outlive the call. Values travel apart
  // from the SQL text, so they need no quoting.
  std::vector<const char *> values;
  for (const std::string &p : params) values.push_back(p.c_str());
  // PQexecParams takes one statement per call, so a transaction is built from several calls of
  // Run. A null result reads as PGRES_FATAL_ERROR, and PQclear accepts it.
  PGresult *result = PQexecParams(db->conn, sql, static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) {
    *why = Reason(db, result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(db->conn));
  } else {
    if (rows != nullptr) {
      // Rows are appended to what the caller passed, and an SQL NULL arrives as an empty string.
      for (int k = 0; k < PQntuples(result); ++k) rows->push_back(PQgetvalue(result, k, 0));
    }
    if (affected != nullptr) *affected = PQcmdTuples(result);
  }
  PQclear(result);
  return ok;
}

// Statements in one transaction; a failure rolls it back.
bool InTransaction(Database *db, const std::vector<std::string> &statements, std::string *why) {
  if (!Run(db, "BEGIN", {}, why)) return false;
  for (const std::string &sql : statements) {
    if (!Run(db, sql.c_str(), {}, why)) {
      // The ROLLBACK gets a string of its own so that it cannot overwrite the reason the statement
      // failed.
      std::string ignored;
      Run(db, "ROLLBACK", {}, &ignored);
      return false;
    }
  }
  return Run(db, "COMMIT", {}, why);
}

// "schema"."name": checked by IsSequenceName, so quoting is enough.
std::string Quoted(const std::string &name) {
  // line.boards becomes "line"."boards". The quotes let a reserved word such as order serve as a
  // name.
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return "\"" + name + "\"";
  return "\"" + name.substr(0, dot) + "\".\"" + name.substr(dot + 1) + "\"";
}

// to_regclass gives NULL for a missing relation, where a ::regclass cast would fail. It answers
// for any kind of relation, and searches the search_path when name has no schema.
bool Exists(Database *db, const std::string &name, bool *exists, std::string *why) {
  std::vector<std::string> rows;
  if (!Run(db, "SELECT to_regclass($1) IS NOT NULL", {name}, why, &rows)) return false;
  *exists = !rows.empty() && rows[0] == "t";
  return true;
}

}  // namespace

Database *ConnectDatabase(const std::string &uri, std::string *why) {
  Database *db = new Database;
  db->uri = uri;
  // The URI comes last, so what it says wins over these defaults.
  std::vector<const char *> keywords = {"fallback_application_name"};
  std::vector<const char *> values = {"hexflash-gang"};
  // connect_timeout counts seconds and tcp_user_timeout milliseconds, hence 10 and 10000. Each is
  // added only when the environment sets none, since a keyword passed here wins over the
  // environment.
  if (!SetInEnvironment("connect_timeout")) {
    keywords.push_back("connect_timeout");
    values.push_back("10");
  }
  // A server that vanishes mid-tray (no reset from it) is given up after 10 s.
  if (!SetInEnvironment("tcp_user_timeout")) {
    keywords.push_back("tcp_user_timeout");
    values.push_back("10000");
  }
  keywords.push_back("dbname");
  values.push_back(uri.c_str());
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The final 1 makes libpq expand dbname as a connection URI instead of taking it for a plain
  // database name. The two lists run in step and end at the null keyword.
  db->conn = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (db->conn == nullptr || PQstatus(db->conn) != CONNECTION_OK) {
    *why = db->conn == nullptr ? "out of memory" : Reason(db, PQerrorMessage(db->conn));
    // Must follow Reason, which reads the message from the connection and the URI from db.
    CloseDatabase(db);
    return nullptr;
  }
  return db;
}

void CloseDatabase(Database *db) {
  if (db == nullptr) return;
  // PQfinish is due even when connecting failed, as libpq still holds memory for the connection.
  if (db->conn != nullptr) PQfinish(db->conn);
  delete db;
}

bool DatabaseAnswers(Database *db, std::string *why) {
  // PQstatus only tells what libpq last noticed, so a query is needed to find a connection that
  // died since. Its reason may remain in *why even when the reset below succeeds and the result is
  // true.
  if (PQstatus(db->conn) == CONNECTION_OK && Run(db, "SELECT 1", {}, why)) return true;
  PQreset(db->conn);
  if (PQstatus(db->conn) != CONNECTION_OK) {
    *why = Reason(db, PQerrorMessage(db->conn));
    return false;
  }
  return Run(db, "SELECT 1", {}, why);
}

bool PrepareSequence(Database *db, const std::string &name, std::string *why) {
  bool exists = false;
  if (!Exists(db, Quoted(name), &exists, why)) return false;
  if (exists) return true;
  // Two gangs that both found the sequence missing take the lock in turn, and IF NOT EXISTS lets
  // the second one's CREATE pass without effect.
  return InTransaction(db,
                       {kSchemaLock, "CREATE SEQUENCE IF NOT EXISTS " + Quoted(name) +
                                         " AS integer MINVALUE 0 MAXVALUE " +
                                         std::to_string(kLargestNumber) + " START 1"},
                       why);
}

// A count of 0 gives an empty list and true. A rollback does not give back numbers drawn from a
// sequence, so a failed call can leave a gap. On false, numbers may hold part of the list.
bool NextNumbers(Database *db, const std::string &name, uint32_t count,
                 std::vector<uint32_t> *numbers, std::string *why) {
  std::vector<std::string> rows;
  if (!Run(db, "BEGIN", {}, why)) return false;
  bool ok = Run(db, kNumbersLock, {}, why) &&
            Run(db, "SELECT nextval($1::regclass) FROM generate_series(1, $2::integer)",
                {Quoted(name), std::to_string(count)}, why, &rows);
  std::string ignored;
  Run(db, ok ? "COMMIT" : "ROLLBACK", {}, ok ? why : &ignored);
  if (!ok) return false;
  numbers->clear();
  for (const std::string &row : rows) {
    const long long number = std::atoll(row.c_str());
    if (number < 0 || number > static_cast<long long>(kLargestNumber)) {
      *why = "gave " + row + ", outside 0 to 16777215, what a 24-bit word holds";
      return false;
    }
    numbers->push_back(static_cast<uint32_t>(number));
  }
  // A sequence made by a user may count down: 9, 8, 7 becomes 7, 8, 9.
  std::sort(numbers->begin(), numbers->end());
  return true;
}

bool PrepareRunsTable(Database *db, std::string *why) {
  // This first look takes no lock; when nothing is missing, no transaction is started.
  std::vector<std::string> missing;
  bool exists = false;
  if (!Exists(db, "hexflash_runs", &exists, why)) return false;
  if (!exists) missing.push_back(kCreateTable);
  for (const auto &view : kViews) {
    if (!Exists(db, view[0], &exists, why)) return false;
    if (!exists) missing.push_back(view[1]);
  }
  if (missing.empty()) return true;
  // Under the lock, so only what another gang has not made meanwhile.
  if (!Run(db, "BEGIN", {}, why)) return false;
  // Everything is looked up again, because another gang may have finished between the first look
  // and the lock, and a plain CREATE VIEW fails on a view that exists. The table goes first, as
  // the views read from it.
  bool ok = Run(db, kSchemaLock, {}, why);
  if (ok && !Exists(db, "hexflash_runs", &exists, why)) ok = false;
  if (ok && !exists) ok = Run(db, kCreateTable, {}, why);
  for (const auto &view : kViews) {
    // Once ok is false the remaining views are passed over: PostgreSQL refuses further statements
    // in a failed transaction, and their errors would replace the first reason.
    if (ok && !Exists(db, view[0], &exists, why)) ok = false;
    if (ok && !exists) ok = Run(db, view[1], {}, why);
  }
  std::string ignored;
  if (!ok) {
    Run(db, "ROLLBACK", {}, &ignored);
    return false;
  }
  return Run(db, "COMMIT", {}, why);
}

bool SendRecord(Database *db, const std::string &record, const std::string &station,
                RecordSent *sent, bool *lost, std::string *why) {
  *lost = false;
  std::string affected;
  std::vector<std::string> same;
  // The insert affects "0" rows when gang_run and slot are already taken, and only then is the
  // stored record compared. A record whose first answer was lost can thus be sent again and comes
  // back as kThere.
  const bool ok = Run(db, kInsert, {record, station}, why, nullptr, &affected) &&
                  (affected == "1" || Run(db, kSameRecord, {record}, why, &same));
  // A record the server rejects, say for a time it cannot read, leaves the connection up and *lost
  // false. *sent is not set on failure.
  if (!ok) {
    *lost = PQstatus(db->conn) != CONNECTION_OK;
    return false;
  }
  if (affected == "1") {
    *sent = RecordSent::kAdded;
  } else {
    *sent = !same.empty() && same[0] == "t" ? RecordSent::kThere : RecordSent::kClashes;
  }
  return true;
}

bool ReadRunRecords(Database *db, const std::string &since, const std::string &until,
                    void (*row)(const char *text, size_t size, void *context), void *context,
                    std::string *why) {
  // An empty bound goes as NULL, which the query's IS NULL test lets through. As until is
  // excluded, two ranges that meet at one time share no record.
  const char *values[2] = {since.empty() ? nullptr : since.c_str(),
                           until.empty() ? nullptr : until.c_str()};
  const char *query =
      "SELECT record::text FROM hexflash_runs"
      " WHERE ($1::timestamptz IS NULL OR time >= $1::timestamptz)"
      " AND ($2::timestamptz IS NULL OR time < $2::timestamptz)";
  // Single-row mode must be chosen right after sending, before a result is taken; otherwise libpq
  // collects all the rows in memory first.
  bool ok = PQsendQueryParams(db->conn, query, 2, nullptr, values, nullptr, nullptr, 0) == 1 &&
            PQsetSingleRowMode(db->conn) == 1;
  if (!ok) *why = Reason(db, PQerrorMessage(db->conn));
  // Every result is taken, also after a failure, so the connection is left
  // ready.
  while (PGresult *result = PQgetResult(db->conn)) {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_SINGLE_TUPLE) {
      if (ok) {
        // The text lies inside result and is gone after PQclear, so row must copy what it wants to
        // keep. Rows may already have been handed over when a later failure makes the call return
        // false.
        row(PQgetisnull(result, 0, 0) ? nullptr : PQgetvalue(result, 0, 0),
            static_cast<size_t>(PQgetlength(result, 0, 0)), context);
      }
    } else if (status != PGRES_TUPLES_OK && ok) {
      // The rows end with an empty PGRES_TUPLES_OK result, which is no failure. Clearing ok here
      // also keeps the first reason from being replaced.
      ok = false;
      *why = Reason(db, PQresultErrorMessage(result));
    }
    PQclear(result);
  }
  return ok;
}
