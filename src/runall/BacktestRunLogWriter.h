#pragma once
// The run-log writer: every Run All (finished or cancelled) and every card backtest started
// on its own leaves "<kind>_<yyyyMMdd_HHmmss>.json" and ".txt" in the run-log folder.
//
// On the main thread an entry point gathers the payload's inputs, fixes both file names (a
// name already on disk or reserved by a queued request gets "_2", "_3", … so no log replaces
// another) and remembers them as the latest run log. On the serial queue "BacktestRunLog" it
// then builds the payload, applies the daily mark-to-market drawdown, sends the analytics
// event (on the main thread, once per log whatever the writes give), streams the JSON into
// an atomic file, writes the text report and prints the console line. The optional
// completion runs on the main thread with the outcome.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "alerts/BacktestRunEvent.h"
#include "capital/BacktestMarkToMarket.h"
#include "capital/BacktestSummary.h"
#include "capital/CappedBacktestBatchResult.h"
#include "capital/CompoundCapStep.h"
#include "runall/BacktestRunLogPayload.h"
#include "runall/RunLogPayloadBuilder.h"
#include "runall/RunLogWriteOutcome.h"

namespace quillex::platform {
class SerialQueue;
}

namespace quillex::runall {

class BacktestRunAllCoordinator;

class BacktestRunLogWriter {
public:
    static constexpr const char* kQueueLabel = "BacktestRunLog";

    // positions: the position registry as it was when the log was asked for.
    using MarkToMarket = std::function<std::optional<capital::MarkToMarketResult>(
        std::span<const session::TradeActivityEvent> events, std::int64_t months,
        std::shared_ptr<const capital::BacktestPositionRegistry::Entries> positions)>;

    // Empty members mean the application's own.
    struct Services {
        RunLogSources sources;
        MarkToMarket markToMarket;  // BacktestMarkToMarket::dailyEquityCurve
        capital::BacktestPositionRegistry* positions = nullptr;  // the shared registry
        std::function<void(const alerts::BacktestRunEvent&)> trackRunCompleted;  // shared client
        std::function<std::optional<std::filesystem::path>()> folder;            // runLogsFolder
        std::string appName;                                                     // the bundle name
    };

    static BacktestRunLogWriter& shared();
    BacktestRunLogWriter();
    explicit BacktestRunLogWriter(Services services);
    ~BacktestRunLogWriter();  // finishes queued logs
    BacktestRunLogWriter(const BacktestRunLogWriter&) = delete;
    BacktestRunLogWriter& operator=(const BacktestRunLogWriter&) = delete;

    // Main thread. cappedResult may be null.
    void writeRunAllRunLog(const BacktestRunAllCoordinator& coordinator, bool cancelled,
                           const capital::CappedBacktestBatchResult* cappedResult,
                           std::optional<capital::BacktestCompoundingSnapshot> compounding,
                           double savedAt, RunLogWriteCompletion completion = {});
    void writeSingleCardRunLog(std::shared_ptr<const capital::BacktestSummary> summary,
                               std::optional<capital::BacktestCompoundingSnapshot> compounding,
                               double savedAt, RunLogWriteCompletion completion = {});

    // Blocks until the logs queued before the call are written (tests, benchmarks); their
    // main-thread parts still wait for the event loop.
    void waitUntilIdle();

private:
    struct Request;
    void submit(std::shared_ptr<Request> request);
    void run(Request& request);
    void write(const Request& request, RunLogWriteOutcome& outcome);
    std::pair<std::filesystem::path, std::filesystem::path> reserveNames(
        const std::filesystem::path& folder, const std::string& stem);

    Services services_;
    // Stems of queued requests; main thread. Shared with the completions posted there, which
    // may run after a short-lived writer is gone.
    std::shared_ptr<std::set<std::string>> reserved_ = std::make_shared<std::set<std::string>>();
    std::unique_ptr<platform::SerialQueue> queue_;
};

// "run_all_20250314_093015": the kind and the save time in local time.
std::string runLogFileStem(const std::string& kind, double savedAt);

// Moves the closed-trade drawdown aside and takes the mark-to-market figures; nothing changes
// without a basis or a risk summary.
void applyMarkToMarketDrawdown(const capital::MarkToMarketResult& result,
                               BacktestRunLogPortfolio& portfolio);

// The analytics event's record of a payload.
alerts::BacktestRunEvent makeBacktestRunEvent(const BacktestRunLogPayload& payload);

}  // namespace quillex::runall
