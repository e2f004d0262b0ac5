// The build without libpq.
#include "gang/report_database.h"

// Fails at once: the sink is not called and the skip tally stays as it was.
bool ReadDatabaseRecords(const std::string &uri, const TimeWindow &, RecordSink, void *, SkipTally *,
                         std::string *why) {
  *why = uri + ": this hexflash-gang was built without PostgreSQL (libpq)";
  return false;
}
