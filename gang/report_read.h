// The supervisor's report reads run records one line at a time: JSON Lines
// logs of hexflash and of hexflash-gang, of every version, in any mix, or
// the rows of a database. What it keeps of a record is small and of fixed
// size, so a log of any length is read in constant memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The longest stored text of a record (an error line, a port, a host).
constexpr size_t kReportTextLimit = 240;
// A line longer than this is skipped unread.
constexpr size_t kReportLineLimit = 1 << 20;

struct ReportRecord {
  int64_t time = 0;      // seconds since 1970 UTC
  std::string host;      // empty: not known
  std::string port;
  bool hasSlot = false;  // a gang's record: its slot, run and tray size
  int64_t slot = 0;
  std::string gangRun;
  int64_t gangSlots = 0;
  bool gangOnly = false;  // the gang's own record of a slot that left none
  bool passed = false;    // status 1, no error, every stage of its operation
  std::string operation;  // empty: a programming run
  std::string stage;      // failed_stage; empty when none
  bool hasError = false;
  std::string error;      // the error line without its "Error:" prefix
  bool unplugged = false;  // a detail line says the adapter was disconnected
  bool timed = false;      // stages held seconds
  double seconds = 0;      // their sum
  bool numbered = false;
  uint64_t number = 0;
};

enum class LineVerdict { kRecord, kBlank, kNotJson, kNotRecord, kUnknownVersion };

// One line (without its line break) as a record.
LineVerdict ParseRecordLine(const char *text, size_t size, ReportRecord *record);

// What was skipped, by reason, and where the first skipped line was.
struct SkipTally {
  uint64_t notJson = 0;
  uint64_t torn = 0;  // a last line without its line break that is no record
  uint64_t notRecord = 0;
  uint64_t unknownVersion = 0;
  uint64_t tooLong = 0;
  std::string first;  // "SOURCE line N"
  uint64_t Total() const { return notJson + torn + notRecord + unknownVersion + tooLong; }
};

// "3 lines skipped: 2 not JSON, 1 not a record (first: log line 7)"; empty
// when nothing was skipped.
std::string SkipLine(const SkipTally &skipped);

// Counts a line that is no record (verdict not kRecord or kBlank).
void CountSkipped(LineVerdict verdict, bool lastUnbroken, const std::string &where,
                  SkipTally *skipped);

using RecordSink = void (*)(const ReportRecord &record, void *context);

// Every line of the stream to the sink, one at a time; skipped lines
// counted. name stands for the stream in the first skipped line's place.
// False with errno when reading failed.
bool ReadRecordStream(std::FILE *stream, const std::string &name, RecordSink sink, void *context,
                      SkipTally *skipped);
