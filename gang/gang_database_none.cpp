// A build without libpq: every URI is refused with the same reason, and
// nothing else of the gang changes.
#include "gang/gang_database.h"

// Completes the type the header declares; ConnectDatabase makes no object of it.
struct Database {};

namespace {

const char kNone[] =
    "this hexflash-gang was built without PostgreSQL (libpq); a database URI needs a build with "
    "libpq (Debian: libpq-dev); a numbers FILE and a log FILE work as always";

}  // namespace

// Fails whatever the URI says, so a caller that stops on null has no handle to pass to the
// functions below.
Database *ConnectDatabase(const std::string &, std::string *why) {
  *why = kNone;
  return nullptr;
}

// Has nothing to free, and accepts the null that ConnectDatabase returns.
void CloseDatabase(Database *) {}

bool DatabaseAnswers(Database *, std::string *why) {
  *why = kNone;
  return false;
}

bool PrepareSequence(Database *, const std::string &, std::string *why) {
  *why = kNone;
  return false;
}

bool NextNumbers(Database *, const std::string &, uint32_t, std::vector<uint32_t> *,
                 std::string *why) {
  *why = kNone;
  return false;
}

bool PrepareRunsTable(Database *, std::string *why) {
  *why = kNone;
  return false;
}

// *lost is set so that a caller with several records need not try the rest; *sent is left
// untouched.
bool SendRecord(Database *, const std::string &, const std::string &, RecordSent *, bool *lost,
                std::string *why) {
  *lost = true;
  *why = kNone;
  return false;
}

bool ReadRunRecords(Database *, const std::string &, const std::string &,
                    void (*)(const char *, size_t, void *), void *, std::string *why) {
  *why = kNone;
  return false;
}
