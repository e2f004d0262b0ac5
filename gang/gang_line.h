// The gang as one station of a line: its numbers from a database sequence
// (--numbers ADDR:URI), its records into the database's hexflash_runs
// (--log URI), each record queued in the user's state folder as its slot
// ends and sent from there, so one that cannot get there yet waits for the
// next run, or for hexflash-gang --sync URI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gang/gang_database.h"
#include "gang/record_queue.h"

struct LineSetup {
  std::string numbersUri;  // empty: numbers from a FILE, or none
  std::string sequence = "hexflash_number";
  std::string recordsUri;  // empty: no records in a database
  // Where the queue's folder is made ($XDG_STATE_HOME, $HOME), once the
  // database has answered.
  std::string stateHome;
  std::string home;
  std::string queueFolder;
  Database *numbers = nullptr;
  Database *records = nullptr;  // the same connection when both URIs are one
  RecordQueue queue;
  std::vector<std::string> unqueued;  // records the queue could not take
};

// Before the first tray: connects, makes the sequence and the table when
// missing, and sends what the queue held from earlier runs. False with the
// reason (the gang then refuses to start).
bool OpenLine(LineSetup *line, std::string *why);
void CloseLine(LineSetup *line);
// Before each tray: every database the line uses answers.
bool LineAnswers(LineSetup *line, std::string *why);
bool LineNumbers(LineSetup *line, uint32_t count, std::vector<uint32_t> *numbers, std::string *why);
// As a slot ends: its record into the queue.
void QueueLineRecord(LineSetup *line, const std::string &record);
// After the tray: the queue sent. Empty when every record arrived, else the
// line that says which wait where, for the table (also said on stderr).
std::string SendLineRecords(LineSetup *line);

// hexflash-gang --sync URI: 0 when the queue is empty afterwards, 1 when
// records are left, 2 when the database cannot be reached.
int SyncLine(const std::string &uri, const std::string &stateHome, const std::string &home);
