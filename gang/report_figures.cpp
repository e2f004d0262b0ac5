/*
 * Adds run records one by one to size-limited tables and derives the report's rows, flags and
 * ranking from them. AddRecord settles the host of a record and passes it to Tabulate, which does
 * the counting; a gang-only record without a host may have to wait until its run's host is known.
 * FinishFigures has to follow the last record, or those still waiting are missing from the totals.
 * SlotFlags, RankedCauses and TotalsRows only read the figures.
 */
#include "gang/report_figures.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "gang/report_cause.h"
#include "gang/report_time.h"

namespace {

// Records of a gang's slot that left no record of its own carry no host;
// they wait (at most this many) for another record of the same gang run.
constexpr size_t kMaxWaiting = 4096;
// When a new gang run would go past this, AddRecord forgets all the runs it knows and starts
// again.
constexpr size_t kMaxRunHosts = 1024;
// The control character in front keeps this key apart from an ordinary host name and sorts it
// after ASCII ones.
const char kOther[] = "\x7f(other)";

void Count(Tally *tally, bool passed) {
  ++tally->boards;
  tally->passed += passed ? 1 : 0;
}

// The row for key, or the "other" row once the table is full.
template <typename Map, typename Key>
typename Map::mapped_type *Row(Map *map, const Key &key, size_t limit, const Key &other) {
  // Looked up before the limit is tested, so a key that has a row goes on counting in a full
  // table.
  auto found = map->find(key);
  if (found != map->end()) return &found->second;
  // The "other" row comes on top of the limit, so a table can reach limit + 1 rows.
  if (map->size() >= limit) return &(*map)[other];
  return &(*map)[key];
}

void Tabulate(ReportFigures *figures, const ReportRecord &record) {
  const bool passed = record.passed;
  Count(&figures->all, passed);
  // Count has already run, so 1 means this is the first record and there is no earlier time to
  // compare with.
  if (figures->all.boards == 1 || record.time < figures->first) figures->first = record.time;
  if (figures->all.boards == 1 || record.time > figures->last) figures->last = record.time;
  const std::string host = record.host;
  Count(Row(&figures->hosts, host, kMaxHosts, std::string(kOther)), passed);
  const int64_t hour = LocalHour(record.time);
  // INT64_MAX is the key of the "other" days; it sorts last, and TotalsRows recognises it.
  Count(Row(&figures->days, LocalDay(record.time), kMaxHours, INT64_MAX), passed);
  // Hours have no "other" row: a new hour past the limit is left out and the overflow is marked
  // instead.
  if (figures->hours.size() < kMaxHours || figures->hours.count(hour) != 0) {
    Count(&figures->hours[hour], passed);
  } else {
    figures->overflowHours = true;
  }
  // Depends on the hosts row having been made above. A host that found no room there is absent, so
  // its hours go to the same "other" key as its boards.
  std::set<int64_t> &active = figures->hostHours[figures->hosts.count(host) ? host : kOther];
  if (active.count(hour) == 0) {
    // The limit applies to the hours of all hosts together, not to each host.
    if (figures->hostHourCount < kMaxHostHours) {
      active.insert(hour);
      ++figures->hostHourCount;
    } else {
      figures->overflowHours = true;
    }
  }

  SlotKey key;
  key.host = host;
  key.numbered = record.hasSlot;
  key.slot = record.slot;
  // The port is part of the key only without a slot number, so a numbered slot that moves to
  // another port stays one row.
  if (!record.hasSlot) key.port = record.port;
  SlotKey other;
  other.host = kOther;
  SlotFigures *slot = Row(&figures->slots, key, kMaxSlots, other);
  Count(&slot->tally, passed);
  // The last port named by a record is the one kept.
  if (!record.port.empty()) slot->port = record.port;
  if (record.gangSlots > slot->traySlots) slot->traySlots = record.gangSlots;

  if (passed && record.timed) figures->passTimes.Add(record.seconds);
  if (record.numbered) {
    figures->anyNumbered = true;
    if (passed) {
      // Has to be read before numbersGiven goes up, since 0 means there is no range yet to compare
      // with.
      const bool first = figures->numbersGiven == 0;
      if (first || record.number < figures->lowestGiven) figures->lowestGiven = record.number;
      if (first || record.number > figures->highestGiven) figures->highestGiven = record.number;
      ++figures->numbersGiven;
    } else {
      // The number of a failed board counts as burned and does not widen the range given.
      ++figures->numbersBurned;
    }
  }
  if (passed) return;
  const std::string line = CauseLine(record);
  std::pair<std::string, std::string> causeKey(CauseKind(record), CauseGroupLine(line));
  // Only a new cause is affected by a full table; known ones keep their own row.
  const bool full = figures->causes.size() >= kMaxCauses && figures->causes.count(causeKey) == 0;
  if (full) causeKey = std::make_pair(std::string(kOther), std::string());
  CauseFigures *cause = &figures->causes[causeKey];
  // The first record of a cause provides its example, with the address unmasked; later ones only
  // raise the count.
  if (cause->count == 0) {
    cause->kind = full ? "other" : causeKey.first;
    cause->line = full ? "(more kinds of error line than the table holds)" : causeKey.second;
    cause->port = record.port;
    cause->host = record.host;
    cause->time = record.time;
    cause->exampleLine = line;
  }
  ++cause->count;
}

}  // namespace

