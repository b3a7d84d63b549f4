#pragma once
// What a card backtest asks of Run All, which sits above the engine: whether a run is going,
// the running-card count, the pass-1 statistics reset, the compounding snapshot, the
// single-card run log and the phone messages. Start-up installs the Run All implementation;
// until then (and in tests that install nothing) the inert default answers "not running" and
// does nothing.
#include <memory>
#include <optional>
#include <string>

#include "capital/BacktestSummary.h"
#include "capital/CompoundCapStep.h"

namespace quillex::engine {

class RunAllServices {
public:
    virtual ~RunAllServices() = default;

    // Any thread, no lock.
    virtual bool isRunning() const { return false; }
    // Main thread: a card backtest started outside Run All forgets the last pass 1 and what
    // stood beside the run shown before it (the Run All's cards without history, its log).
    virtual void clearPass1Stats() {}
    // Any thread: the running-card count and the keep-awake reason.
    virtual void cardBacktestDidStart() {}
    virtual void cardBacktestDidFinish() {}
    // Main thread.
    virtual void publishCompoundingSnapshot(const capital::BacktestCompoundingSnapshot& snapshot) {
        (void)snapshot;
    }
    virtual void writeSingleCardRunLog(
        const capital::BacktestSummary& summary,
        const std::optional<capital::BacktestCompoundingSnapshot>& compounding, double savedAt) {
        (void)summary;
        (void)compounding;
        (void)savedAt;
    }
    virtual void sendBacktestDoneAlert(const capital::BacktestSummary& summary) { (void)summary; }
    virtual void sendBacktestFailedAlert(const std::string& symbol, const std::string& granularity,
                                         const std::string& error) {
        (void)symbol;
        (void)granularity;
        (void)error;
    }
};

// The installed services (the inert default until start-up installs Run All's). Any thread.
RunAllServices& runAllServices();
// Start-up, on the main thread before the first backtest; null puts the inert default back.
void installRunAllServices(std::shared_ptr<RunAllServices> services);

}  // namespace quillex::engine
