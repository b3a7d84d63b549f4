/*
 * Connects a card to its engine and trading stats. Getters read the live objects, so nothing is
 * cached here that could go stale, and the engine's separate change signals are merged into
 * changed(). forCard hands out one shared model per symbol and timeframe.
 */
#include "app/cards/CardModel.h"

#include <map>
#include <memory>

#include "engine/CardEngineRegistry.h"
#include "session/TradingStats.h"

namespace quillex::app {

EngineCardModel::EngineCardModel(engine::BotStarter& engine, session::TradingStats& stats,
                                 QObject* parent)
    : CardModel(parent), engine_(engine), stats_(stats) {
    using engine::BotStarter;
    // The braced list needs one common pointer type, so a signal with other parameters cannot join
    // it and needs its own connect. A new engine value shown on the card must have its signal
    // here, or its change will not raise changed().
    for (auto signal :
         {&BotStarter::currentPriceChanged, &BotStarter::indicatorsChanged,
          &BotStarter::holdSummaryChanged, &BotStarter::tpTargetSummaryChanged,
          &BotStarter::exitDistanceSummaryChanged, &BotStarter::deployedSummaryChanged,
          &BotStarter::backtestSummaryChanged, &BotStarter::backtestProgressChanged,
          &BotStarter::backtestProgressFractionChanged, &BotStarter::backtestLastErrorChanged,
          &BotStarter::isBacktestRunningChanged, &BotStarter::openPositionSideChanged,
          &BotStarter::chartLevelsChanged, &BotStarter::isCardFoldedChanged,
          &BotStarter::latestCandleSticksChanged, &BotStarter::activityRunChanged}) {
        connect(&engine_, signal, this, &CardModel::changed);
    }
}

EngineCardModel& EngineCardModel::forCard(const std::string& symbol,
                                          const std::string& granularity) {
    // Main thread only, as the engines' creation.
    static std::map<std::string, std::unique_ptr<EngineCardModel>> models;
    // The first request creates an empty slot, filled below. The map holds pointers, so returned
    // references stay valid as more cards are added.
    auto& slot = models[symbol + "_" + granularity];
    if (!slot) {
        // No parent is passed: the map owns the model, and a QObject parent would delete it a
        // second time.
        slot = std::make_unique<EngineCardModel>(engine::botStarterFor(symbol, granularity),
                                                 session::TradingStats::stats(symbol, granularity));
    }
    return *slot;
}

double EngineCardModel::totalRealProfit() const {
    return stats_.totalRealProfit();
}

engine::BotCardDetailReport EngineCardModel::makeDetailReport() const {
    return engine_.makeDetailReport(stats_.totalRealProfit());
}

}  // namespace quillex::app
