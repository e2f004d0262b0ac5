// The supervisor's report in-process: records of every version read or
// skipped by name, each cause kind from its error line and stage, the
// figures and the flagged slot from tables of known records, the text
// fitted to a width, and a seeded fuzz of the reader.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "gang/report_cause.h"
#include "gang/report_figures.h"
#include "gang/report_html.h"
#include "gang/report_read.h"
#include "gang/report_text.h"
#include "gang/report_time.h"
#include "tests/gang/report_records.h"

namespace {

// Days and hours on a known clock.
class OnUtc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

LineVerdict Parse(const std::string &line, ReportRecord *record) {
  return ParseRecordLine(line.data(), line.size(), record);
}

// Reads text as a log would be read, into figures.
void ReadText(const std::string &text, ReportFigures *figures, SkipTally *skipped) {
  FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(ReadRecordStream(
      stream, "log", [](const ReportRecord &r, void *f) { AddRecord(static_cast<ReportFigures *>(f), r); },
      figures, skipped));
  fclose(stream);
  FinishFigures(figures);
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// The records of each version this project wrote, as they stood: the keys
// grew, none went.
TEST_F(OnUtc, RecordsOfEveryVersionAreRead) {
  const struct {
    const char *name;
    std::string line;
    bool passed;
    bool gangOnly;
  } cases[] = {
      {"1.0.0 before detail and operation",
       R"({"time":"2026-11-02T10:00:00.123Z","version":"1.0.0","host":"h","backend":"serial",)"
       R"("port":"/dev/ttyUSB0","serial":null,"mode":"p","device_id":255,"child_id":255,"file":"a.hex",)"
       R"("file_bytes":1,"file_sha256":"x","slots":2,"stages":{"select":0.3,"erase":0.1,"write":0.2,)"
       R"("read":0.2,"verify":0.0},"failed_stage":null,"error":null,"status":1})",
       true, false},
      {"1.1.0 --verify",
       R"({"time":"2026-11-20T10:00:00.000Z","version":"1.1.0","host":"h","port":"p","mode":"p",)"
       R"("operation":"verify","stages":{"select":0.3,"read":0.2,"verify":0.0},"failed_stage":null,)"
       R"("error":null,"detail":[],"status":1})",
       true, false},
      {"1.2.0 in a gang's log", Line(RecordLine()), true, false},
      {"a whole run short of its verify",
       R"({"time":"2026-11-20T10:00:00Z","version":"1.2.0","stages":{"select":0.3,"erase":0.1,)"
       R"("write":0.2,"read":0.2},"failed_stage":null,"error":null,"status":1})",
       false, false},
      {"the gang's own record of a killed slot",
       R"({"time":"2026-12-18T08:00:00Z","port":"/dev/ttyUSB2","failed_stage":"erase",)"
       R"("error":"ended by signal 9 in erase","detail":[],"status":null,"slot":3,)"
       R"("gang_run":"run-1","gang_slots":4,"number":null})",
       false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReportRecord record;
    ASSERT_EQ(Parse(c.line, &record), LineVerdict::kRecord);
    EXPECT_EQ(record.passed, c.passed);
    EXPECT_EQ(record.gangOnly, c.gangOnly);
  }
}

// What makes a line a record, key by key: each the reader needs, the
// gang's own record only with its status null, blanks of any white space,
// stage times in whole seconds.
TEST_F(OnUtc, WhatMakesALineARecord) {
  const std::string head = R"({"time":"2026-12-18T08:00:00Z","version":"1.2.0",)";
  const std::string stages = R"("stages":{"select":1,"erase":1,"write":2,"read":1,"verify":0},)";
  const std::string killed = R"({"time":"2026-12-18T08:00:00Z","port":"p","failed_stage":"erase",)"
                             R"("error":"ended by signal 9 in erase","detail":[],"slot":3,"gang_run":"r",)";
  const struct {
    const char *name;
    std::string line;
    LineVerdict verdict;
    bool passed;
  } cases[] = {
      {"whole seconds", head + stages + R"("failed_stage":null,"error":null,"status":1})",
       LineVerdict::kRecord, true},
      {"no error key", head + stages + R"("failed_stage":null,"status":1})", LineVerdict::kNotRecord, false},
      {"no status key", head + stages + R"("failed_stage":null,"error":null})", LineVerdict::kNotRecord,
       false},
      {"no stages key", head + R"("failed_stage":null,"error":null,"status":1})", LineVerdict::kNotRecord,
       false},
      {"the gang's own, status null", killed + R"("status":null})", LineVerdict::kRecord, false},
      {"the gang's own with a status", killed + R"("status":0})", LineVerdict::kNotRecord, false},
      {"a carriage return alone", "\r", LineVerdict::kBlank, false},
      {"white space", " \t\r", LineVerdict::kBlank, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReportRecord record;
    ASSERT_EQ(Parse(c.line, &record), c.verdict);
    EXPECT_EQ(record.passed, c.passed);
  }
}

TEST_F(OnUtc, LinesThatAreNoRecordAreCountedByName) {
  const std::string whole = Line(RecordLine());
  const std::string log = whole + "\n" +
                          "not json at all\n"
                          "\n"
                          "[1,2,3]\n" +
                          R"({"time":"2026-12-18T08:00:00Z","status":1})" "\n" +
                          R"({"time":"yesterday","version":"1.2.0","stages":{},"failed_stage":null,"error":null,"status":1})" "\n" +
                          R"({"time":"2026-12-18T08:00:00Z","version":"2.0.0","stages":{},"failed_stage":null,"error":null,"status":1})" "\n" +
                          R"({"time":"2026-12-18T08:00:00Z","version":"1.2.0","stages":{},"failed_stage":null,"error":null,"status":"1"})" "\n" +
                          whole + "\n" + whole.substr(0, whole.size() / 2);
  ReportFigures figures;
  SkipTally skipped;
  ReadText(log, &figures, &skipped);
  EXPECT_EQ(figures.all.boards, 2u);
  EXPECT_EQ(SkipLine(skipped),
            "7 lines skipped: 1 not JSON, 1 torn at the end, 4 not a record, 1 of an unknown "
            "version (first: log line 2)");

  // Three lines of two kinds, in the words the man page gives.
  SkipTally three;
  three.notJson = 2;
  three.notRecord = 1;
  EXPECT_EQ(SkipLine(three), "3 lines skipped: 2 not JSON, 1 not a record");
  EXPECT_EQ(SkipLine(SkipTally()), "");
}

// A line longer than the reader keeps is skipped whole, also as the torn
// last line; the others are read. A line of just the limit is read.
TEST_F(OnUtc, AnOverlongLineIsSkippedAndTheNextRead) {
  const std::string record = Line(RecordLine());
  const struct {
    const char *name;
    std::string log;
    std::string skipped;
  } cases[] = {
      {"then a record", std::string(kReportLineLimit + 10, 'x') + "\n" + record + "\n",
       "1 line skipped: 1 too long (first: log line 1)"},
      {"torn at the end", record + "\n" + std::string(kReportLineLimit + 1, 'x'),
       "1 line skipped: 1 too long (first: log line 2)"},
      {"just the limit", std::string(kReportLineLimit, 'x') + "\n" + record + "\n",
       "1 line skipped: 1 not JSON (first: log line 1)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReportFigures figures;
    SkipTally skipped;
    ReadText(c.log, &figures, &skipped);
    EXPECT_EQ(figures.all.boards, 1u);
    EXPECT_EQ(SkipLine(skipped), c.skipped);
  }
}

// A log long enough to be parsed in several batches at once, and to fill
// them all before its end: every record counted once, in the order of the
// log (the first board of a cause is the first in the log), and the
// skipped lines named by their own numbers.
TEST_F(OnUtc, ALongLogIsReadWholeAndInOrder) {
  const std::string whole = Line(RecordLine());
  RecordLine first = Failed(RecordLine(), "select", "Time-out in getb");
  first.port = "/dev/first";
  RecordLine later = first;
  later.port = "/dev/later";
  const int count = 16000;  // over four batches of 2 MiB
  std::string log;
  for (int k = 1; k <= count; ++k) {
    if (k == 9001 || k == 15000) {
      log += "not json\n";
    } else if (k == 5000) {
      log += Line(first) + "\n";
    } else if (k == 14000) {
      log += Line(later) + "\n";
    } else {
      log += whole + "\n";
    }
  }
  ASSERT_GT(log.size(), size_t{4} * (2 << 20));
  ReportFigures figures;
  SkipTally skipped;
  ReadText(log, &figures, &skipped);
  EXPECT_EQ(figures.all.boards, static_cast<uint64_t>(count - 2));
  EXPECT_EQ(figures.all.Failed(), 2u);
  EXPECT_EQ(SkipLine(skipped), "2 lines skipped: 2 not JSON (first: log line 9001)");
  const std::vector<CauseFigures> causes = RankedCauses(figures);
  ASSERT_EQ(causes.size(), 1u);
  EXPECT_EQ(causes[0].port, "/dev/first");
}

TEST_F(OnUtc, EachCauseKindFromItsErrorLineAndStage) {
  const struct {
    const char *stage;
    const char *error;
    const char *kind;
    const char *line;
  } cases[] = {
      {"select", "Time-out in getb", "silent board", "Error:Time-out in getb"},
      {"select", "Failed: There is no ID 7 device", "wrong ID", "Error:Failed: There is no ID 7 device"},
      {"select", "not existing.", "no child", "Error:not existing."},
      {"select", "return value 5", "child refused", "Error:return value 5"},
      {"select", "Found no FT device", "no adapter", "Error:Found no FT device"},
      {"select", "FT_Open failed", "port busy", "Error:FT_Open failed"},
      {"select", "FT_ResetPort failed", "port set-up", "Error:FT_ResetPort failed"},
      {"erase", "Time-out in getb", "hang-up", "Error:Time-out in getb"},
      {"write", "Time-out in getb", "hang-up", "Error: Time-out in getb"},
      {"read", "Time-out in Read", "hang-up", "Error: Time-out in Read"},
      {"erase", "", "wrong reply", "Error:"},
      {"write", "FT_SetTimeouts failed", "wrong reply", "Error: FT_SetTimeouts failed"},
      {"write", "Write ftStatus 4", "adapter fault", "Error: Write ftStatus 4"},
      {"erase", "putw BytesWritten miss match.", "adapter fault", "Error:putw BytesWritten miss match."},
      {"verify", "code miss match in address 0005", "read-back mismatch",
       "Error:code miss match in address 0005"},
      {"file", "unable to opne target file", "file error", "Error:unable to opne target file"},
      {"file", "Illigal file format!!", "file error", "Error:Illigal file format!!"},
      {"file", "unknown code", "file error", "Error:unknown code"},
      {"command_line", "unknown mode option", "refused settings", "Error:unknown mode option"},
      {"command_line", "bad HEXFLASH_NUMBER", "refused settings", "Error:bad HEXFLASH_NUMBER"},
      {"write", "interrupted", "stop", "Error: interrupted"},
      {"run", "Time-out in getb", "hang-up", "Error:Time-out in getb"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " " + c.error);
    ReportRecord record;
    ASSERT_EQ(Parse(Line(Failed(RecordLine(), c.stage, c.error)), &record), LineVerdict::kRecord);
    EXPECT_FALSE(record.passed);
    EXPECT_EQ(CauseKind(record), c.kind);
    EXPECT_EQ(CauseLine(record), c.line);
  }
  // A write that failed on an adapter that went away says so in its detail.
  RecordLine gone = Failed(RecordLine(), "write", "Write ftStatus 4");
  gone.detail = "/dev/ttyUSB0: the adapter was disconnected during row 3";
  ReportRecord record;
  ASSERT_EQ(Parse(Line(gone), &record), LineVerdict::kRecord);
  EXPECT_EQ(CauseKind(record), "unplugged");
  // The gang's record of a slot it had to kill.
  ASSERT_EQ(Parse(R"({"time":"2026-12-18T08:00:00Z","port":"p","failed_stage":"erase",)"
                  R"("error":"ended by signal 9 in erase","detail":[],"status":null,"slot":3,)"
                  R"("gang_run":"r","gang_slots":4,"number":null})",
                  &record),
            LineVerdict::kRecord);
  EXPECT_EQ(CauseKind(record), "killed");
}

// Eight slots on one station, slot 3 failing often; a second station
// without a bad slot; numbers on every board; known times.
std::string ShiftLog() {
  std::string log;
  int number = 1000;
  for (int tray = 0; tray < 20; ++tray) {
    for (int slot = 1; slot <= 8; ++slot) {
      RecordLine r;
      char time[64];
      std::snprintf(time, sizeof time, "2026-12-18T%02d:%02d:%02d.000Z", 8 + tray / 4, tray % 4 * 15, slot);
      r.time = time;
      r.slot = slot;
      r.port = "/dev/ttyUSB" + std::to_string(slot - 1);
      r.gangRun = "run-" + std::to_string(tray);
      r.seconds = 10 + slot;  // medians of 10..18 s
      RecordLine other = r;
      r.number = number++;
      if (slot == 3 && tray % 2 == 0) {
        r = Failed(r, "select", "Time-out in getb");
      } else if (slot == 5 && tray == 7) {
        r = Failed(r, "verify", "code miss match in address 00" + std::to_string(10 + tray));
      }
      log += Line(r) + "\n";
      other.host = "station-02";
      other.gangRun += "b";
      other.number = number++;
      if (slot == 6 && tray == 4) other = Failed(other, "write", "Time-out in getb");
      log += Line(other) + "\n";
    }
  }
  return log;
}

TEST_F(OnUtc, FiguresOfAShiftWithAFailingSlot) {
  ReportFigures figures;
  SkipTally skipped;
  ReadText(ShiftLog(), &figures, &skipped);
  EXPECT_EQ(skipped.Total(), 0u);
  const std::string text = Joined(ReportLines(figures, 0));
  const char *const expected[] = {
      "320 boards from 2026-12-18 08:00:01 to 2026-12-18 12:45:08 (local time)\n\n"
      "Totals       boards PASS FAIL yield per h\n"
      "all             320  308   12 96.2%  64.0\n"
      "  station-01    160  149   11 93.1%  32.0\n"
      "  station-02    160  159    1 99.4%  32.0\n"
      "  2026-12-18    320  308   12 96.2%  64.0\n",
      "    slot 2 /dev/ttyUSB1     20    0  0.0%\n"
      "    slot 3 /dev/ttyUSB2     20   10 50.0%  FLAGGED\n"
      "    slot 4 /dev/ttyUSB3     20    0  0.0%\n"
      "    slot 5 /dev/ttyUSB4     20    1  5.0%\n",
      "    slot 6 /dev/ttyUSB5     20    1  5.0%\n",
      "  station-01 slot 3 /dev/ttyUSB2 FLAGGED: 10 of 20 boards failed (50.0%) against 1 of 140 "
      "(0.7%) on the other slots of station-01: p = 8.4e-10 below 0.0063 (one-sided Fisher exact "
      "test; 0.05 shared by 8 slots)\n\n",
      "Causes, most boards first:\n"
      "     10  silent board: Error:Time-out in getb\n"
      "         first: /dev/ttyUSB2 on station-01 at 2026-12-18 08:00:03\n"
      "      1  hang-up: Error: Time-out in getb\n"
      "         first: /dev/ttyUSB5 on station-02 at 2026-12-18 09:00:06\n"
      "      1  read-back mismatch: Error:code miss match in address ....\n"
      "         first: /dev/ttyUSB4 on station-01 at 2026-12-18 09:45:05, Error:code miss match in "
      "address 0017\n\n"
      "Throughput: 64.0 boards per hour (320 boards in 5 active hours); median time per passing "
      "board 15.0 s (308 boards).\n"
      "Numbers: 308 given (1000 to 1319), 12 burned by failed boards.\n",
  };
  for (const char *part : expected) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  // Only slot 3 of station-01 is flagged, in the text and on the page.
  size_t flags = 0;
  for (const SlotFlag &flag : SlotFlags(figures)) flags += flag.flagged;
  EXPECT_EQ(flags, 1u) << text;
  const std::string page = ReportPage(figures, "");
  for (const char *mark : {"<tr class=\"flagged\">", "<p class=\"flag\">", "<g class=\"slot flagged\">"}) {
    const size_t at = page.find(mark);
    EXPECT_NE(at, std::string::npos) << mark;
    EXPECT_EQ(page.find(mark, at + 1), std::string::npos) << mark;
  }
  EXPECT_NE(page.find("<p class=\"flag\">slot 3 /dev/ttyUSB2 FLAGGED: 10 of 20 boards failed"), std::string::npos);
}

// A slot with few boards is not flagged however it did; nor is a rate a
// station's slots share.
TEST_F(OnUtc, NoFlagWithoutEnoughBoardsOrAgainstAnEvenStation) {
  for (const bool even : {false, true}) {
    SCOPED_TRACE(even ? "every slot fails as often" : "nine boards, all failed");
    std::string log;
    for (int tray = 0; tray < (even ? 20 : 9); ++tray) {
      for (int slot = 1; slot <= 4; ++slot) {
        RecordLine r;
        r.slot = slot;
        const bool fails = even ? tray % 4 == slot - 1 : slot == 2;
        log += Line(fails ? Failed(r, "select", "Time-out in getb") : r) + "\n";
      }
    }
    ReportFigures figures;
    SkipTally skipped;
    ReadText(log, &figures, &skipped);
    for (const SlotFlag &flag : SlotFlags(figures)) EXPECT_FALSE(flag.flagged) << FlagReason(flag);
  }
}

// The flag's least boards and failures, each just met and just missed: a
// slot of four whose other slots never fail.
TEST_F(OnUtc, TheFlagNeedsItsLeastBoardsAndFailures) {
  const struct {
    int boards;
    int failures;
    bool flagged;
  } cases[] = {{10, 3, true}, {9, 3, false}, {10, 2, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + " of " + std::to_string(c.boards));
    std::string log;
    for (int slot = 1; slot <= 4; ++slot) {
      for (int k = 0; k < (slot == 1 ? c.boards : 100); ++k) {
        RecordLine r;
        r.slot = slot;
        log += Line(slot == 1 && k < c.failures ? Failed(r, "select", "Time-out in getb") : r) + "\n";
      }
    }
    ReportFigures figures;
    SkipTally skipped;
    ReadText(log, &figures, &skipped);
    const std::vector<SlotFlag> flags = SlotFlags(figures);
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_EQ(flags[0].flagged, c.flagged) << FlagReason(flags[0]);
    EXPECT_LT(flags[0].p, flags[0].limit) << FlagReason(flags[0]);  // the test alone would flag it
  }
}

// The lines under the tables at their edges: one board and one hour, no
// passing board, a median of exactly an hour and just under, every
// numbered board failed, and no numbers at all.
TEST_F(OnUtc, TheClosingLinesAtTheirEdges) {
  RecordLine numbered;
  numbered.number = 7;
  RecordLine hour;
  hour.seconds = 3600;
  RecordLine underAnHour;
  underAnHour.seconds = 3599.94;
  const struct {
    const char *name;
    std::vector<RecordLine> records;
    std::string throughput;
    std::string numbers;
  } cases[] = {
      {"one board", {numbered},
       "Throughput: 1.0 boards per hour (1 board in 1 active hour); median time per passing board 12.0 s "
       "(1 board).",
       "Numbers: 1 given (7 to 7), 0 burned by failed boards."},
      {"every board failed",
       {Failed(numbered, "select", "Time-out in getb"), Failed(numbered, "erase", "Time-out in getb")},
       "Throughput: 2.0 boards per hour (2 boards in 1 active hour); no passing board with stage times.",
       "Numbers: 0 given, 2 burned by failed boards."},
      {"an hour", {hour},
       "Throughput: 1.0 boards per hour (1 board in 1 active hour); median time per passing board an hour "
       "or more (1 board).",
       "Numbers: none given."},
      {"just under an hour", {underAnHour},
       "Throughput: 1.0 boards per hour (1 board in 1 active hour); median time per passing board 3599.9 s "
       "(1 board).",
       "Numbers: none given."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    for (const RecordLine &r : c.records) log += Line(r) + "\n";
    ReportFigures figures;
    SkipTally skipped;
    ReadText(log, &figures, &skipped);
    const std::vector<std::string> lines = ReportLines(figures, 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.throughput);
    EXPECT_EQ(lines.back(), c.numbers);
  }
}

// A record at midnight is the new day's, one a second before it the old
// day's; each day's boards per hour count only that day's hours.
TEST_F(OnUtc, EachDayHasItsOwnBoardsAndHours) {
  std::string log;
  for (const char *time : {"2026-12-17T09:10:00Z", "2026-12-17T23:59:59Z", "2026-12-18T00:00:00Z"}) {
    RecordLine r;
    r.time = time;
    log += Line(r) + "\n";
  }
  ReportFigures figures;
  SkipTally skipped;
  ReadText(log, &figures, &skipped);
  const std::string text = Joined(ReportLines(figures, 0));
  EXPECT_NE(text.find("all               3    3    0 100.0%   1.0\n"
                      "  station-01      3    3    0 100.0%   1.0\n"
                      "  2026-12-17      2    2    0 100.0%   1.0\n"
                      "  2026-12-18      1    1    0 100.0%   1.0\n"),
            std::string::npos)
      << text;
}

// The gang writes a killed slot's record without a host, maybe before the
// others of its tray: it counts for the station its run's records name.
TEST_F(OnUtc, AKilledSlotCountsForItsRunsStation) {
  const std::string killed =
      R"({"time":"2026-12-18T08:00:00Z","port":"/dev/ttyUSB0","failed_stage":"erase",)"
      R"("error":"ended by signal 9 in erase","detail":[],"status":null,"slot":1,)"
      R"("gang_run":"run-7","gang_slots":2,"number":null})";
  RecordLine other;
  other.slot = 2;
  other.gangRun = "run-7";
  other.host = "station-07";
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "before the others" : "after them");
    ReportFigures figures;
    SkipTally skipped;
    ReadText(before ? killed + "\n" + Line(other) + "\n" : Line(other) + "\n" + killed + "\n", &figures,
             &skipped);
    ASSERT_EQ(figures.hosts.size(), 1u);
    EXPECT_EQ(figures.hosts.begin()->first, "station-07");
    EXPECT_EQ(figures.hosts.begin()->second.boards, 2u);
  }
  // Without another record of its run, its station is not known.
  ReportFigures figures;
  SkipTally skipped;
  ReadText(killed + "\n", &figures, &skipped);
  ASSERT_EQ(figures.hosts.size(), 1u);
  EXPECT_EQ(HostName(figures.hosts.begin()->first), "(host not known)");
}

// What a log holds never becomes markup of the page: a host, a port and an
// error line that look like it are shown as text.
TEST_F(OnUtc, ThePageShowsTheLogsTextsAsText) {
  RecordLine r;
  r.host = "<script>alert(1)</script>";
  r.port = "/dev/\\\"><img src=x>";
  ReportFigures figures;
  SkipTally skipped;
  ReadText(Line(Failed(r, "select", "<b>&amp;</b>")) + "\n", &figures, &skipped);
  ASSERT_EQ(figures.all.boards, 1u);
  const std::string page = ReportPage(figures, "");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("Error:&lt;b&gt;&amp;amp;&lt;/b&gt;"), std::string::npos);
}

TEST(FisherTest, UpperTailOfKnownTables) {
  // All three failures of ten boards in the slot's three: 1 in C(10,3).
  EXPECT_NEAR(FisherUpperTail(10, 3, 3, 3), 1.0 / 120, 1e-12);
  // At least none: certain.
  EXPECT_NEAR(FisherUpperTail(10, 3, 3, 0), 1.0, 1e-12);
  // At least one of 2 failures among 5 of 10 boards: 1 - C(8,5)/C(10,5).
  EXPECT_NEAR(FisherUpperTail(10, 2, 5, 1), 1.0 - 56.0 / 252, 1e-12);
}

// On a narrow terminal every line fits in all but the last column; names
// give way and long lines wrap onto indented lines.
TEST_F(OnUtc, TheTextFitsTheTerminal) {
  ReportFigures figures;
  SkipTally skipped;
  std::string log = ShiftLog();
  RecordLine longPort;
  longPort.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
  longPort.slot = 0;
  log += Line(Failed(longPort, "select", "Failed: There is no ID 255 device")) + "\n";
  ReadText(log, &figures, &skipped);
  for (const int columns : {40, 60, 80}) {
    SCOPED_TRACE(columns);
    const std::vector<std::string> lines = ReportLines(figures, columns);
    for (const std::string &line : lines) EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
    const std::string text = Joined(lines);
    // The long port's row, its name cut from the left.
    bool cut = false;
    for (const std::string &line : lines) {
      cut = cut || (line.find("..") != std::string::npos && line.find("port0 ") != std::string::npos &&
                    line.find(" 100.0%") != std::string::npos);
    }
    EXPECT_TRUE(cut) << text;
    EXPECT_NE(text.find("FLAGGED"), std::string::npos) << text;
  }
  // Not a terminal: every line whole, and a station's numbered slots
  // before the boards known by their port alone.
  const std::string whole = Joined(ReportLines(figures, 0));
  EXPECT_NE(whole.find(longPort.port), std::string::npos);
  EXPECT_LT(whole.find("slot 8 /dev/ttyUSB7"), whole.find(longPort.port)) << whole;
  // Too narrow for every figure: a name keeps eight places all the same.
  const std::vector<std::string> narrow = ReportLines(figures, 30);
  const std::string text = Joined(narrow);
  for (const char *name : {"\nall      ", "\n  ..n-01 ", "\n  ..2-18 "}) {
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  }
}

TEST_F(OnUtc, MedianFromTheHistogram) {
  DurationHistogram times;
  EXPECT_EQ(times.Median(), 0);
  for (const double s : {14.04, 3.0, 9.96, 20.0}) times.Add(s);
  EXPECT_DOUBLE_EQ(times.Median(), 10.0);  // the lower middle, to a tenth
  times.Add(7200);
  EXPECT_DOUBLE_EQ(times.Median(), 14.0);
}

TEST_F(OnUtc, TimesAndDates) {
  const struct {
    const char *text;
    bool ok;
    int64_t seconds;
    bool dateOnly;
  } cases[] = {
      {"2026-12-18T08:01:02.123Z", true, 1797580862, false},
      {"2026-12-18T08:01:02Z", true, 1797580862, false},
      {"2026-12-18 08:01", true, 1797580860, false},
      {"2026-12-18T09:01:02+01:00", true, 1797580862, false},
      {"2026-12-18T03:01:02-0500", true, 1797580862, false},
      {"2026-12-18", true, 1797552000, true},
      {"2024-02-29", true, 1709164800, true},
      {"2026-02-29", false, 0, false},
      {"2026-13-01", false, 0, false},
      {"2026-12-18T24:00", false, 0, false},
      {"2026-12-18T08:01:02.Z", false, 0, false},
      {"2026-12-18T08:01:02Q", false, 0, false},
      {"2026-12-18T08:01:02+01:59", true, 1797573722, false},
      {"2026-12-18T08:01:02+01:60", false, 0, false},
      {"2026-12-18T08:01:60Z", true, 1797580920, false},
      {"2026-12-18T08:01:61Z", false, 0, false},
      {"18.12.2026", false, 0, false},
      {"", false, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int64_t seconds = 0;
    bool dateOnly = false;
    ASSERT_EQ(ParseReportTime(c.text, &seconds, &dateOnly), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(dateOnly, c.dateOnly);
  }
  EXPECT_EQ(LocalTimeText(1797580862), "2026-12-18 08:01:02");
  EXPECT_EQ(DayText(LocalDay(1797580862)), "2026-12-18");
  EXPECT_EQ(HourText(LocalHour(1797580862)), "2026-12-18 08:00");
  EXPECT_EQ(UtcTimeText(1797580862), "2026-12-18T08:01:02Z");
}

// Mangled logs: never a crash, and every line either a record or counted.
TEST_F(OnUtc, AFuzzedLogIsReadWithoutACrashOrALostLine) {
  std::mt19937 random(38);
  const std::string samples[] = {
      Line(RecordLine()), Line(Failed(RecordLine(), "write", "Time-out in getb")),
      R"({"time":"2026-12-18T08:00:00Z","port":"p","failed_stage":"erase","error":"x","detail":[],)"
      R"("status":null,"slot":3,"gang_run":"r","gang_slots":4,"number":null})"};
  const char pieces[] = "{}[]\",:0123456789.eE-+ \\u00\xff\xc3tfn\n";
  for (int round = 0; round < 300; ++round) {
    std::string log;
    uint64_t lines = 0;
    for (int k = 0; k < 20; ++k) {
      std::string line = samples[random() % 3];
      const int edits = static_cast<int>(random() % 6);
      for (int e = 0; e < edits && !line.empty(); ++e) {
        const size_t at = random() % line.size();
        switch (random() % 4) {
          case 0: line[at] = pieces[random() % (sizeof pieces - 1)]; break;
          case 1: line.erase(at, random() % 8); break;
          case 2: line.insert(at, 1, pieces[random() % (sizeof pieces - 1)]); break;
          default: line = line.substr(0, at); break;
        }
      }
      log += line + "\n";
    }
    if (random() % 2) log.resize(random() % (log.size() + 1));  // torn anywhere
    for (const char c : log) lines += c == '\n';
    ReportFigures figures;
    SkipTally skipped;
    uint64_t records = 0;
    FILE *stream = fmemopen(const_cast<char *>(log.data()), log.size(), "r");
    ASSERT_NE(stream, nullptr);
    struct Seen {
      ReportFigures *figures;
      uint64_t *records;
    } seen{&figures, &records};
    ASSERT_TRUE(ReadRecordStream(
        stream, "fuzz",
        [](const ReportRecord &r, void *s) {
          ++*static_cast<Seen *>(s)->records;
          AddRecord(static_cast<Seen *>(s)->figures, r);
        },
        &seen, &skipped));
    fclose(stream);
    FinishFigures(&figures);
    // Blank lines are neither; every other line is one or the other.
    const bool unbroken = !log.empty() && log.back() != '\n';
    EXPECT_LE(records + skipped.Total(), lines + (unbroken ? 1 : 0));
    EXPECT_EQ(figures.all.boards, records);
    uint64_t byHost = 0;
    for (const auto &host : figures.hosts) byHost += host.second.boards;
    EXPECT_EQ(byHost, records);
    ReportLines(figures, 50);
  }
}

}  // namespace
