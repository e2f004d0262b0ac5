// The database of a line of stations: numbers from a sequence and one row
// per record in hexflash_runs, through libpq (a build without it has none,
// and says so). Every reason given back has the URI's passwords redacted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Database;  // one connection, and the URI it was made with

// Connects with the URI as libpq reads it, so ~/.pgpass or PGPASSFILE,
// PGSERVICE or service=, sslmode and the rest work as for any PostgreSQL
// client; a connection that gets no answer gives up after 10 s unless the
// URI or PGCONNECT_TIMEOUT says otherwise. Null with the reason.
Database *ConnectDatabase(const std::string &uri, std::string *why);
void CloseDatabase(Database *db);
// The server answers now, the connection made again if it was lost; false
// with the reason.
bool DatabaseAnswers(Database *db, std::string *why);

// The sequence, made when missing (START 1, MAXVALUE 16777215); one a user
// made first is kept as it is.
bool PrepareSequence(Database *db, const std::string &name, std::string *why);
// count numbers from the sequence, taken in one go under a lock every gang
// takes, so one tray's numbers follow each other unless another client
// takes from it too; ascending. Each is never given again. False with the
// reason, also for a number beyond 16777215.
bool NextNumbers(Database *db, const std::string &name, uint32_t count,
                 std::vector<uint32_t> *numbers, std::string *why);

// hexflash_runs and its views, made when missing.
bool PrepareRunsTable(Database *db, std::string *why);

enum class RecordSent {
  kAdded,    // a new row
  kThere,    // the same record was already there
  kClashes,  // another record holds its gang_run and slot
};
// One record (a JSON object) as a row of hexflash_runs; its host column the
// record's, else the station's (the host that queued it: a record the gang made
// for a slot that left none has no host of its own). False with the reason
// when it could not be sent; *lost then tells whether the connection is
// gone (the rest need not be tried).
bool SendRecord(Database *db, const std::string &record, const std::string &station,
                RecordSent *sent, bool *lost, std::string *why);

// hexflash-gang --report: every record in hexflash_runs whose time is from
// since on and before until (ISO 8601; empty: no bound), one row at a time
// as the server sends it, so a table of any size is read in constant
// memory. row gets the record's text (null for a null record). False with
// the reason when the rows could not all be read.
bool ReadRunRecords(Database *db, const std::string &since, const std::string &until,
                    void (*row)(const char *text, size_t size, void *context), void *context,
                    std::string *why);
