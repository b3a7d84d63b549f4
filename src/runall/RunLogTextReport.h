#pragma once
// The human-readable report stored next to each run log's JSON file: header, Portfolio,
// Settings, Compounding, Long vs Short, Top cards by P/L and Files, one line each, joined by
// "\n" with none after the last. Numbers in fixed formats never follow the process locale;
// money uses the shared formatters and dates the default QLocale in the local time zone.
// Pure: the writer passes the application name and the folder in. Any thread.
#include <string>

#include "runall/BacktestRunLogPayload.h"

namespace quillex::runall {

enum class RunLogReportTime { none, shortened, standard };

// The report's dates: the locale's abbreviated date ("Jan 2, 2024"), then, when asked, ", "
// and the time with seconds (standard) or without (shortened).
std::string runLogReportDate(double time, RunLogReportTime style);

std::string runLogTextReport(const BacktestRunLogPayload& payload, const std::string& appName,
                             const std::string& folderPath);

}  // namespace quillex::runall
