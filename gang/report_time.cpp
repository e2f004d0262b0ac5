/*
 * Converts between seconds since 1970 UTC, local hour and day numbers, and text. The calendar
 * arithmetic is done here; the C library is asked only for the local clock, through LocalOffset,
 * on which everything local rests. Hour and day numbers count local wall-clock time from 1970, so
 * they sort and subtract as plain integers. LocalOffset keeps its cache in unguarded statics, so
 * callers must stay on one thread.
 */
#include "gang/report_time.h"

#include <cstdio>
#include <ctime>

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and
// back: the calendar's 400-year cycle, counted from March so the leap day
// comes last.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Day 0 is 1 March of year 0, and 719468 moves it to 1970. For 1970-01-01 the era is 4, yoe 369
  // and doy 306, so doe is 135080; with 4 * 146097 that makes 719468, and the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t *year, unsigned *month, unsigned *day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

// Rounds down for times before 1970 too: -1 second lies in hour -1, where plain division would say
// 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// n digits at text[at]; false when any is not a digit.
bool Digits(const std::string &text, size_t at, size_t n, unsigned *value) {
  if (at + n > text.size()) return false;
  *value = 0;
  for (size_t k = at; k < at + n; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(text[k] - '0');
  }
  return true;
}

// Seconds east of UTC the local clock shows at a moment. The zone's rules
// change at most on the hour, so the last hour's answer is kept.
int64_t LocalOffset(int64_t seconds) {
  // No hour can equal this start value, as hours are seconds divided by 3600, so the first call
  // always asks the library.
  static int64_t cachedHour = INT64_MIN;
  static int64_t cachedOffset = 0;
  const int64_t hour = FloorDiv(seconds, 3600);
  if (hour == cachedHour) return cachedOffset;
  const std::time_t at = static_cast<std::time_t>(hour * 3600);
  const std::tm *local = std::localtime(&at);
  int64_t offset = 0;
  // When localtime can't represent the moment, the offset stays 0 and the time is treated as UTC.
  if (local != nullptr) {
    // The local fields are read as if they were UTC; what they differ by from the true moment is
    // the offset. A clock showing 01:00 at 00:00 UTC gives 3600.
    const int64_t shown = DaysFromCivil(local->tm_year + 1900, static_cast<unsigned>(local->tm_mon + 1),
                                        static_cast<unsigned>(local->tm_mday)) *
                              86400 +
                          local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    offset = shown - hour * 3600;
  }
  cachedHour = hour;
  cachedOffset = offset;
  return offset;
}

// A local wall-clock time as seconds since 1970 UTC.
int64_t FromLocal(int64_t wall) {
  // The offset at the wall time taken as UTC, then once more at the moment
  // found: right on both sides of a change of the clock.
  int64_t guess = wall - LocalOffset(wall);
  // Take a clock going from one hour east to two at 01:00 UTC. For wall time 01:30 the first look
  // gives two hours and a guess of 23:30; there the offset is one hour, and the result is 00:30
  // UTC.
  return wall - LocalOffset(guess);
}

}  // namespace

bool ParseReportTime(const std::string &text, int64_t *seconds, bool *dateOnly) {
  unsigned year = 0, month = 0, day = 0;
  // The length is tested before any single character is read, so a short text is refused without
  // reading past its end.
  if (!Digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text[7] != '-' || !Digits(text, 8, 2, &day)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const int64_t days = DaysFromCivil(year, month, day);
  // The day must exist: 31 April comes back as 1 May.
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  if (m != month || d != day) return false;
  *dateOnly = text.size() == 10;
  // A date alone means local midnight at its start.
  if (*dateOnly) {
    *seconds = FromLocal(days * 86400);
    return true;
  }
  unsigned hour = 0, minute = 0, second = 0;
  if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, &hour) || text.size() < 16 ||
      text[13] != ':' || !Digits(text, 14, 2, &minute) || hour > 23 || minute > 59) {
    return false;
  }
  size_t at = 16;
  if (at < text.size() && text[at] == ':') {
    // 60 admits a leap second, which is counted as the first second of the next minute.
    if (!Digits(text, at + 1, 2, &second) || second > 60) return false;
    at += 3;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      // A fraction needs at least one digit but is then dropped, as the result holds whole
      // seconds.
      ++at;
      const size_t digits = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == digits) return false;
    }
  }
  const int64_t wall = days * 86400 + hour * 3600 + minute * 60 + second;
  // Without a zone the time is taken as local.
  if (at == text.size()) {
    *seconds = FromLocal(wall);
    return true;
  }
  if (text[at] == 'Z' && at + 1 == text.size()) {
    *seconds = wall;
    return true;
  }
  unsigned zoneHours = 0, zoneMinutes = 0;
  const char sign = text[at];
  if ((sign != '+' && sign != '-') || !Digits(text, at + 1, 2, &zoneHours) || zoneHours > 23) {
    return false;
  }
  at += 3;
  if (at < text.size() && text[at] == ':') ++at;
  // The minutes of the zone may be left out or follow with or without a colon: +02, +0200 and
  // +02:00 mean the same.
  if (at != text.size() && (!Digits(text, at, 2, &zoneMinutes) || zoneMinutes > 59 || at + 2 != text.size())) {
    return false;
  }
  // East is positive and is subtracted: 12:00+02:00 becomes 10:00 UTC.
  const int64_t offset = static_cast<int64_t>(zoneHours * 3600 + zoneMinutes * 60) * (sign == '+' ? 1 : -1);
  *seconds = wall - offset;
  return true;
}

// When the clock goes back an hour, two real hours share one number.
int64_t LocalHour(int64_t seconds) { return FloorDiv(seconds + LocalOffset(seconds), 3600); }

int64_t LocalDay(int64_t seconds) { return FloorDiv(seconds + LocalOffset(seconds), 86400); }

// Leads back from LocalDay's number to the moment that day begins.
int64_t LocalMidnight(int64_t day) { return FromLocal(day * 86400); }

std::string DayText(int64_t day) {
  int64_t year = 0;
  unsigned month = 0, dayOfMonth = 0;
  CivilFromDays(day, &year, &month, &dayOfMonth);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(year), month, dayOfMonth);
  return text;
}

std::string HourText(int64_t hour) {
  char text[16];
  // The remainder is taken from the floored day, so hour -1 reads 23:00 on 1969-12-31.
  std::snprintf(text, sizeof text, " %02d:00", static_cast<int>(hour - FloorDiv(hour, 24) * 24));
  return DayText(FloorDiv(hour, 24)) + text;
}

std::string LocalTimeText(int64_t seconds) {
  const int64_t wall = seconds + LocalOffset(seconds);
  // Floored in the same way, so the time of day is 0 to 86399 even before 1970.
  const int64_t inDay = wall - FloorDiv(wall, 86400) * 86400;
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return DayText(FloorDiv(wall, 86400)) + text;
}

std::string UtcTimeText(int64_t seconds) {
  const int64_t inDay = seconds - FloorDiv(seconds, 86400) * 86400;
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return DayText(FloorDiv(seconds, 86400)) + text;
}
