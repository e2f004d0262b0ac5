// The runs the stations wrote into PostgreSQL (the hexflash_runs table, one
// run record per row in its "record" column), read row by row. A build
// without libpq refuses the URI.
#pragma once

#include <string>

#include "gang/report_figures.h"
#include "gang/report_read.h"

// False with *why when the database could not be read; each row's record
// goes through the same line reader as a log's lines. The window is asked
// of the server too, so only its rows travel.
bool ReadDatabaseRecords(const std::string &uri, const TimeWindow &window, RecordSink sink,
                         void *context, SkipTally *skipped, std::string *why);
