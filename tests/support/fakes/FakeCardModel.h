/*
 * Lets a test drive whatever shows a card: the test edits fields of the public `v`, then calls
 * publish(), and listeners to changed() read the new values back through the getters. Editing a
 * field emits nothing by itself, so several edits can be announced with one signal. Requests
 * travel the other way: they leave a trace in runs, downloadCancels or reports and do not alter
 * `v`. No lock guards this state.
 */
#pragma once
// A card model whose values the test sets; publish() emits changed(). It records the backtest
// runs, download cancels and detail reports asked of it.
#include <string>
#include <vector>

#include "app/cards/CardModel.h"

namespace quillex::app {

struct FakeCardValues {
    std::string symbol = "AAPL";
    std::string granularity = "5m";
    std::string currentPrice;
    signals::IndicatorSnapshot indicators;
    std::string holdSummary;
    std::string deployedSummary;
    std::string tpTargetSummary;
    std::string exitDistanceSummary;
    engine::SummaryRef backtestSummary;
    std::string backtestProgress;
    double backtestProgressFraction = 0;
    engine::OptionalText backtestLastError;
    bool isBacktestRunning = false;
    bool isCardDownloading = false;
    engine::BotStarter::OpenPositionSide openPositionSide =
        engine::BotStarter::OpenPositionSide::none;
    engine::ChartLevelList chartLevels;
    bool isCardFolded = false;
    engine::CandleList latestCandleSticks;
    double totalRealProfit = 0;
    engine::BotCardDetailReport report;  // what makeDetailReport answers
};

class FakeCardModel final : public CardModel {
public:
    // The reference getters point straight into this struct, so a reference a caller keeps shows a
    // later edit at once, before publish() is called.
    FakeCardValues v;
    // The months of each runCardBacktest() call in call order, repeats included.
    std::vector<std::int64_t> runs;
    int downloadCancels = 0;
    // Mutable because makeDetailReport() is const and still has to count.
    mutable int reports = 0;

    // Sets symbol and granularity and leaves the rest of v at its defaults, without emitting
    // changed().
    explicit FakeCardModel(std::string symbol = "AAPL", std::string granularity = "5m") {
        v.symbol = std::move(symbol);
        v.granularity = std::move(granularity);
    }
    void publish() { Q_EMIT changed(); }

    const std::string& symbol() const override { return v.symbol; }
    const std::string& granularity() const override { return v.granularity; }
    const std::string& currentPrice() const override { return v.currentPrice; }
    const signals::IndicatorSnapshot& indicators() const override { return v.indicators; }
    const std::string& holdSummary() const override { return v.holdSummary; }
    const std::string& deployedSummary() const override { return v.deployedSummary; }
    const std::string& tpTargetSummary() const override { return v.tpTargetSummary; }
    const std::string& exitDistanceSummary() const override { return v.exitDistanceSummary; }
    const engine::SummaryRef& backtestSummary() const override { return v.backtestSummary; }
    const std::string& backtestProgress() const override { return v.backtestProgress; }
    double backtestProgressFraction() const override { return v.backtestProgressFraction; }
    const engine::OptionalText& backtestLastError() const override { return v.backtestLastError; }
    bool isBacktestRunning() const override { return v.isBacktestRunning; }
    engine::BotStarter::OpenPositionSide openPositionSide() const override {
        return v.openPositionSide;
    }
    const engine::ChartLevelList& chartLevels() const override { return v.chartLevels; }
    bool isCardFolded() const override { return v.isCardFolded; }
    const engine::CandleList& latestCandleSticks() const override { return v.latestCandleSticks; }
    double totalRealProfit() const override { return v.totalRealProfit; }

    // Records the request and starts nothing: isBacktestRunning() keeps answering what the test
    // put in v. Calls with 3 and then 12 leave runs as {3, 12}.
    void runCardBacktest(std::int64_t months) override { runs.push_back(months); }
    bool isCardDownloading() const override { return v.isCardDownloading; }
    // Counts the request; v.isCardDownloading stays as it was until the test changes it.
    void cancelCardDownload() override { ++downloadCancels; }
    engine::BotCardDetailReport makeDetailReport() const override {
        ++reports;
        return v.report;
    }
};

}  // namespace quillex::app
