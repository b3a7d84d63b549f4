#pragma once
// What a watchlist card reads of its engine: the published values of the card's BotStarter,
// its realised profit, one changed() signal for any of them, and the two engine calls. The
// application's model forwards to botStarterFor and TradingStats::stats; tests use fakes.
#include <QObject>
#include <cstdint>
#include <string>

#include "engine/BotStarter.h"

namespace quillex::session {
class TradingStats;
}

namespace quillex::app {

class CardModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual const std::string& symbol() const = 0;
    virtual const std::string& granularity() const = 0;
    std::string cardKey() const { return symbol() + "_" + granularity(); }

    virtual const std::string& currentPrice() const = 0;
    virtual const signals::IndicatorSnapshot& indicators() const = 0;
    virtual const std::string& holdSummary() const = 0;
    virtual const std::string& deployedSummary() const = 0;
    virtual const std::string& tpTargetSummary() const = 0;
    virtual const std::string& exitDistanceSummary() const = 0;
    virtual const engine::SummaryRef& backtestSummary() const = 0;
    virtual const std::string& backtestProgress() const = 0;
    virtual double backtestProgressFraction() const = 0;
    virtual const engine::OptionalText& backtestLastError() const = 0;
    virtual bool isBacktestRunning() const = 0;
    virtual engine::BotStarter::OpenPositionSide openPositionSide() const = 0;
    virtual const engine::ChartLevelList& chartLevels() const = 0;
    virtual bool isCardFolded() const = 0;
    virtual const engine::CandleList& latestCandleSticks() const = 0;
    virtual double totalRealProfit() const = 0;
    // The activity log's run of the card's last backtest (see BotStarter::activityRun).
    virtual session::BacktestRunRef activityRun() const { return nullptr; }

    virtual void runCardBacktest(std::int64_t months) = 0;
    // While the card's own backtest waits for its history, its download can be cancelled.
    virtual bool isCardDownloading() const { return false; }
    virtual void cancelCardDownload() {}
    virtual engine::BotCardDetailReport makeDetailReport() const = 0;

Q_SIGNALS:
    // Any published value changed.
    void changed();
};

// The model over a card's engine and trading stats (both outlive it).
class EngineCardModel final : public CardModel {
    Q_OBJECT

public:
    EngineCardModel(engine::BotStarter& engine, session::TradingStats& stats,
                    QObject* parent = nullptr);

    // The application's model of a card, made at its first request and kept (as the engines).
    static EngineCardModel& forCard(const std::string& symbol, const std::string& granularity);

    const std::string& symbol() const override { return engine_.assetSymbol(); }
    const std::string& granularity() const override { return engine_.granularity(); }
    const std::string& currentPrice() const override { return engine_.currentPrice(); }
    const signals::IndicatorSnapshot& indicators() const override { return engine_.indicators(); }
    const std::string& holdSummary() const override { return engine_.holdSummary(); }
    const std::string& deployedSummary() const override { return engine_.deployedSummary(); }
    const std::string& tpTargetSummary() const override { return engine_.tpTargetSummary(); }
    const std::string& exitDistanceSummary() const override {
        return engine_.exitDistanceSummary();
    }
    const engine::SummaryRef& backtestSummary() const override { return engine_.backtestSummary(); }
    const std::string& backtestProgress() const override { return engine_.backtestProgress(); }
    double backtestProgressFraction() const override { return engine_.backtestProgressFraction(); }
    const engine::OptionalText& backtestLastError() const override {
        return engine_.backtestLastError();
    }
    bool isBacktestRunning() const override { return engine_.isBacktestRunning(); }
    engine::BotStarter::OpenPositionSide openPositionSide() const override {
        return engine_.openPositionSide();
    }
    const engine::ChartLevelList& chartLevels() const override { return engine_.chartLevels(); }
    bool isCardFolded() const override { return engine_.isCardFolded(); }
    const engine::CandleList& latestCandleSticks() const override {
        return engine_.latestCandleSticks();
    }
    double totalRealProfit() const override;
    session::BacktestRunRef activityRun() const override { return engine_.activityRun(); }

    void runCardBacktest(std::int64_t months) override { engine_.runCardBacktest(months); }
    bool isCardDownloading() const override { return engine_.isCardDownloading(); }
    void cancelCardDownload() override { engine_.cancelCardDownload(); }
    engine::BotCardDetailReport makeDetailReport() const override;

private:
    engine::BotStarter& engine_;
    session::TradingStats& stats_;
};

}  // namespace quillex::app
