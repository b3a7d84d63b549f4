#pragma once
// Deployed capital over time for the backtest on show: one curve per card, the portfolio
// curve they add up to (mergeCardTimelines), its peak and the sum of the cards' own peaks.
// Card engines ingest each finished card; Run All resets the store, collects a run's cards as
// a deferred batch, snapshots it before the run and restores it on cancel.
//
// Lists, and the timelines in them, are immutable shared values: a snapshot, a restore or a
// republished card list shares them and copies no event.
//
// While a batch is deferred, each ingest publishes the cards collected so far, their count and
// the sum of their peaks at once, but the portfolio curve, peak and peak time follow at most
// once per kBatchMergeDelaySeconds (a 160-card Run All would otherwise re-merge the growing
// batch 160 times); endBacktestBatch, resetBacktest, restoreBacktestSnapshot and
// recomputePortfolio settle it at once. Outside a batch an ingest recomputes at once.
//
// The live half (samples, live peak) keeps its initial values: live recording is never on.
//
// Main thread only; every published assignment emits its signal as it happens.
#include <QObject>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "session/BacktestTimelineSnapshot.h"
#include "session/CapitalSample.h"
#include "session/CapitalTimelineMerge.h"
#include "session/CardCapitalTimeline.h"

namespace quillex::session {

class CapitalTimelineStore final : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(double livePeakDeployed READ livePeakDeployed NOTIFY livePeakDeployedChanged)
    Q_PROPERTY(int livePeakOpenPositions READ livePeakOpenPositions NOTIFY livePeakOpenPositionsChanged)
    Q_PROPERTY(double backtestPortfolioPeak READ backtestPortfolioPeak NOTIFY backtestPortfolioPeakChanged)
    Q_PROPERTY(double backtestSumOfCardPeaks READ backtestSumOfCardPeaks NOTIFY backtestSumOfCardPeaksChanged)
    Q_PROPERTY(int backtestMonths READ backtestMonths NOTIFY backtestMonthsChanged)
    Q_PROPERTY(int backtestCardCount READ backtestCardCount NOTIFY backtestCardCountChanged)
    Q_PROPERTY(int backtestExpectedCardCount READ backtestExpectedCardCount WRITE setBacktestExpectedCardCount NOTIFY backtestExpectedCardCountChanged)
    Q_PROPERTY(bool backtestBatchInProgress READ backtestBatchInProgress WRITE setBacktestBatchInProgress NOTIFY backtestBatchInProgressChanged)
    // clang-format on

public:
    static constexpr double kBatchMergeDelaySeconds = 0.5;

    // clock null: the process-wide clock at each use.
    explicit CapitalTimelineStore(platform::Clock* clock = nullptr, QObject* parent = nullptr);
    ~CapitalTimelineStore() override;

    // The process-wide store, created on first use.
    static CapitalTimelineStore& shared();

    // ---- Published: live half (never changes) -----------------------------------------------
    const CapitalSampleList& liveSamples() const { return liveSamples_; }
    double livePeakDeployed() const { return livePeakDeployed_; }
    std::optional<double> livePeakAt() const { return livePeakAt_; }
    int livePeakOpenPositions() const { return livePeakOpenPositions_; }

    // ---- Published: backtest half ------------------------------------------------------------
    // Sorted by symbol, then granularity (plain text order, so "15m" before "5m").
    const CardTimelineList& backtestCardTimelines() const { return backtestCardTimelines_; }
    const DeploymentEventList& backtestMergedEvents() const { return backtestMergedEvents_; }
    double backtestPortfolioPeak() const { return backtestPortfolioPeak_; }
    std::optional<double> backtestPortfolioPeakAt() const { return backtestPortfolioPeakAt_; }
    double backtestSumOfCardPeaks() const { return backtestSumOfCardPeaks_; }
    int backtestMonths() const { return backtestMonths_; }
    int backtestCardCount() const { return backtestCardCount_; }
    int backtestExpectedCardCount() const { return backtestExpectedCardCount_; }
    bool backtestBatchInProgress() const { return backtestBatchInProgress_; }

