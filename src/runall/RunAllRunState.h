#pragma once
// The coordinator's state for one run in progress (main thread only): the jobs in flight,
// the completions held until their turn to be booked, the lanes and the run's settings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/BacktestSummary.h"
#include "marketdata/CandleBuffers.h"
#include "marketdata/HistoryDownloadRun.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/RunAllDownloadProgress.h"
#include "session/SessionActivityStore.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::runall {

struct BacktestRunAllCoordinator::Run {
    std::uint64_t serial = 0;  // which run this is; late outcomes of older runs are ignored
    std::shared_ptr<const settings::TradingSettingsSnapshot> settings;
    std::int64_t symbolCount = 0;
    bool capOn = false;
    bool compoundingOn = false;
    int parallelJobs = 1;
    std::size_t nextToDispatch = 0;
    std::size_t nextToBook = 0;
    int inFlight = 0;  // dispatched and not yet completed
    bool jobsEnded = false;
    bool dispatchPosted = false;  // a dispatch waits for a later turn of the event loop
    // The split check has not answered yet; a cancel stops waiting for it (a request that
    // hangs would otherwise hold the run until its timeout).
    bool awaitingSplits = false;
    std::vector<std::shared_ptr<session::SessionActivityStore::IngestLane>> lanes;
    // A job's completion waits here, by job index, until every earlier job is booked.
    std::vector<std::optional<std::optional<capital::BacktestSummary>>> held;
    // Replays log nothing to the console while a run goes on.
    std::optional<platform::CardReplayScope> replayScope;
    // The run's reads reuse the candle buffers of its finished replays; none stay after it.
    std::optional<marketdata::CandleBufferKeeping> candleBuffers;
    // The cancel and the offline state the run's history requests share; installed for the
    // requests from start until its jobs end.
    std::shared_ptr<marketdata::HistoryDownloadRun> downloads;
    // The download part of the progress line, refreshed by a one-second tick.
    std::optional<RunAllDownloadProgress> downloadProgress;
    platform::TimerHandle downloadTick;
};

}  // namespace quillex::runall
