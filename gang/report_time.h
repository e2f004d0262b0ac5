// Times for the supervisor's report: the records' ISO 8601 stamps, the
// --since and --until words, and the local hours and days the figures are
// grouped by (a shift is counted on the clock of the room it works in).
#pragma once

#include <cstdint>
#include <string>

// "YYYY-MM-DDTHH:MM[:SS[.fff]]" with "Z" or "+HH:MM"/"-HH:MM" (a space may
// stand for the T), or a date "YYYY-MM-DD": seconds since 1970 (UTC). A
// time without a zone is local time. A date alone is its midnight, and
// *dateOnly says so.
bool ParseReportTime(const std::string &text, int64_t *seconds, bool *dateOnly);

// The local clock's hour and day a moment falls in, as whole hours and days
// counted from 1970-01-01 00:00 of that clock.
int64_t LocalHour(int64_t seconds);
int64_t LocalDay(int64_t seconds);
// The moment a local day from LocalDay begins.
int64_t LocalMidnight(int64_t day);

// "YYYY-MM-DD" of a day from LocalDay; "YYYY-MM-DD HH:00" of an hour from
// LocalHour; "YYYY-MM-DD HH:MM:SS" local of a moment.
std::string DayText(int64_t day);
std::string HourText(int64_t hour);
std::string LocalTimeText(int64_t seconds);
// "YYYY-MM-DDTHH:MM:SSZ" of a moment.
std::string UtcTimeText(int64_t seconds);
