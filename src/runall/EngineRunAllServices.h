#pragma once
// The card engine's view of Run All, over the coordinator: its running flag, the card
// counters, the pass-1 statistics, the compounding snapshot and the card messages. Start-up
// installs one with engine::installRunAllServices.
#include <functional>
#include <optional>
#include <string>

#include "engine/RunAllServices.h"
#include "runall/BacktestPhoneMessages.h"
#include "runall/RunLogWriteOutcome.h"

namespace quillex::runall {

class BacktestRunAllCoordinator;

class EngineRunAllServices final : public engine::RunAllServices {
public:
    // Writes a single-card run log (main thread) and hands its outcome to the completion on
    // the main thread; empty: none is written.
    using SingleCardRunLogWriter = std::function<void(
        const capital::BacktestSummary&, const std::optional<capital::BacktestCompoundingSnapshot>&,
        double savedAt, RunLogWriteCompletion)>;

    // The application's writer: the shared run-log writer's single-card entry point.
    static SingleCardRunLogWriter sharedRunLogWriter();

    // sink null: the phone-alert store, with the shared settings and compounding state.
    explicit EngineRunAllServices(BacktestRunAllCoordinator& coordinator,
                                  SingleCardRunLogWriter runLogWriter = {},
                                  PhoneMessageSink* sink = nullptr);

    bool isRunning() const override;
    void clearPass1Stats() override;
    void cardBacktestDidStart() override;
    void cardBacktestDidFinish() override;
    void publishCompoundingSnapshot(const capital::BacktestCompoundingSnapshot& snapshot) override;
    void writeSingleCardRunLog(
        const capital::BacktestSummary& summary,
        const std::optional<capital::BacktestCompoundingSnapshot>& compounding,
        double savedAt) override;
    void sendBacktestDoneAlert(const capital::BacktestSummary& summary) override;
    void sendBacktestFailedAlert(const std::string& symbol, const std::string& granularity,
                                 const std::string& error) override;

private:
    BacktestRunAllCoordinator& coordinator_;
    SingleCardRunLogWriter runLogWriter_;
    PhoneMessageSink* sink_;
};

}  // namespace quillex::runall