void DurationHistogram::Add(double seconds) {
  // Written as a negation so that NaN, for which every comparison is false, becomes 0 along with
  // negative times.
  if (!(seconds >= 0)) seconds = 0;
  // Rounds to the nearest tenth: 12.34 s gives floor(123.9), bucket 123.
  const double tenth = std::floor(seconds * 10 + 0.5);
  // The last bucket takes all longer times. The comparison comes before the cast, as converting a
  // double too large for size_t is undefined.
  const size_t bucket = tenth >= kBuckets ? kBuckets : static_cast<size_t>(tenth);
  ++tenths[bucket];
  ++count;
  sum += seconds;
}

double DurationHistogram::Median() const {
  if (count == 0) return 0;
  // Four times of 1, 2, 3 and 4 s give wanted = 2, so the result is 2.0 and not 2.5.
  const uint64_t wanted = (count + 1) / 2;  // the lower middle
  uint64_t seen = 0;
  for (size_t k = 0; k <= kBuckets; ++k) {
    seen += tenths[k];
    if (seen >= wanted) return static_cast<double>(k) / 10.0;
  }
  return kBuckets / 10.0;
}

bool SlotKey::operator<(const SlotKey &other) const {
  if (host != other.host) return host < other.host;
  // The two differ at this point, so returning this side's flag puts numbered keys ahead and keeps
  // the order strict, as std::map needs.
  if (numbered != other.numbered) return numbered;  // the gang's slots first
  if (slot != other.slot) return slot < other.slot;
  return port < other.port;
}

void AddRecord(ReportFigures *figures, const ReportRecord &record) {
  if (!record.host.empty() && !record.gangRun.empty()) {
    if (figures->runHosts.size() >= kMaxRunHosts && figures->runHosts.count(record.gangRun) == 0) {
      // Costs no counts: a later record without a host from a forgotten run waits until its host
      // is seen again.
      figures->runHosts.clear();
    }
    std::string &known = figures->runHosts[record.gangRun];
    if (known != record.host) known = record.host;
    // Those of this run that waited for it.
    auto &waiting = figures->waiting;
    // After an erase the next record moves into position k, so k advances only when nothing was
    // removed.
    for (size_t k = 0; k < waiting.size();) {
      if (waiting[k].gangRun != record.gangRun) {
        ++k;
        continue;
      }
      waiting[k].host = record.host;
      Tabulate(figures, waiting[k]);
      waiting.erase(waiting.begin() + static_cast<long>(k));
    }
  }
  // Only gang-only records wait; any other record without a host is counted at once under the
  // empty host.
  if (record.host.empty() && record.gangOnly) {
    auto known = figures->runHosts.find(record.gangRun);
    if (known != figures->runHosts.end()) {
      ReportRecord placed = record;
      placed.host = known->second;
      Tabulate(figures, placed);
      return;
    }
    if (figures->waiting.size() >= kMaxWaiting) {
      // With the waiting list full, the oldest is counted without a host to make room.
      Tabulate(figures, figures->waiting.front());
      figures->waiting.erase(figures->waiting.begin());
    }
    figures->waiting.push_back(record);
    return;
  }
  Tabulate(figures, record);
}

void FinishFigures(ReportFigures *figures) {
  // Their host never turned up, so they count under the empty name, which HostName shows as "(host
  // not known)".
  for (const ReportRecord &record : figures->waiting) Tabulate(figures, record);
  figures->waiting.clear();
}

std::string HostName(const std::string &host) {
  if (host.empty()) return "(host not known)";
  if (host == kOther) return "(other hosts)";
  return host;
}

