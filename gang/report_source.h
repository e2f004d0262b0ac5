// Where the report's records come from: a JSON Lines log (a path, or "-"
// for standard input) or a PostgreSQL URI, each read as a stream.
#pragma once

#include <string>

#include "gang/report_figures.h"
#include "gang/report_read.h"

// An opened source, ready to be read.
struct ReportSource {
  std::string name;
  bool database = false;
  std::FILE *file = nullptr;  // a log; standard input for "-"
};

// A log is opened now (so a missing one is refused before anything is
// read); a database is reached when it is read. False with *why.
bool OpenReportSource(const std::string &name, ReportSource *source, std::string *why);

// Every record of the source within the window goes to AddRecord; lines
// that are no record are counted in *skipped. False with *why when the
// source could not be read to its end. Closes the source.
bool ReadReportSource(ReportSource *source, const TimeWindow &window, ReportFigures *figures,
                      SkipTally *skipped, std::string *why);
