/*
 * Reads run records over the gang's own database connection and passes the good ones to the
 * caller's sink. ReadDatabaseRecords packs its arguments into a Rows, which travels through
 * ReadRunRecords as an untyped pointer and returns to TakeRow with the text of a row.
 */
#include "gang/report_database.h"

#include "gang/database_uri.h"
#include "gang/gang_database.h"
#include "gang/report_time.h"

namespace {

struct Rows {
  std::string name;
  RecordSink sink = nullptr;
  void *context = nullptr;
  SkipTally *skipped = nullptr;
  uint64_t count = 0;
  ReportRecord record;
};

// Each row's record through the same reader as a log's line.
void TakeRow(const char *text, size_t size, void *context) {
  Rows *rows = static_cast<Rows *>(context);
  // Counted before parsing, so the row number in a skip message starts at 1 and includes the rows
  // that were good.
  ++rows->count;
  const LineVerdict verdict =
      text == nullptr ? LineVerdict::kNotRecord : ParseRecordLine(text, size, &rows->record);
  if (verdict == LineVerdict::kRecord) {
    rows->sink(rows->record, rows->context);
    return;
  }
  // A row is never blank: an empty record is no record.
  CountSkipped(verdict == LineVerdict::kBlank ? LineVerdict::kNotRecord : verdict, false,
               rows->name + " row " + std::to_string(rows->count), rows->skipped);
}

}  // namespace

bool ReadDatabaseRecords(const std::string &uri, const TimeWindow &window, RecordSink sink,
                         void *context, SkipTally *skipped, std::string *why) {
  const std::string name = WithoutPassword(uri);
  Database *db = ConnectDatabase(uri, why);
  if (db == nullptr) {
    *why = name + ": " + *why;
    return false;
  }
  Rows rows;
  rows.name = name;
  rows.sink = sink;
  rows.context = context;
  rows.skipped = skipped;
  // A side of the window that is not set is passed as an empty text.
  const bool read = ReadRunRecords(db, window.hasSince ? UtcTimeText(window.since) : "",
                                   window.hasUntil ? UtcTimeText(window.until) : "", TakeRow, &rows,
                                   why);
  if (!read) *why = name + ": " + *why;
  // Reached after a failed read as well, so the connection is closed on both paths.
  CloseDatabase(db);
  return read;
}
