// The report's pictures, drawn as inline SVG by the tool itself: yield per
// hour (per day over a long period), each station's tray as a map of its
// slots coloured by failure rate, and the causes as bars. Positions across
// are in percent of the page's width, so a chart fills a phone as it fills
// a desktop while its text keeps its size.
#pragma once

#include <string>
#include <vector>

#include "gang/report_figures.h"

// Text made safe for HTML and SVG, both in content and in attributes.
std::string EscapeHtml(const std::string &text);

std::string YieldChart(const ReportFigures &figures);
// The slots of one station (in SlotFlags' order, all of the same host).
std::string TrayMap(const std::vector<SlotFlag> &slots);
std::string CauseBars(const std::vector<CauseFigures> &causes);

// The colour for a failure rate: green at none, through yellow, red at a
// fifth of the boards or more.
std::string RateColour(double rate);
