/*
 * Makes repeatable inputs for a card: a candle list from a seeded random walk, and chart levels
 * placed around a given price. Both come back as shared lists, freshly built on each call.
 */
#pragma once
// The card benchmarks' inputs: a random walk of 5-minute candles and three positions' levels.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/BotStarter.h"

namespace quillex::bench {

inline constexpr double kCardStart = 1'797'422'400;

inline engine::CandleList cardCandles(int count, unsigned seed = 5) {
    auto list = std::make_shared<std::vector<signals::Candlestick>>();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(-1.5, 1.5);
    double price = 187;
    for (int i = 0; i < count; ++i) {
        signals::Candlestick c;
        c.timestamp = kCardStart + 300.0 * i;
        c.open = price;
        // The next candle opens at this close, so the walk has no gaps.
        price += step(rng);
        c.close = price;
        c.high = std::max(c.open, c.close) + 0.4;
        c.low = std::min(c.open, c.close) - 0.4;
        // The remainder applies to i * 13 only, so volume stays within 1000 to 1899.
        c.volume = 1000 + i * 13 % 900;
        list->push_back(c);
    }
    return list;
}

inline engine::ChartLevelList cardLevels(double price) {
    auto list = std::make_shared<std::vector<engine::CardChartLevel>>();
    for (int i = 0; i < 3; ++i) {
        const std::string key = "p" + std::to_string(i);
        // The three levels of a position share its key. At price 187, p2 has entry 185, target 193
        // and stop 180.
        list->push_back({key, engine::CardChartLevel::Kind::entry, price - i, true, kCardStart});
        list->push_back({key, engine::CardChartLevel::Kind::takeProfit, price + 4 + i, true, {}});
        list->push_back({key, engine::CardChartLevel::Kind::stopLoss, price - 5 - i, true, {}});
    }
    return list;
}

}  // namespace quillex::bench