    // ---- Plain state ----------------------------------------------------------------------
    bool deferBacktestMerge() const { return deferBacktestMerge_; }
    const std::map<std::string, CardTimelinePtr>& pendingCardTimelines() const {
        return pendingCardTimelines_;
    }
    bool liveRecordingEnabled() const { return liveRecordingEnabled_; }
    double lastLiveDeployed() const { return lastLiveDeployed_; }
    int lastLiveOpenCount() const { return lastLiveOpenCount_; }
    // A portfolio merge of the deferred batch is waiting for its delay.
    bool batchMergePending() const { return batchMergeTimer_.isActive(); }

    // ---- Written by the Run All coordinator when a batch starts -----------------------------
    void setDeferBacktestMerge(bool defer);
    void setBacktestBatchInProgress(bool inProgress);
    void setBacktestExpectedCardCount(int count);

    // ---- Operations ---------------------------------------------------------------------------
    BacktestTimelineSnapshot backtestSnapshot() const;
    // Puts the saved half back exactly as saved (nothing recomputed) and leaves batching.
    void restoreBacktestSnapshot(const BacktestTimelineSnapshot& snapshot);
    void resetBacktest();
    // Adds or replaces (by card key) one card; months becomes backtestMonths.
    void ingestCardTimeline(CardCapitalTimeline timeline, int months);
    void ingestCardTimeline(CardTimelinePtr timeline, int months);
    void ingestCardTimelines(std::vector<CardCapitalTimeline> timelines, int months);
    // Takes one card (by card key) out again: a card whose run failed after it was ingested
    // adds nothing to the portfolio.
    void removeCardTimeline(const std::string& cardKey);
    // Leaves batching and publishes the batch collected (possibly empty), fully merged.
    void endBacktestBatch();
    void recomputePortfolio();
    static MergedCapitalTimeline mergeCardTimelines(const std::vector<CardTimelinePtr>& cards);

    // Live recording is never enabled: both leave the live half at its initial values.
    void recordLiveSample(int openPositions, double deployed);
    void clearLive();

Q_SIGNALS:
    void liveSamplesChanged();
    void livePeakDeployedChanged();
    void livePeakAtChanged();
    void livePeakOpenPositionsChanged();
    void backtestCardTimelinesChanged();
    void backtestMergedEventsChanged();
    void backtestPortfolioPeakChanged();
    void backtestPortfolioPeakAtChanged();
    void backtestSumOfCardPeaksChanged();
    void backtestMonthsChanged();
    void backtestCardCountChanged();
    void backtestExpectedCardCountChanged();
    void backtestBatchInProgressChanged();

private:
    void assertMainThread() const;
    platform::Clock& clock() const;
    void setMonths(int months);
    void publishPendingCards();
    void publishCards(std::vector<CardTimelinePtr> cards);
    // Card count and sum of peaks, from the published cards.
    void publishCardFigures();
    void publishMerge();
    void scheduleBatchMerge();
    void cancelBatchMerge();

    platform::Clock* clock_;

    CapitalSampleList liveSamples_;
    double livePeakDeployed_ = 0;
    std::optional<double> livePeakAt_;
    int livePeakOpenPositions_ = 0;

    CardTimelineList backtestCardTimelines_;
    DeploymentEventList backtestMergedEvents_;
    double backtestPortfolioPeak_ = 0;
    std::optional<double> backtestPortfolioPeakAt_;
    double backtestSumOfCardPeaks_ = 0;
    int backtestMonths_ = 0;
    int backtestCardCount_ = 0;
    int backtestExpectedCardCount_ = 0;
    bool backtestBatchInProgress_ = false;

    bool deferBacktestMerge_ = false;
    std::map<std::string, CardTimelinePtr> pendingCardTimelines_;  // by card key
    const bool liveRecordingEnabled_ = false;
    double lastLiveDeployed_ = -1;
    int lastLiveOpenCount_ = -1;

    platform::TimerHandle batchMergeTimer_;
};

}  // namespace quillex::session
