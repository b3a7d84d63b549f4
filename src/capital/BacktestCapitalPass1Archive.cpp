/*
 * Stores the trade records of each card in its own locked segment and the card summaries in a map
 * under a separate lock. A record is appended at the opening, then found again by bracket id
 * through the segment's OpenRecordIndex to be closed or stamped. The archive's own methods look up
 * the segment by card id and forward to it. Readers get frozen segments and shared pointers, from
 * which pass1StatsOf can count without holding any lock.
 */
#include "capital/BacktestCapitalPass1Archive.h"

namespace quillex::capital {

BacktestPass1Stats pass1StatsOf(const TradeRecordList& records) {
    BacktestPass1Stats stats;
    double holdSum = 0;
    std::int64_t holds = 0;
    records.forEach([&](const BacktestCapitalTradeRecord& r) {
        if (!r.isSettled()) return;
        ++stats.closedTrades;
        if (r.countsAsWin()) ++stats.wins;
        // Seconds to minutes: open at 0 and closed at 90 gives 1.5.
        const double hold = (*r.closeTime - r.openTime) / 60.0;
        // A negative or NaN hold fails this test. The trade still counts as closed and perhaps as
        // a win, but stays out of the average.
        if (hold >= 0) {
            holdSum += hold;
            ++holds;
        }
    });
    // Without a usable hold the average stays absent, which also avoids dividing by zero.
    if (holds > 0) stats.averageHoldMinutes = holdSum / static_cast<double>(holds);
    return stats;
}

void BacktestCapitalPass1Archive::Segment::append(BacktestCapitalTradeRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    // The index is told of the record's place under the same lock as the append, so a closing
    // can't find the list and the index out of step.
    openIndex_.added(records_, static_cast<std::uint32_t>(records_.size() - 1));
}

void BacktestCapitalPass1Archive::Segment::recordClose(std::string_view bracketId, double closeTime,
                                                       double netProfit,
                                                       std::optional<bool> isWin) {
    std::lock_guard lock(mutex_);
    const std::uint32_t index = openIndex_.newestOpen(records_, bracketId);
    if (index == OpenRecordIndex::kNone) return;
    auto& record = records_.writable(index);
    record.closeTime = closeTime;
    record.netProfit = netProfit;
    record.isWin = isWin;
    // Reported once the record is complete, so that a later closing or stamp with this bracket id
    // looks for another open record.
    openIndex_.closed(records_, index);
}

void BacktestCapitalPass1Archive::Segment::stampUnrealized(std::string_view bracketId,
                                                           double amount) {
    std::lock_guard lock(mutex_);
    const std::uint32_t index = openIndex_.newestOpen(records_, bracketId);
    if (index == OpenRecordIndex::kNone) return;
    // No close time is set and the index is not told, so the record stays open and a later stamp
    // overwrites this amount.
    records_.writable(index).unrealizedPnL = amount;
}

BacktestCapitalPass1Archive& BacktestCapitalPass1Archive::shared() {
    static BacktestCapitalPass1Archive instance;
    return instance;
}

void BacktestCapitalPass1Archive::append(BacktestCapitalTradeRecord record) {
    segment(record.cardId)->append(std::move(record));
}

void BacktestCapitalPass1Archive::recordClose(std::string_view cardId, std::string_view bracketId,
                                              double closeTime, double netProfit,
                                              std::optional<bool> isWin) {
    segment(cardId)->recordClose(bracketId, closeTime, netProfit, isWin);
}

void BacktestCapitalPass1Archive::stampUnrealized(std::string_view cardId,
                                                  std::string_view bracketId, double amount) {
    segment(cardId)->stampUnrealized(bracketId, amount);
}

void BacktestCapitalPass1Archive::setPass1Summary(const std::string& cardId,
                                                  BacktestSummary summary) {
    // Built before the lock is taken, to keep the allocation out of the locked part.
    auto shared = std::make_shared<const BacktestSummary>(std::move(summary));
    std::lock_guard lock(summariesMutex_);
    summaries_[cardId] = std::move(shared);
}

void BacktestCapitalPass1Archive::discardCard(std::string_view cardId) {
    segments_.discard(cardId);
    std::shared_ptr<const BacktestSummary> dropped;  // freed outside the lock
    std::lock_guard lock(summariesMutex_);
    if (const auto it = summaries_.find(std::string(cardId)); it != summaries_.end()) {
        dropped = std::move(it->second);
        summaries_.erase(it);
    }
}

void BacktestCapitalPass1Archive::clear(std::vector<std::string> jobOrder) {
    segments_.reset(std::move(jobOrder));
    // Declared before the lock so that it is destroyed after it: the old summaries are freed once
    // the mutex is released.
    Pass1Summaries dropped;
    std::lock_guard lock(summariesMutex_);
    dropped.swap(summaries_);
}

TradeRecordList BacktestCapitalPass1Archive::trades() const {
    std::vector<TradeRecordList::Segment> frozen;
    for (const auto& segment : segments_.inReadOrder()) {
        // Segments are locked one after another, so each card's records are consistent in
        // themselves, but the list is not one instant across cards still being replayed.
        std::lock_guard lock(segment->mutex_);
        segment->records_.freezeInto(frozen);
    }
    return TradeRecordList(frozen);
}

Pass1Summaries BacktestCapitalPass1Archive::pass1Summaries() const {
    std::lock_guard lock(summariesMutex_);
    return summaries_;
}

}  // namespace quillex::capital
