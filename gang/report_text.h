// The supervisor's report as text for a terminal `columns` wide (0: not
// known, every line whole): the totals, the slots with the flagged ones
// and the numbers behind each flag, the causes ranked, the throughput and
// the numbers. As the gang's table does, names give way first, then long
// lines wrap at words onto indented lines; the last column stays free.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "gang/report_figures.h"

std::vector<std::string> ReportLines(const ReportFigures &figures, int columns);

// printf into a string, for the report's lines and the page's drawing.
std::string Formatted(const char *format, ...) HEXFLASH_PRINTF_LIKE(1, 2);

// The words under a flagged slot: its failures against the rest of its
// station, the p-value and the limit it is below.
std::string FlagReason(const SlotFlag &flag);

// "slot 3 /dev/ttyUSB2" for a gang's slot, else the port.
std::string SlotLabel(const SlotKey &key, const SlotFigures &figures);

// "42.1 boards per hour (...)"; "median time per passing board ..."
std::string ThroughputLine(const ReportFigures &figures);
std::string NumbersLine(const ReportFigures &figures);
std::string PeriodLine(const ReportFigures &figures);
