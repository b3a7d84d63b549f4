/*
 * Turns each notification into a line of text in one list, which a test takes with takeCalls() and
 * compares as a sequence. Compounding snapshots and run logs are also kept as values, in published
 * and runLogs, so their contents can be checked. The mutex covers the text list and `running` is
 * atomic; the two value lists are outside the mutex, so they are to be read once the calls that
 * fill them are over.
 */
#pragma once
// Run All as a card backtest sees it, recording every call in order; `running` answers
// isRunning.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunAllServices.h"

namespace quillex::engine {

class FakeRunAllServices final : public RunAllServices {
public:
    struct RunLog {
        capital::BacktestSummary summary;
        std::optional<capital::BacktestCompoundingSnapshot> compounding;
        double savedAt = 0;
    };

    // Leaves no entry in the call list, so polling it does not disturb an expected sequence.
    bool isRunning() const override { return running.load(); }
    void clearPass1Stats() override { record("clearPass1Stats"); }
    void cardBacktestDidStart() override { record("didStart"); }
    void cardBacktestDidFinish() override { record("didFinish"); }
    void publishCompoundingSnapshot(const capital::BacktestCompoundingSnapshot& s) override {
        record("publishCompoundingSnapshot");
        published.push_back(s);
    }
    void writeSingleCardRunLog(const capital::BacktestSummary& summary,
                               const std::optional<capital::BacktestCompoundingSnapshot>& c,
                               double savedAt) override {
        record("writeSingleCardRunLog");
        runLogs.push_back({summary, c, savedAt});
    }
    void sendBacktestDoneAlert(const capital::BacktestSummary& summary) override {
        record("doneAlert " + summary.symbol);
    }
    void sendBacktestFailedAlert(const std::string& symbol, const std::string& granularity,
                                 const std::string& error) override {
        // The parts are joined with single spaces: symbol AAPL, granularity 5m and error "no data"
        // give "failedAlert AAPL 5m no data".
        record("failedAlert " + symbol + " " + granularity + " " + error);
    }

    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        // Leaves an empty list behind, so the next take holds just the calls made since. published
        // and runLogs are not cleared.
        return std::exchange(calls, {});
    }

    std::atomic<bool> running{false};
    std::vector<capital::BacktestCompoundingSnapshot> published;
    std::vector<RunLog> runLogs;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

}  // namespace quillex::engine
