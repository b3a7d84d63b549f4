/*
 * Keeps one exposure line per card in a map and turns that map into sorted lines and sums for the
 * main thread. A write changes the map under the mutex, and the resulting Totals value goes to
 * publish only after the lock is released, so signal handlers may call back into the store.
 * publish reaches assign directly or through the main-thread queue, and assign alone sets the
 * published fields.
 */
#include "session/DeployedCapitalStore.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "platform/MainThread.h"
#include "session/CapitalTimelineStore.h"

namespace quillex::session {

DeployedCapitalStore::DeployedCapitalStore(CapitalTimelineStore* timeline, QObject* parent)
    : QObject(parent),
      timeline_(timeline),
      lines_(std::make_shared<const std::vector<ExposureLine>>()) {}

DeployedCapitalStore& DeployedCapitalStore::shared() {
    static auto* store = new DeployedCapitalStore();  // lives until the process ends
    return *store;
}

CapitalTimelineStore& DeployedCapitalStore::timeline() const {
    // Looked up at each call, so constructing this store does not create the shared timeline.
    return timeline_ != nullptr ? *timeline_ : CapitalTimelineStore::shared();
}

ExposureLine DeployedCapitalStore::makeLine(std::string_view symbol, std::string_view granularity,
                                            double deployed, int openCount, double unrealizedPnL) {
    ExposureLine line;
    line.symbol = symbol;
    line.granularity = granularity;
    line.id = line.symbol + "_" + line.granularity;
    line.deployed = deployed;
    line.openCount = openCount;
    line.unrealizedPnL = unrealizedPnL;
    return line;
}

DeployedCapitalStore::Totals DeployedCapitalStore::computeTotals() const {
    std::vector<ExposureLine> lines;
    lines.reserve(perBot_.size());
    for (const auto& [key, line] : perBot_) lines.push_back(line);
    // Map order is not enough: "_" sorts after capital letters, so key "ABC_1h" precedes "AB_1h",
    // while by symbol "AB" comes first.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        if (a.symbol != b.symbol) return a.symbol < b.symbol;
        return a.granularity < b.granularity;
    });
    Totals totals;
    for (const auto& line : lines) {
        totals.openPositions += line.openCount;
        totals.deployed += line.deployed;
        totals.unrealizedPnL += line.unrealizedPnL;
    }
    totals.lines = std::make_shared<const std::vector<ExposureLine>>(std::move(lines));
    return totals;
}

void DeployedCapitalStore::reset() {
    {
        std::lock_guard lock(mutex_);
        perBot_.clear();
    }
    Totals zero;
    // A default Totals holds a null list; readers of lines() get an empty one instead.
    zero.lines = std::make_shared<const std::vector<ExposureLine>>();
    publish(std::move(zero), true);
}

void DeployedCapitalStore::replaceBook(std::vector<ExposureLine> lines) {
    Totals totals;
    {
        std::lock_guard lock(mutex_);
        std::map<std::string, ExposureLine> book;
        for (auto& line : lines) {
            // Copied first, because the line is moved into the map together with its id.
            std::string key = line.id;
            book.insert_or_assign(std::move(key), std::move(line));
        }
        perBot_ = std::move(book);
        // Computed under the same lock as the swap, so no other write can slip into these totals.
        totals = computeTotals();
    }
    publish(std::move(totals), false);
}

void DeployedCapitalStore::updateCardLine(std::string_view symbol, std::string_view granularity,
                                          double deployed, int openCount, double unrealizedPnL) {
    ExposureLine line = makeLine(symbol, granularity, deployed, openCount, unrealizedPnL);
    {
        std::lock_guard lock(mutex_);
        // Both must be positive: 1600.5 with 2 open keeps the line, while 1600.5 with 0 open
        // erases it. Erasing an absent card does nothing.
        if (deployed > 0 && openCount > 0) {
            std::string key = line.id;
            perBot_.insert_or_assign(std::move(key), std::move(line));
        } else {
            perBot_.erase(line.id);
        }
    }
    publishTotals(true);
}

void DeployedCapitalStore::publishTotals(bool recordSample) {
    Totals totals;
    {
        std::lock_guard lock(mutex_);
        totals = computeTotals();
    }
    publish(std::move(totals), recordSample);
}

void DeployedCapitalStore::publish(Totals totals, bool recordSample) {
    if (platform::isMainThread()) {
        assign(std::move(totals), recordSample);
        return;
    }
    // Becomes null if the store is destroyed before the queued call runs, which then does nothing.
    QPointer<DeployedCapitalStore> self(this);
    platform::postToMain([self, totals = std::move(totals), recordSample]() mutable {
        if (self) self->assign(std::move(totals), recordSample);
    });
}

void DeployedCapitalStore::assign(Totals totals, bool recordSample) {
    lines_ = std::move(totals.lines);
    // Each signal follows its own field, so a directly connected handler of this one still reads
    // the previous totals.
    Q_EMIT linesChanged();
    totalDeployed_.store(totals.deployed, std::memory_order_release);
    Q_EMIT totalDeployedChanged();
    totalOpenPositions_ = totals.openPositions;
    Q_EMIT totalOpenPositionsChanged();
    totalUnrealizedPnL_ = totals.unrealizedPnL;
    Q_EMIT totalUnrealizedPnLChanged();
    if (recordSample) timeline().recordLiveSample(totals.openPositions, totals.deployed);
}

}  // namespace quillex::session
