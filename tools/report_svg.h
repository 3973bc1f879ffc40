// qmtool report as one SVG picture: bar charts with labelled axes of the
// accounts by balance and by the days since their last use (the purge's age
// marked), the ten largest balances, and, from the logs, the calls and the
// minutes of each day.
#pragma once

#include <string>

#include "tools/report_figures.h"

namespace quelm {

// The whole document. Names are code page 437 bytes, written as the
// characters they show as. logs: nullptr when no log was read.
std::string DrawReportSvg(const BankFigures& figures, const LogFigures* logs, const std::string& title);

}  // namespace quelm
