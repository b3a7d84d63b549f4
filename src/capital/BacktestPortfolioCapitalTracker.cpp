/*
 * Keeps the simulated positions of the cards and answers how much the other cards have open at a
 * given time. A position waits in an unordered list until it is closed by id, then moves to a list
 * sorted by close time; one appended with a close time goes straight to the sorted list. Each
 * operation on an instance holds the one mutex throughout, so it sees both lists and the id index
 * in agreement.
 */
#include "capital/BacktestPortfolioCapitalTracker.h"

#include <algorithm>
#include <cmath>

namespace quillex::capital {

namespace {
// Close times in ascending order, a NaN after every number.
bool closesBefore(double a, double b) {
    // Plain < would make a NaN equivalent to every number, and the binary searches below need a
    // consistent order.
    if (std::isnan(b)) return !std::isnan(a);
    return a < b;
}
}  // namespace

BacktestPortfolioCapitalTracker& BacktestPortfolioCapitalTracker::shared() {
    static BacktestPortfolioCapitalTracker instance;
    return instance;
}

void BacktestPortfolioCapitalTracker::append(Position position) {
    std::lock_guard lock(mutex_);
    if (position.closeTime) {
        const double t = *position.closeTime;
        auto at = std::upper_bound(
            closed_.begin(), closed_.end(), t,
            [](double v, const Position& p) { return closesBefore(v, *p.closeTime); });
        closed_.insert(at, std::move(position));
        return;
    }
    openById_[position.id].push_back(static_cast<std::uint32_t>(open_.size()));
    open_.push_back(std::move(position));
}

void BacktestPortfolioCapitalTracker::closePosition(std::string_view id, double closeTime) {
    std::lock_guard lock(mutex_);
    auto it = openById_.find(std::string(id));
    if (it == openById_.end()) return;
    const std::uint32_t index = it->second.back();
    it->second.pop_back();
    if (it->second.empty()) openById_.erase(it);

    Position position = std::move(open_[index]);
    position.closeTime = closeTime;
    // The last open position takes the freed place.
    const auto last = static_cast<std::uint32_t>(open_.size() - 1);
    if (index != last) {
        open_[index] = std::move(open_[last]);
        auto& moved = openById_[open_[index].id];
        // Replacing in place keeps the list's order, so back() still gives the newest position.
        // With five open and place 1 freed, the entry 4 becomes 1.
        std::replace(moved.begin(), moved.end(), last, index);
    }
    open_.pop_back();

    auto at =
        std::upper_bound(closed_.begin(), closed_.end(), closeTime,
                         [](double v, const Position& p) { return closesBefore(v, *p.closeTime); });
    closed_.insert(at, std::move(position));
}

void BacktestPortfolioCapitalTracker::clear() {
    std::lock_guard lock(mutex_);
    open_.clear();
    openById_.clear();
    closed_.clear();
}

double BacktestPortfolioCapitalTracker::otherCardsOpenNotional(double t,
                                                               std::string_view cardId) const {
    std::lock_guard lock(mutex_);
    double sum = 0;
    for (const auto& p : open_)
        if (p.openTime <= t && p.cardId != cardId) sum += p.notional;
    // Only positions closed after t can still have been open at t.
    auto from =
        std::upper_bound(closed_.begin(), closed_.end(), t,
                         [](double v, const Position& p) { return closesBefore(v, *p.closeTime); });
    // The search stops past equal times: for closings at 10, 20, 20, 30 and t = 20 it starts at
    // 30. The test against t still matters for NaN closings at the end, which it leaves out.
    for (auto it = from; it != closed_.end(); ++it)
        if (it->openTime <= t && *it->closeTime > t && it->cardId != cardId) sum += it->notional;
    return sum;
}

}  // namespace quillex::capital