// The chance that a slot with drawn of the station's total boards gets at least failed of its
// failures, if failures fell at random. For total 10, failures 2, drawn 5 and failed 2 it is 1 *
// 56 / 252, about 0.22.
double FisherUpperTail(uint64_t total, uint64_t failures, uint64_t drawn, uint64_t failed) {
  if (drawn > total || failures > total) return 1;
  // Works in logarithms, as the factorials themselves would overflow a double; lgamma(n + 1) is
  // the log of n factorial.
  auto logChoose = [](double n, double k) {
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
  };
  const uint64_t most = std::min(drawn, failures);
  // With 10 boards, 5 failures and 8 drawn, at least 3 failures must be among them. The test keeps
  // the unsigned subtraction from wrapping.
  const uint64_t least = drawn + failures > total ? drawn + failures - total : 0;
  const double whole = logChoose(static_cast<double>(total), static_cast<double>(drawn));
  double p = 0;
  for (uint64_t x = std::max(failed, least); x <= most; ++x) {
    p += std::exp(logChoose(static_cast<double>(failures), static_cast<double>(x)) +
                  logChoose(static_cast<double>(total - failures), static_cast<double>(drawn - x)) -
                  whole);
  }
  // Rounding in the sum can carry it slightly past 1.
  return std::min(p, 1.0);
}

std::vector<SlotFlag> SlotFlags(const ReportFigures &figures) {
  std::map<std::string, Tally> stations;
  std::map<std::string, size_t> counts;
  for (const auto &slot : figures.slots) {
    Tally &station = stations[slot.first.host];
    station.boards += slot.second.tally.boards;
    station.passed += slot.second.tally.passed;
    ++counts[slot.first.host];
  }
  std::vector<SlotFlag> flags;
  for (const auto &slot : figures.slots) {
    SlotFlag flag;
    flag.key = slot.first;
    flag.figures = slot.second;
    const Tally &station = stations[slot.first.host];
    flag.rest.boards = station.boards - slot.second.tally.boards;
    flag.rest.passed = station.passed - slot.second.tally.passed;
    flag.stationSlots = counts[slot.first.host];
    // The error rate is shared among the station's slots, so that more slots do not mean more
    // chance flags: with 4 slots each must fall below a quarter of kFlagAlpha.
    flag.limit = kFlagAlpha / static_cast<double>(flag.stationSlots);
    const Tally &own = slot.second.tally;
    flag.p = FisherUpperTail(station.boards, station.Failed(), own.boards, own.Failed());
    // A lone slot has no others to be compared with, and the "other" row mixes stations. The
    // minimums keep a few unlucky boards from raising a flag.
    flag.flagged = flag.stationSlots > 1 && slot.first.host != kOther && own.boards >= kFlagMinBoards &&
                   own.Failed() >= kFlagMinFailures && flag.p < flag.limit;
    flags.push_back(flag);
  }
  return flags;
}

std::vector<CauseFigures> RankedCauses(const ReportFigures &figures) {
  std::vector<CauseFigures> causes;
  for (const auto &cause : figures.causes) causes.push_back(cause.second);
  // The stable sort leaves causes with equal counts in the map's order, by kind and then line, so
  // the ranking does not depend on input order.
  std::stable_sort(causes.begin(), causes.end(), [](const CauseFigures &a, const CauseFigures &b) {
    return a.count > b.count;
  });
  return causes;
}

double BoardsPerHour(uint64_t boards, size_t activeHours) {
  return activeHours == 0 ? 0 : static_cast<double>(boards) / static_cast<double>(activeHours);
}

std::vector<TotalsRow> TotalsRows(const ReportFigures &figures) {
  std::vector<TotalsRow> rows;
  rows.push_back({"all", false, figures.all, BoardsPerHour(figures.all.boards, figures.hours.size())});
  for (const auto &host : figures.hosts) {
    const auto active = figures.hostHours.find(host.first);
    const size_t hours = active == figures.hostHours.end() ? 0 : active->second.size();
    rows.push_back({HostName(host.first), true, host.second, BoardsPerHour(host.second.boards, hours)});
  }
  for (const auto &day : figures.days) {
    // These boards come from many days whose hours are not kept apart, so the rate is given as 0.
    if (day.first == INT64_MAX) {
      rows.push_back({"(other days)", true, day.second, 0});
      continue;
    }
    // The day's active hours, from the hours of the clock.
    const auto from = figures.hours.lower_bound(day.first * 24);
    // Hour keys run on from day to day: day 2 covers 48 to 71, and the bound at 72 is left out.
    const auto to = figures.hours.lower_bound(day.first * 24 + 24);
    const size_t hours = static_cast<size_t>(std::distance(from, to));
    rows.push_back({DayText(day.first), true, day.second, BoardsPerHour(day.second.boards, hours)});
  }
  return rows;
}
