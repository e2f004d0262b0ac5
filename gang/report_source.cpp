/*
 * Opens one named source, then streams its records through a single sink into the report's
 * figures, whether they come from a log or a database. Reading needs a source that opened
 * successfully.
 */
#include "gang/report_source.h"

#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "gang/database_uri.h"
#include "gang/report_database.h"

namespace {

// The sink is a plain function pointer and can't capture, so this travels as its void context.
struct Filter {
  const TimeWindow *window;
  ReportFigures *figures;
};

void Take(const ReportRecord &record, void *context) {
  Filter *filter = static_cast<Filter *>(context);
  if (filter->window->Holds(record.time)) AddRecord(filter->figures, record);
}

}  // namespace

bool OpenReportSource(const std::string &name, ReportSource *source, std::string *why) {
  source->name = name;
  if (IsDatabaseUri(name)) {
    source->database = true;
    return true;
  }
  if (name == "-") {
    source->file = stdin;
    source->name = "standard input";
    return true;
  }
  source->file = OpenForReading(name.c_str());
  if (source->file == nullptr) {
    *why = name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadReportSource(ReportSource *source, const TimeWindow &window, ReportFigures *figures,
                      SkipTally *skipped, std::string *why) {
  Filter filter{&window, figures};
  if (source->database) return ReadDatabaseRecords(source->name, window, Take, &filter, skipped, why);
  const bool read = ReadRecordStream(source->file, source->name, Take, &filter, skipped);
  // Kept before fclose, which may change errno and so spoil the message.
  const int error = errno;
  // Standard input was not opened here, so it stays open.
  if (source->file != stdin) std::fclose(source->file);
  source->file = nullptr;
  if (!read) *why = source->name + ": " + std::strerror(error);
  return read;
}
