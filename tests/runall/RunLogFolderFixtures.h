#pragma once
// Run-log files on disk for the history, file-action and settings-reuse tests: a payload with
// chosen head figures encoded by the real encoder, and helpers to set a file's time.
#include <filesystem>
#include <fstream>
#include <string>

#include "runall/BacktestRunLogPayload.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogPayloadBuilder.h"

namespace quillex::runall::testing {

inline BacktestRunLogPayload headPayload(double savedAt, const std::string& kind = "run_all") {
    BacktestRunLogPayload p;
    p.meta.kind = kind;
    p.meta.savedAt = savedAt;
    p.meta.cancelled = kind == "run_all_cancelled";
    p.meta.backtestMonths = 120;
    p.meta.symbolCount = 12;
    p.meta.cardCount = 24;
    settings::TradingSettingsSnapshot s;
    s.enabledGranularities = {"15m", "5m"};
    s.minimumHold = settings::MinimumHold::twoWeeks;
    p.settings = makeRunLogSettings(s, "Bracket · shorts off");
    p.portfolio.totalNetPnL = 1234.5;
    p.portfolio.capitalReturnPercent = 12.46;
    p.portfolio.maxDrawdownPercent = -7.26;
    p.portfolio.closedTrades = 1500;
    p.portfolio.winRate = 55.25;
    return p;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void writeRunLog(const std::filesystem::path& path, const BacktestRunLogPayload& payload) {
    writeText(path, encodeRunLogToString(payload));
}

inline void setModified(const std::filesystem::path& path, std::filesystem::file_time_type t) {
    std::filesystem::last_write_time(path, t);
}

}  // namespace quillex::runall::testing
