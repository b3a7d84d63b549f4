#pragma once
// Pass 1 of a two-pass Run All: one trade record per opening, completed at its closing or
// stamped with its unrealized profit when the data ends, and each card's pass-1 summary. One
// segment per card id (see CardSegments): replays on several threads give the list one thread
// replaying the cards in job order gives.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capital/BacktestCapitalTradeRecord.h"
#include "capital/BacktestSummary.h"
#include "capital/CardSegments.h"
#include "capital/ChunkedList.h"
#include "capital/OpenRecordIndex.h"
#include "capital/SegmentedList.h"

namespace quillex::capital {

using TradeRecordList = SegmentedList<BacktestCapitalTradeRecord>;
// Card id → pass-1 summary; the summaries are shared, never copied.
using Pass1Summaries = std::map<std::string, std::shared_ptr<const BacktestSummary>>;

struct BacktestPass1Stats {
    std::int64_t closedTrades = 0;  // with a close time and a net profit
    std::int64_t wins = 0;
    std::optional<double> averageHoldMinutes;  // over the holds of 0 or more minutes

    bool operator==(const BacktestPass1Stats&) const = default;
};

// The statistics of records in list order.
BacktestPass1Stats pass1StatsOf(const TradeRecordList& records);

class BacktestCapitalPass1Archive {
public:
    // One card's records in capture order, under its own lock.
    class Segment {
    public:
        void append(BacktestCapitalTradeRecord record);
        // Completes the newest open record of the bracket id; nothing when none is open.
        void recordClose(std::string_view bracketId, double closeTime, double netProfit,
                         std::optional<bool> isWin);
        // Sets the unrealized profit of the newest open record of the bracket id.
        void stampUnrealized(std::string_view bracketId, double amount);

    private:
        friend class BacktestCapitalPass1Archive;
        mutable std::mutex mutex_;
        ChunkedList<BacktestCapitalTradeRecord> records_;
        OpenRecordIndex openIndex_;
    };

    // The process-wide archive the engine binds to its replays; tests make their own.
    static BacktestCapitalPass1Archive& shared();

    // The card's segment; a replay keeps it and writes without looking the card up again.
    std::shared_ptr<Segment> segment(std::string_view cardId) { return segments_.segment(cardId); }

    // Appends to the segment of the record's card id.
    void append(BacktestCapitalTradeRecord record);
    // The closing and the end-of-data stamp of a card's trade (see Segment).
    void recordClose(std::string_view cardId, std::string_view bracketId, double closeTime,
                     double netProfit, std::optional<bool> isWin);
    void stampUnrealized(std::string_view cardId, std::string_view bracketId, double amount);

    void setPass1Summary(const std::string& cardId, BacktestSummary summary);

    // Empties the records and the summaries for a run whose jobs are these card ids.
    void clear(std::vector<std::string> jobOrder = {});
    // Forgets what a card that failed recorded, its summary too.
    void discardCard(std::string_view cardId);

    // Every record: the segments in job order, each in capture order. Shared, never copied.
    TradeRecordList trades() const;
    Pass1Summaries pass1Summaries() const;
    BacktestPass1Stats pass1Stats() const { return pass1StatsOf(trades()); }

private:
    CardSegments<Segment> segments_;
    mutable std::mutex summariesMutex_;
    Pass1Summaries summaries_;
};

}  // namespace quillex::capital
