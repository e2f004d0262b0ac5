// What kind of failure a record's error line and stage stand for, so the
// report can rank causes in words a line supervisor acts on: a silent
// board, a wrong ID, a board that hung up mid-run, a read-back mismatch, a
// file error, a stop...
#pragma once

#include <string>

#include "gang/report_read.h"

// The kind, as the report shows it ("silent board", "hang-up", ...).
std::string CauseKind(const ReportRecord &record);

// The error line as the run printed it ("Error: " after the write and the
// read-back, "Error:" elsewhere), or, without one, how the run ended.
std::string CauseLine(const ReportRecord &record);

// The line with what varies between boards of one fault (the address of a
// read-back mismatch) masked, so those boards are counted together.
std::string CauseGroupLine(const std::string &line);
