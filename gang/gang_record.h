// What a slot's run record (DIR/slot-K.json, its hexflash's HEXFLASH_LOG)
// says, and the verdict drawn from it: the table never has to guess from
// the words a run printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SlotRecord {
  bool found = false;       // a whole JSON line was there
  // Status 1, no error, every stage of its operation: through verify for a
  // programming run, select and read for --read, and so on.
  bool programmed = false;
  std::string stage;        // failed_stage; empty when none
  bool hasError = false;
  std::string error;        // the error line without its "Error:" prefix
  bool hasDetail = false;
  std::vector<std::string> detail;  // the run's standard error lines
  std::string lines;        // the file's whole lines, as they are
  std::string last;         // the last of them, without its line break
};

// The last whole line of the file (a record is one line).
SlotRecord ReadSlotRecord(const std::string &path);
SlotRecord ParseSlotRecord(const std::string &text);

// How the slot's hexflash ended, and what the gang saw of it.
struct SlotEnd {
  bool exited = false;
  int status = 0;
  std::string how;         // "ended by signal N" when it did not exit
  bool stopped = false;    // the gang passed a stop request on
  std::vector<std::string> entered;  // the stages its output entered, in order
  std::string output;                // all it printed, both streams as they came
};

// True for a programmed board; otherwise *failure is what the table shows:
// the error line (without one, how the run ended and, when the record or
// the output knows it, the stage it ended in), then the cause in brackets:
// the first line of the record's detail, else the run's last "hexflash: "
// line.
bool JudgeSlot(const SlotRecord &record, const SlotEnd &end, std::string *failure);

// The record's error as the output printed it ("Error: " + text or
// "Error:" + text); "Error:" + text when no line ends so.
std::string PrintedErrorLine(const std::string &error, const std::string &output);

// What the gang adds to each slot's record for the log: which slot of which
// run, how many slots the run had, the board's number; and, for a slot that
// left no record (its hexflash was killed), what the gang saw of it.
struct RecordJoin {
  int slot = 0;
  std::string gangRun;
  int gangSlots = 0;
  bool numbered = false;
  uint32_t number = 0;
  std::string port;
  std::string stage;    // the stage its output had reached
  std::string failure;  // the table's reason
  // FILE as the user named it and the gang's copy the slot read; both empty
  // for an operation without a file.
  std::string file;
  std::string fileCopy;
};

// One JSON line: the record as hexflash wrote it with slot, gang_run,
// gang_slots and number after its own keys; without a record, the gang's own
// (time, port, failed_stage, error, detail, status null) and the same four.
// With a file, its file is the user's FILE and file_copy, last, the copy.
std::string JoinedRecord(const SlotRecord &record, const RecordJoin &join);
