#pragma once
// Pass 2 of a two-pass Run All with the capital limit on: the pass-1 events as one portfolio,
// in event order (see EventOrder), admitting an opening only while the deployed capital plus
// its notional stays within the cap; then every card's summary rebuilt from its admitted
// trades. Pure functions over shared snapshots of the pass-1 stores.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "capital/AdmittedIds.h"
#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/CappedBacktestBatchResult.h"
#include "session/DeploymentEvent.h"

namespace quillex::capital {

// Where pass 2 reports its progress: (text, fraction 0…1, force). Run All hands in its
// throttled progress; texts are formatted only when a reporter is given.
using Pass2Reporter = std::function<void(std::string_view text, double fraction, bool force)>;

struct CappedCardStats {
    double netProfit = 0;  // admitted closed trades, plus the unrealized profit of open ones
    std::int64_t closedCount = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t openCount = 0;
    double deployedAtEnd = 0;
    double unrealizedAtEnd = 0;

    bool operator==(const CappedCardStats&) const = default;
};

struct CappedCardTimeline {
    double peak = 0;
    std::optional<double> peakTime;                // when the peak was first reached
    std::vector<session::DeploymentEvent> events;  // one point per change

    bool operator==(const CappedCardTimeline&) const = default;
};

// The whole pass over the stores' current contents: events from the collector, trades and
// pass-1 summaries from the archive.
CappedBacktestBatchResult runCapitalCapPass2(const BacktestCapitalEventCollector& collector,
                                             const BacktestCapitalPass1Archive& archive,
                                             std::int64_t months, const Pass2Reporter& reporter,
                                             double cap);

// The filter. A cap of 0 or less admits nothing; a closing frees what its admitted opening
// took, whatever notional the closing carries.
AdmittedIds capitalCapAdmittedIds(const TimedEventList& events, double cap);

// Refusals in capture order, admitted records in archive order, and one rebuilt summary per
// card that has a pass-1 summary, in card order (symbol, then granularity, in text order).
CappedBacktestBatchResult buildCappedBatchResult(
    const AdmittedIds& admitted, const TimedEventList& events, const TradeRecordList& trades,
    const Pass1Summaries& summaries, std::int64_t months, const Pass2Reporter& reporter);

// One card's figures from its records (only admitted ids count).
CappedCardStats cappedCardStats(std::span<const BacktestCapitalTradeRecord> records,
                                const AdmittedIds& admitted);
// One card's deployed-capital curve from its events in event order.
CappedCardTimeline cappedCardTimeline(std::string_view cardId, const TimedEventList& events,
                                      const AdmittedIds& admitted);

}  // namespace quillex::capital
