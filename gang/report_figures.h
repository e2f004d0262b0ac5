// The figures of the supervisor's report, gathered record by record: the
// totals by host, day and hour, each slot of each station, the causes of
// failure, the time per board and the numbers. Every table is bounded (what
// does not fit goes into an "other" row), so a log of any length and any
// content is summed in constant memory.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gang/report_read.h"

struct Tally {
  uint64_t boards = 0;
  uint64_t passed = 0;
  uint64_t Failed() const { return boards - passed; }
};

// The bounds of the tables; beyond them, new keys are summed in one "other"
// row.
constexpr size_t kMaxHosts = 1000;
constexpr size_t kMaxSlots = 10000;
constexpr size_t kMaxCauses = 1000;
constexpr size_t kMaxHours = 200000;  // over 20 years of hours
constexpr size_t kMaxHostHours = 200000;

// Seconds per passing board, in tenths of a second up to an hour: the median
// is exact to 0.1 s in fixed memory.
struct DurationHistogram {
  static constexpr size_t kBuckets = 36000;
  std::vector<uint32_t> tenths = std::vector<uint32_t>(kBuckets + 1, 0);  // the last: an hour or more
  uint64_t count = 0;
  double sum = 0;
  void Add(double seconds);
  // The median in seconds (the lower middle for an even count); 0 when empty,
  // and 3600 standing for "an hour or more".
  double Median() const;
};

struct SlotKey {
  std::string host;
  bool numbered = false;  // a gang's slot number; else the port names the slot
  int64_t slot = 0;
  std::string port;
  bool operator<(const SlotKey &other) const;
};

struct SlotFigures {
  Tally tally;
  std::string port;  // the last port seen for a numbered slot
  int64_t traySlots = 0;
};

struct CauseFigures {
  std::string kind;
  std::string line;  // as grouped (a mismatch's address masked)
  uint64_t count = 0;
  // The first board of this cause seen: where and when, and its own line.
  std::string port;
  std::string host;
  int64_t time = 0;
  std::string exampleLine;
};

// A slot failing well above the rest of its station: the slot's failures
// tested against the rest's by a one-sided Fisher exact test, flagged when
// its p-value is below kFlagAlpha shared among the station's slots
// (Bonferroni), with at least kFlagMinBoards boards and kFlagMinFailures
// failures in the slot.
constexpr double kFlagAlpha = 0.05;
constexpr uint64_t kFlagMinBoards = 10;
constexpr uint64_t kFlagMinFailures = 3;

struct SlotFlag {
  SlotKey key;
  SlotFigures figures;
  Tally rest;          // the station's other slots together
  size_t stationSlots = 0;
  double p = 1;        // P(at least this many failures | the station's totals)
  double limit = 0;    // kFlagAlpha / stationSlots
  bool flagged = false;
};

struct ReportFigures {
  Tally all;
  std::map<std::string, Tally> hosts;  // "" : host not known
  std::map<int64_t, Tally> days;       // LocalDay
  std::map<int64_t, Tally> hours;      // LocalHour
  std::map<std::string, std::set<int64_t>> hostHours;  // each host's active hours
  size_t hostHourCount = 0;
  std::map<SlotKey, SlotFigures> slots;
  std::map<std::pair<std::string, std::string>, CauseFigures> causes;  // kind, line
  DurationHistogram passTimes;
  uint64_t numbersGiven = 0;
  uint64_t numbersBurned = 0;
  bool anyNumbered = false;
  uint64_t lowestGiven = 0, highestGiven = 0;
  int64_t first = 0, last = 0;  // the earliest and latest record
  bool overflowHours = false;    // hours or a host's hours past their bound: not all in the tables
  // The records taken before a gang record of the same run names its host.
  std::vector<ReportRecord> waiting;
  std::map<std::string, std::string> runHosts;  // gang_run -> host, the latest few
};

// Within --since (inclusive) and --until (exclusive), when set.
struct TimeWindow {
  bool hasSince = false, hasUntil = false;
  int64_t since = 0, until = 0;
  bool Holds(int64_t time) const {
    return (!hasSince || time >= since) && (!hasUntil || time < until);
  }
};

void AddRecord(ReportFigures *figures, const ReportRecord &record);
// After the last record: the records still waiting for their host counted
// as of an unknown host.
void FinishFigures(ReportFigures *figures);

// "station-01" or "(host not known)".
std::string HostName(const std::string &host);

// The slots of each station with the test against the rest of it.
std::vector<SlotFlag> SlotFlags(const ReportFigures &figures);

// The causes, most boards first (then by kind and line).
std::vector<CauseFigures> RankedCauses(const ReportFigures &figures);

// Boards per active hour (an hour of the clock with at least one record).
double BoardsPerHour(uint64_t boards, size_t activeHours);

// The rows of the totals: all, each host, each day, with boards per active
// hour of each.
struct TotalsRow {
  std::string name;
  bool indented = false;  // a host's or a day's
  Tally tally;
  double perHour = 0;
};
std::vector<TotalsRow> TotalsRows(const ReportFigures &figures);

// One-sided Fisher exact test: the chance of at least `failed` failures in
// `drawn` boards taken from `total` boards holding `failures` failures.
double FisherUpperTail(uint64_t total, uint64_t failures, uint64_t drawn, uint64_t failed);
