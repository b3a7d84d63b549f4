#pragma once
// The deployed-capital book: one exposure line per card with open positions and the totals
// over all cards. The card engine writes a card's line as it refreshes the card
// (updateCardLine); a sync rebuilds the whole book from the cards' backtest summaries; Run All
// empties it when a run starts.
//
// The book (perBot) is guarded by a mutex held only for the map update or the totals
// computation. Each operation computes its values at the call and publishes them on the main
// thread: at once when called there, otherwise queued with the values of the call. Published
// values are main-thread state, except totalDeployed: the publish step also stores it in an
// atomic, so the entry gates of a replay read the last published total from any thread.
#include <QObject>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/ExposureLine.h"

namespace quillex::session {

class CapitalTimelineStore;

class DeployedCapitalStore final : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(double totalDeployed READ totalDeployed NOTIFY totalDeployedChanged)
    Q_PROPERTY(int totalOpenPositions READ totalOpenPositions NOTIFY totalOpenPositionsChanged)
    Q_PROPERTY(double totalUnrealizedPnL READ totalUnrealizedPnL NOTIFY totalUnrealizedPnLChanged)
    // clang-format on

public:
    // What computeTotals derives from the book.
    struct Totals {
        ExposureLineList lines;  // by symbol, then granularity, as plain text
        int openPositions = 0;
        double deployed = 0;
        double unrealizedPnL = 0;
    };

    // timeline null: CapitalTimelineStore::shared(), which receives the live samples.
    explicit DeployedCapitalStore(CapitalTimelineStore* timeline = nullptr,
                                  QObject* parent = nullptr);

    // The process-wide store, created on first use.
    static DeployedCapitalStore& shared();

    // ---- Published -------------------------------------------------------------------------
    // Any thread: the last published total.
    double totalDeployed() const { return totalDeployed_.load(std::memory_order_acquire); }
    // Main thread only.
    int totalOpenPositions() const { return totalOpenPositions_; }
    double totalUnrealizedPnL() const { return totalUnrealizedPnL_; }
    const ExposureLineList& lines() const { return lines_; }

    // ---- Operations (any thread) ----------------------------------------------------------
    // Empties the book; publishes empty lines and zero totals, then a live sample of 0 and 0.
    void reset();
    // Rebuilds the book from every summary with at least one position open at its end (a later
    // summary of the same card wins) and publishes; no live sample. Any summary type with
    // symbol, granularity, deployedAtEnd, openPositionsAtEnd and unrealizedPnL will do.
    template <typename Summaries>
    void syncFromBacktestSummaries(const Summaries& summaries);
    // The card engine's write of one card: the line while the card has capital in open
    // positions, none otherwise; then publishTotals(true).
    void updateCardLine(std::string_view symbol, std::string_view granularity, double deployed,
                        int openCount, double unrealizedPnL);
    // Recomputes the totals now and publishes them; a live sample follows when recordSample.
    void publishTotals(bool recordSample);

Q_SIGNALS:
    void linesChanged();
    void totalDeployedChanged();
    void totalOpenPositionsChanged();
    void totalUnrealizedPnLChanged();

private:
    static ExposureLine makeLine(std::string_view symbol, std::string_view granularity,
                                 double deployed, int openCount, double unrealizedPnL);
    // Sync core: the lines replace the whole book, a later line of a card key winning.
    void replaceBook(std::vector<ExposureLine> lines);
    // Caller holds mutex_.
    Totals computeTotals() const;
    void publish(Totals totals, bool recordSample);
    void assign(Totals totals, bool recordSample);
    CapitalTimelineStore& timeline() const;

    CapitalTimelineStore* timeline_;

    mutable std::mutex mutex_;                    // the book's lock
    std::map<std::string, ExposureLine> perBot_;  // by card key; every openCount ≥ 1

    // Published: main thread (totalDeployed_ also read anywhere).
    ExposureLineList lines_;
    std::atomic<double> totalDeployed_{0};
    int totalOpenPositions_ = 0;
    double totalUnrealizedPnL_ = 0;
};

template <typename Summaries>
void DeployedCapitalStore::syncFromBacktestSummaries(const Summaries& summaries) {
    std::vector<ExposureLine> lines;
    for (const auto& summary : summaries) {
        if (summary.openPositionsAtEnd < 1) continue;
        lines.push_back(makeLine(summary.symbol, summary.granularity, summary.deployedAtEnd,
                                 static_cast<int>(summary.openPositionsAtEnd),
                                 summary.unrealizedPnL));
    }
    replaceBook(std::move(lines));
}

}  // namespace quillex::session
