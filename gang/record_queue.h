// The records that could not reach their database yet, kept in the user's
// state folder until a gang run or hexflash-gang --sync gets them there.
// One file per database (named by its URI without the password), one JSON
// line per record: {"database": URI without password, "host": the station's
// host name, "record": {...}}.
// Every change is made under a lock beside it, so gangs and --sync on one
// database share the file; a record is sent once, as the table's unique
// (gang_run, slot) turns a second copy away.
#pragma once

#include <string>

#include "gang/gang_database.h"

struct RecordQueue {
  std::string path;
  std::string database;  // the URI without its password
  std::string host;      // this station's, for a record without one
};

// stateHome ($XDG_STATE_HOME, used when absolute), else home ($HOME) +
// /.local/state; then hexflash/, made (0700) when missing. False with why.
bool MakeQueueFolder(const std::string &stateHome, const std::string &home, std::string *folder,
                     std::string *why);
RecordQueue QueueFor(const std::string &folder, const std::string &uri);

// Appends one record (a JSON line); false with why.
bool QueueRecord(const RecordQueue &queue, const std::string &record, std::string *why);

struct QueueSending {
  int sent = 0;     // rows added, or found there already
  int left = 0;     // still in the queue; -1: the queue could not be read
  std::string why;  // the first reason a record stayed
};
// Sends every record in the queue and keeps only those that did not arrive.
QueueSending SendQueue(const RecordQueue &queue, Database *db);
