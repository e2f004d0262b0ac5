// The build with libpq: the rows come one at a time (single-row mode), so a
// table of any size is read in constant memory.
#include "gang/report_database.h"

#include <libpq-fe.h>

#include "gang/report_time.h"

namespace {

// The URI as messages may show it: without a password, given before the
// host (user:password@) or as a parameter (password=...).
std::string Shown(const std::string &uri) {
  std::string shown = uri;
  const size_t scheme = shown.find("://");
  const size_t at = scheme == std::string::npos ? std::string::npos : shown.find('@', scheme + 3);
  const size_t slash = scheme == std::string::npos ? std::string::npos : shown.find('/', scheme + 3);
  // An @ after the first slash belongs to the path or the parameters, not to the user part.
  // Otherwise the stretch from the colon up to the @ goes: user:pw@host becomes user@host.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const size_t colon = shown.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) shown.erase(colon, at - colon);
  }
  for (size_t key = shown.find("password="); key != std::string::npos;
       key = shown.find("password=", key + 1)) {
    if (key > 0 && shown[key - 1] != '?' && shown[key - 1] != '&') continue;
    const size_t end = shown.find('&', key);
    // 9 is the length of "password=", so the name stays and only its value, up to the next & or
    // the end, turns into dots.
    shown.replace(key + 9, (end == std::string::npos ? shown.size() : end) - key - 9, "...");
  }
  return shown;
}

// libpq's message on one line: its lines joined, the last break gone.
std::string Trimmed(const char *message) {
  // A run of breaks gives a single blank and none at the front: "a\n\tb\n" becomes "a b".
  std::string text;
  for (const char *p = message != nullptr ? message : ""; *p != '\0'; ++p) {
    if (*p != '\n' && *p != '\t') {
      text += *p;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool ReadDatabaseRecords(const std::string &uri, const TimeWindow &window, RecordSink sink,
                         void *context, SkipTally *skipped, std::string *why) {
  const std::string name = Shown(uri);
  PGconn *connection = PQconnectdb(uri.c_str());
  // A failed connection still has an object that holds the message and needs PQfinish. The message
  // is copied first, as PQfinish frees it.
  if (PQstatus(connection) != CONNECTION_OK) {
    *why = name + ": " + Trimmed(PQerrorMessage(connection));
    PQfinish(connection);
    return false;
  }
  // Named variables, because values below points into them until the query is sent.
  const std::string since = window.hasSince ? UtcTimeText(window.since) : "";
  const std::string until = window.hasUntil ? UtcTimeText(window.until) : "";
  // A null pointer is sent as SQL NULL, and the IS NULL tests in the query then leave that side of
  // the window open.
  const char *values[2] = {window.hasSince ? since.c_str() : nullptr,
                           window.hasUntil ? until.c_str() : nullptr};
  // The start is inclusive and the end exclusive, so adjoining windows count no row twice. The
  // casts give the parameters a type even when they are null.
  const char *query =
      "SELECT record::text FROM hexflash_runs "
      "WHERE ($1::timestamptz IS NULL OR time >= $1::timestamptz) "
      "AND ($2::timestamptz IS NULL OR time < $2::timestamptz)";
  // Single-row mode has to be set straight after sending and before the first PQgetResult; without
  // it libpq would gather the whole table in memory.
  bool ok = PQsendQueryParams(connection, query, 2, nullptr, values, nullptr, nullptr, 0) == 1 &&
            PQsetSingleRowMode(connection) == 1;
  if (!ok) *why = name + ": " + Trimmed(PQerrorMessage(connection));
  uint64_t row = 0;
  ReportRecord record;
  // Runs until PQgetResult returns null, even after an error, as libpq requires to finish a query.
  // Rows delivered before an error stay with the sink.
  while (PGresult *result = PQgetResult(connection)) {
    // PGRES_TUPLES_OK is the empty result that closes a row-by-row set, so it is no error.
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_SINGLE_TUPLE) {
      ++row;
      // Points into the result, so parsing has to be done before PQclear.
      const char *text = PQgetvalue(result, 0, 0);
      const size_t size = static_cast<size_t>(PQgetlength(result, 0, 0));
      const LineVerdict verdict = PQgetisnull(result, 0, 0) ? LineVerdict::kNotRecord
                                                            : ParseRecordLine(text, size, &record);
      if (verdict == LineVerdict::kRecord) {
        sink(record, context);
      } else {
        CountSkipped(verdict == LineVerdict::kBlank ? LineVerdict::kNotRecord : verdict, false,
                     name + " row " + std::to_string(row), skipped);
      }
    } else if (status != PGRES_TUPLES_OK && ok) {
      ok = false;
      *why = name + ": " + Trimmed(PQresultErrorMessage(result));
    }
    PQclear(result);
  }
  PQfinish(connection);
  return ok;
}
