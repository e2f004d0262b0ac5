// The report as one self-contained HTML page: the tables of the text report
// and its charts, styles inline, no script and nothing fetched, so it can
// be mailed or opened on a phone on the line.
#pragma once

#include <string>

#include "gang/report_figures.h"

std::string ReportPage(const ReportFigures &figures, const std::string &skipLine);
