#pragma once
// What a Run All drives besides the coordinator's own state: the card engines, the stores a
// run fills, the split check, the run-log sink and the phone messages. Null or empty members
// mean the application's shared ones; tests hand in their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/CappedBacktestBatchResult.h"
#include "capital/CompoundCapStep.h"
#include "runall/RunLogWriteOutcome.h"

namespace quillex::platform {
class Clock;
}
namespace quillex::engine {
class CardEngineRegistry;
}
namespace quillex::session {
class SessionActivityStore;
class CapitalTimelineStore;
class DeployedCapitalStore;
class TestModeStore;
}  // namespace quillex::session
namespace quillex::capital {
class BacktestCapitalEventCollector;
class BacktestCapitalPass1Archive;
class BacktestCompoundingState;
class BacktestPositionRegistry;
}  // namespace quillex::capital

namespace quillex::runall {

class BacktestRunAllCoordinator;
class PhoneMessageSink;

// One Run All's log as the coordinator asks for it at the end of the run.
struct RunAllRunLogRequest {
    bool cancelled = false;
    std::shared_ptr<const capital::CappedBacktestBatchResult> cappedResult;  // null = none
    std::optional<capital::BacktestCompoundingSnapshot> compounding;
    double savedAt = 0;  // Unix seconds

    // The log's kind: "run_all", or "run_all_cancelled" for a cancelled run.
    const char* kind() const { return cancelled ? "run_all_cancelled" : "run_all"; }
};

// Where the coordinator hands a finished run's log. Called on the main thread, where the
// writer gathers what it needs of the coordinator and the stores before it returns; `done`
// is called once, on the main thread (possibly before the call returns).
class RunAllRunLogSink {
public:
    using Done = std::function<void(RunLogWriteOutcome)>;
    virtual ~RunAllRunLogSink() = default;
    virtual void writeRunAllRunLog(const BacktestRunAllCoordinator& coordinator,
                                   const RunAllRunLogRequest& request, Done done) = 0;
};

// Until a writer is installed: nothing is written, and the outcome says so.
class InertRunAllRunLogSink final : public RunAllRunLogSink {
public:
    void writeRunAllRunLog(const BacktestRunAllCoordinator&, const RunAllRunLogRequest&,
                           Done done) override {
        if (done) done(RunLogWriteOutcome{});
    }
};

struct RunAllRunServices {
    engine::CardEngineRegistry* engines = nullptr;                // shared()
    session::SessionActivityStore* activity = nullptr;            // shared()
    session::CapitalTimelineStore* timeline = nullptr;            // shared()
    session::DeployedCapitalStore* deployedCapital = nullptr;     // shared()
    session::TestModeStore* testMode = nullptr;                   // shared()
    capital::BacktestCapitalEventCollector* collector = nullptr;  // shared()
    capital::BacktestCapitalPass1Archive* archive = nullptr;      // shared()
    capital::BacktestCompoundingState* compounding = nullptr;     // shared()
    capital::BacktestPositionRegistry* positions = nullptr;       // shared()
    platform::Clock* clock = nullptr;                             // Clock::shared()
    // The run log's writer; null: the installed one (the inert sink until one is installed).
    std::shared_ptr<RunAllRunLogSink> runLog;
    PhoneMessageSink* phone = nullptr;  // phoneAlertsSink()
    // Checks splits for the symbols; the completion runs once on the main thread. Empty: the
    // split watch's refreshSplits.
    std::function<void(const std::vector<std::string>& symbols, std::function<void()> done)>
        refreshSplits;
    // Why the split check a run waited for failed, asked when it is over; nothing when it did
    // not fail. Empty: the split watch's last error, with its refreshSplits (else nothing).
    std::function<std::optional<std::string>()> splitCheckProblem;
    // Card jobs in flight at once; 0: one per CPU the process may use (its affinity mask), less
    // one left to the window (runAllJobCount).
    int maxParallelJobs = 0;
};

// Start-up installs the application's run-log writer; null puts the inert sink back. Main thread.
void installRunAllRunLogSink(std::shared_ptr<RunAllRunLogSink> sink);
std::shared_ptr<RunAllRunLogSink> installedRunAllRunLogSink();

}  // namespace quillex::runall
