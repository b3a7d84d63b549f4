// The daily mark-to-market: registry keys, daily closes by New York day, position matching,
// the day walk and its figures, the production candle source's sample rule, and determinism
// of the parallel loads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "capital/BacktestMarkToMarket.h"
#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/CandleWindowFile.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "platform/NewYorkTime.h"
#include "support/TempDir.h"

using namespace quillex;
using capital::BacktestPositionRegistry;
using capital::DailyClose;
using capital::MarkToMarketResult;
using capital::positionRegistryKey;
using platform::NewYorkTime;
using session::TradeActivityEvent;
using signals::Candlestick;
using signals::Pattern;
namespace mtm = capital::BacktestMarkToMarket;

namespace {

// New York wall time of a day in January 2024 (no DST change that month).
double ny(unsigned day, int hour, int minute = 0, unsigned month = 1, int year = 2024) {
    return static_cast<double>(NewYorkTime::fromLocal(year, month, day, hour, minute));
}

// The four prices are equal, so a test's figures depend on the close alone.
Candlestick candle(double time, double close) {
    return Candlestick::make(close, close, close, close, time, 1000);
}

// Granularity and pattern are fixed, which leaves symbol, side and time to tell registry keys
// apart. Without a notional the position takes the registry's exposure unscaled.
TradeActivityEvent opened(const std::string& symbol, double time, std::string side = "long",
                          std::optional<double> notional = std::nullopt) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    e.time = time;
    e.symbol = symbol;
    e.granularity = "5m";
    e.pattern = Pattern::seven;
    e.kind = TradeActivityEvent::Kind::opened;
    e.side = std::move(side);
    e.notional = notional;
    return e;
}

// The entry time is what ties a closing to its opening: together with symbol and side it must give
// the same registry key as the opening did. A profit of exactly 0 is marked as no win here.
TradeActivityEvent closed(const std::string& symbol, double time, std::optional<double> entryTime,
                          double profit, std::string side = "long") {
    TradeActivityEvent e = opened(symbol, time, std::move(side));
    e.kind = TradeActivityEvent::Kind::closed;
    e.entryTime = entryTime;
    e.profit = profit;
    e.isWin = profit > 0;
    return e;
}

// A closing that matches no position, so a curve exists without touching the open set.
TradeActivityEvent strayClosing(double time, double profit = 0) {
    // Tests whose positions stay open add one of these because openings without a single closing
    // give no result at all. With the default profit of 0 it leaves the curve's values alone.
    return closed("ZZZ", time, std::nullopt, profit);
}

// Candles by (symbol, timeframe), served from memory; records every request.
class FakeCandles {
public:
    // Replaces an earlier list for the same symbol and timeframe, which lets a test loop load new
    // prices in each pass.
    void add(const std::string& symbol, const std::string& timeframe,
             std::vector<Candlestick> candles) {
        data_[{symbol, timeframe}] = std::move(candles);
    }
    capital::MarkToMarketCandleSource source() {
        // The returned function holds a pointer to this object, which must therefore outlive it.
        // The number of months is ignored.
        return [this](const std::string& symbol, const std::string& timeframe, std::int64_t) {
            // Loads for different symbols may run on several threads at once, and they all append
            // to the same request list.
            std::lock_guard guard(mutex_);
            requests_.push_back(symbol + " " + timeframe);
            auto it = data_.find({symbol, timeframe});
            // A pair that was not added gives no list, while one added empty gives an empty list;
            // the daily closes must treat the two alike.
            return it == data_.end() ? std::nullopt
                                     : std::optional<std::vector<Candlestick>>(it->second);
        };
    }
    // Takes no lock, so call it only when no load is running.
    std::vector<std::string> requests() const { return requests_; }

private:
    std::map<std::pair<std::string, std::string>, std::vector<Candlestick>> data_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

class MarkToMarketTest : public ::testing::Test {
protected:
    // Builds the key from the opening itself so the two cannot drift apart; an opening without a
    // side is filed as long. A notional of 0 means the same amount as the exposure, so an opening
    // with that notional is scaled by 1.
    void put(const TradeActivityEvent& opening, double entryPrice, double exposure,
             double notional = 0) {
        registry.put(positionRegistryKey(opening.symbol, opening.granularity, opening.pattern,
                                         opening.side != "short", opening.time),
                     {entryPrice, exposure, notional > 0 ? notional : exposure});
    }
    std::optional<MarkToMarketResult> run(const std::vector<TradeActivityEvent>& events) {
        return mtm::dailyEquityCurve(events, 12, {candles.source(), &registry});
    }
    // Prices like 110 / 100 are not exact in binary: values compare to a hundred-millionth.
    static void expectValues(const MarkToMarketResult& r, const std::vector<double>& expected) {
        // The sizes must agree before the loop indexes the points. A failure here leaves only this
        // helper, and the calling test goes on.
        ASSERT_EQ(r.points.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(r.points[i].cumulativePnL, expected[i], 1e-8) << "point " << i;
    }
    static std::vector<double> times(const MarkToMarketResult& r) {
        std::vector<double> out;
        for (const auto& p : r.points) out.push_back(p.timestamp);
        return out;
    }

    BacktestPositionRegistry registry;
    FakeCandles candles;
};

}  // namespace

TEST(PositionRegistryKey, JoinsTheFivePartsWithWholeSeconds) {
    struct Case {
        std::string symbol;
        bool isLong;
        double time;
        std::string key;
    };
    // Letter case and fractions of a second do not split a position: "aapl" at 1704205800.9 is
    // filed under AAPL and 1704205800. Negative times also drop their fraction, so -90.7 becomes
    // -90, not -91.
    const Case cases[] = {
        {"AAPL", true, 1704205800, "AAPL|5m|7|long|1704205800"},
        {"aapl", false, 1704205800.9, "AAPL|5m|7|short|1704205800"},
        {"XYZ", true, 600, "XYZ|5m|7|long|600"},
        {"XYZ", true, -0.5, "XYZ|5m|7|long|0"},  // toward zero
        {"XYZ", true, -90.7, "XYZ|5m|7|long|-90"},
        {"XYZ", true, std::nan(""), "XYZ|5m|7|long|nan"},  // no undefined conversion
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionRegistryKey(c.symbol, "5m", Pattern::seven, c.isLong, c.time), c.key);
}

TEST(PositionRegistry, PutReplacesAndRemoveAllEmpties) {
    BacktestPositionRegistry registry;
    registry.put("K", {100, 1000, 1000});
    registry.put("K", {50, 500, 250});
    // All three figures come from the second put; nothing of the first entry is kept or added up.
    EXPECT_EQ(registry.entry("K"), (BacktestPositionRegistry::Entry{50, 500, 250}));
    EXPECT_FALSE(registry.entry("L"));
    registry.removeAll();
    EXPECT_FALSE(registry.entry("K"));
}

TEST(DailyCloses, LastCandleOfEachNewYorkDayAcrossDstChanges) {
    // Out of order on purpose: the series is sorted once.
    std::vector<Candlestick> list = {
        candle(ny(2, 16, 0), 102),    candle(ny(2, 15, 55), 101),    // the 16:00 candle wins
        candle(ny(3, 0, 30), 103),                                   // 00:30 is its own day
        candle(ny(8, 23, 59, 3), 1),  candle(ny(9, 23, 59, 3), 2),   // Sat before spring forward
        candle(ny(10, 0, 30, 3), 3),  candle(ny(10, 23, 30, 3), 4),  // the 23-hour day
        candle(ny(11, 0, 10, 3), 5),  candle(ny(2, 23, 30, 11), 6),  // before fall back
        candle(ny(3, 0, 30, 11), 7),  candle(ny(3, 1, 30, 11), 8),   // the 25-hour day
        candle(ny(3, 23, 59, 11), 9), candle(ny(4, 0, 0, 11), 10),
    };
    FakeCandles fake;
    // Stored under 15m, so the lookup first has to pass 1h and 30m, which have nothing.
    fake.add("AAPL", "15m", list);
    const auto closes = mtm::dailyClosesForSymbol("AAPL", 12, fake.source());
    ASSERT_TRUE(closes);
    // Each entry has the day as year, month and day digits, then the time and close of that day's
    // last candle. The time is the candle's own, such as 00:30 on January 3, not a fixed closing
    // hour.
    const std::vector<DailyClose> expected = {
        {20240102, ny(2, 16, 0), 102},    {20240103, ny(3, 0, 30), 103},
        {20240308, ny(8, 23, 59, 3), 1},  {20240309, ny(9, 23, 59, 3), 2},
        {20240310, ny(10, 23, 30, 3), 4}, {20240311, ny(11, 0, 10, 3), 5},
        {20241102, ny(2, 23, 30, 11), 6}, {20241103, ny(3, 23, 59, 11), 9},
        {20241104, ny(4, 0, 0, 11), 10},
    };
    EXPECT_EQ(*closes, expected);
}

TEST(DailyCloses, TheFirstTimeframeWithCandlesIsReadAndNothingWithoutAny) {
    FakeCandles fake;
    fake.add("AAPL", "5m", {candle(ny(2, 10), 100)});
    // The price of 999 would show if the search went on past 5m, where it already has candles.
    fake.add("AAPL", "1m", {candle(ny(2, 10), 999)});
    fake.add("MSFT", "1h", {});  // an empty list counts as none
    const auto closes = mtm::dailyClosesForSymbol("AAPL", 12, fake.source());
    ASSERT_TRUE(closes);
    EXPECT_EQ(closes->front().close, 100);
    EXPECT_FALSE(mtm::dailyClosesForSymbol("MSFT", 12, fake.source()));
    // Fixes the order of the search, in which 15m comes before 20m. AAPL stops at 5m, while MSFT,
    // whose 1h list is empty, is asked for all eight timeframes before the answer is nothing.
    EXPECT_EQ(fake.requests(),
              (std::vector<std::string>{"AAPL 1h", "AAPL 30m", "AAPL 15m", "AAPL 20m", "AAPL 10m",
                                        "AAPL 5m", "MSFT 1h", "MSFT 30m", "MSFT 15m", "MSFT 20m",
                                        "MSFT 10m", "MSFT 5m", "MSFT 3m", "MSFT 1m"}));
}

TEST_F(MarkToMarketTest, OpenPositionsAreValuedAtTheDayClose) {
    struct Case {
        const char* side;
        double close;
        double value;
    };
    // The open value is exposure times the price change relative to entry, negated for a short:
    // 1000 * (110 / 100 - 1) = 100 for a long and -100 for a short.
    const Case cases[] = {
        {"long", 110, 100}, {"long", 90, -100}, {"short", 110, -100}, {"short", 90, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.side) + " at " + std::to_string(c.close));
        registry.removeAll();
        candles.add("AAPL", "5m", {candle(ny(2, 10), 100), candle(ny(2, 16), c.close)});
        const auto opening = opened("AAPL", ny(2, 9, 35), c.side);
        put(opening, 100, 1000);
        const auto result = run({opening, strayClosing(ny(5, 12))});
        ASSERT_TRUE(result);
        // The curve starts with 0 at the first event and then has one point per day with candles.
        // The closing on the 5th adds no point, as no candle falls on that day.
        expectValues(*result, {0, c.value});
        EXPECT_EQ(times(*result), (std::vector<double>{ny(2, 9, 35), ny(2, 16)}));
        // The flag stays false on the daily points even though their values include the open
        // positions.
        EXPECT_TRUE(std::none_of(result->points.begin(), result->points.end(),
                                 [](const auto& p) { return p.includesUnrealized; }));
    }
}

TEST_F(MarkToMarketTest, ADayWithoutACandleKeepsTheLastPriceOrTheEntryPrice) {
    // AAPL trades every day; MSFT has a candle on the 3rd only.
    candles.add("AAPL", "1h", {candle(ny(2, 15), 1), candle(ny(3, 15), 1), candle(ny(4, 15), 1)});
    // Days come from the candles of both symbols together, so the 2nd and the 4th are walked for
    // MSFT too, although it has no price of its own there.
    candles.add("MSFT", "1h", {candle(ny(3, 15), 120)});
    const auto a = opened("AAPL", ny(2, 9, 30));
    const auto m = opened("MSFT", ny(2, 9, 30));
    // Entry and closes are all 1, so AAPL adds 0 every day and the curve shows MSFT alone.
    put(a, 1, 10);
    put(m, 100, 1000);
    const auto result = run({a, m, strayClosing(ny(9, 12))});
    ASSERT_TRUE(result);
    // The 2nd: entry price (0); the 3rd: +200; the 4th: still 120 (+200).
    expectValues(*result, {0, 0, 200, 200});
}

TEST_F(MarkToMarketTest, AnOpeningsNotionalScalesTheRegistryExposure) {
    candles.add("AAPL", "5m", {candle(ny(2, 16), 110)});
    const auto opening = opened("AAPL", ny(2, 10), "long", 500);
    // The registry holds 2000 of exposure for a notional of 1000. The opening's 500 is half of
    // that, so it carries 2000 * 500 / 1000 = 1000, and a rise of 10 percent gives 100.
    put(opening, 100, 2000, 1000);
    const auto result = run({opening, strayClosing(ny(3, 12))});
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->points.back().cumulativePnL, 100, 1e-8);  // exposure 1,000
}

TEST_F(MarkToMarketTest, OpeningsOnOneKeyTakeTheirClosingsInOrder) {
    candles.add("AAPL", "5m",
                {candle(ny(2, 16), 110), candle(ny(3, 16), 110), candle(ny(4, 16), 110)});
    const double t = ny(2, 10);
    const auto first = opened("AAPL", t, "long", 500);    // exposure 1,000
    const auto second = opened("AAPL", t, "long", 1000);  // exposure 2,000
    // Both openings have the same key, so this one entry serves them both, and their own notionals
    // give them different exposures. At 110 they are worth 100 and 200.
    put(first, 100, 2000, 1000);
    // The later closing comes first in the list: matching follows time, not list order.
    const auto result =
        run({first, second, closed("AAPL", ny(4, 12), t, 40), closed("AAPL", ny(3, 12), t, 30)});
    ASSERT_TRUE(result);
    // The 2nd: both open (+300). The 3rd: the first left at 12:00, +30 realized, the second
    // still open (+200). The 4th: both closed, +70.
    expectValues(*result, {0, 300, 230, 70});
}

TEST_F(MarkToMarketTest, AClosingWithoutEntryTimeStillCountsAsRealized) {
    // Both closes equal the entry price, so the position that stays open adds 0 and the final 50
    // is realized profit alone.
    candles.add("AAPL", "5m", {candle(ny(2, 16), 100), candle(ny(3, 16), 100)});
    const auto opening = opened("AAPL", ny(2, 10));
    put(opening, 100, 1000);
    // Keyed by its own time, so the position stays open; its profit counts all the same.
    const auto result = run({opening, closed("AAPL", ny(3, 11), std::nullopt, 50)});
    ASSERT_TRUE(result);
    expectValues(*result, {0, 0, 50});
}

TEST_F(MarkToMarketTest, NoResultWithoutOpeningsClosingsOrPricedPositions) {
    candles.add("AAPL", "5m", {candle(ny(2, 16), 100)});
    const auto opening = opened("AAPL", ny(2, 10));
    put(opening, 100, 1000);
    const auto unknown = opened("AAPL", ny(2, 11));  // no registry entry
    // Same symbol and time as the registered opening, so its key would find an entry; the missing
    // side alone keeps it from being priced.
    auto noSide = opened("AAPL", ny(2, 10));
    noSide.side.reset();
    const auto uncached = opened("MSFT", ny(2, 10));
    put(uncached, 100, 1000);
    // In order: no closing, no opening, no registry entry, no side, and a registered position
    // whose symbol has no candles. Each one alone is enough for no result.
    const std::vector<std::vector<TradeActivityEvent>> cases = {
        {opening},
        {strayClosing(ny(3, 12))},
        {unknown, strayClosing(ny(3, 12))},
        {noSide, strayClosing(ny(3, 12))},
        {uncached, strayClosing(ny(3, 12))},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(run(cases[i])) << "case " << i;
}

TEST_F(MarkToMarketTest, WorstOpenLossIsTheFirstLowestDay) {
    struct Case {
        std::vector<double> closes;
        double worst;
        std::optional<double> worstAt;
    };
    // At 88 the loss is 1000 * (88 / 100 - 1) = -120 on both the 3rd and the 4th, and the earlier
    // day is reported. If no day ends below the entry price, the worst loss is 0 and has no time.
    const Case cases[] = {
        {{95, 88, 88, 105}, -120, ny(3, 16)},  // −50, −120, −120, +50
        {{100, 104, 101}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Candlestick> list;
        for (unsigned d = 0; d < c.closes.size(); ++d)
            list.push_back(candle(ny(2 + d, 16), c.closes[d]));
        candles.add("AAPL", "5m", list);
        const auto opening = opened("AAPL", ny(2, 10));
        put(opening, 100, 1000);
        const auto result = run({opening, strayClosing(ny(20, 12))});
        ASSERT_TRUE(result);
        EXPECT_NEAR(result->worstOpenLoss, c.worst, 1e-8);
        EXPECT_EQ(result->worstOpenLossAt, c.worstAt);
    }
}

TEST_F(MarkToMarketTest, CountsStartAndTheDaysWalked) {
    // Days before the first event are skipped; days after the last one are walked.
    candles.add("AAPL", "5m",
                {candle(ny(1, 16), 100), candle(ny(2, 16), 105), candle(ny(3, 16), 100),
                 candle(ny(4, 16), 90)});
    const auto priced = opened("AAPL", ny(2, 10));
    // Differs from the long one in its side only, so it has a separate key, and the closing marked
    // short must end this position and leave the long one open.
    const auto shortOne = opened("AAPL", ny(2, 10), "short");
    put(priced, 100, 1000);
    put(shortOne, 100, 500);
    auto noSide = opened("AAPL", ny(2, 11));
    noSide.side.reset();
    const auto uncached = opened("MSFT", ny(2, 10));
    put(uncached, 100, 1000);
    const std::vector<TradeActivityEvent> events = {
        priced,
        shortOne,
        noSide,
        uncached,
        opened("AAPL", ny(2, 12)),  // last: no entry
        closed("AAPL", ny(3, 12), ny(2, 10), -7, "short")};
    const auto result = run(events);
    ASSERT_TRUE(result);
    // The total counts every opening, including the one without a side, the one without candles
    // and the one without an entry. Only the first two openings have all that pricing needs.
    EXPECT_EQ(result->totalPositions, 5);
    EXPECT_EQ(result->pricedPositions, 2);
    // The candle of the 1st lies before the first event and gives no point. The 4th comes after
    // the last event but still gets one, because a position is open.
    EXPECT_EQ(times(*result), (std::vector<double>{ny(2, 10), ny(2, 16), ny(3, 16), ny(4, 16)}));
    // The 2nd: long +50, short −25; the 3rd: the short closed (−7), long 0; the 4th: −100.
    expectValues(*result, {0, 25, -7, -107});
    // Covers open positions only: the 4th stands at -107 on the curve, of which -7 is already
    // realized and does not count here.
    EXPECT_NEAR(result->worstOpenLoss, -100, 1e-8);
    EXPECT_EQ(result->worstOpenLossAt, ny(4, 16));
}

TEST(MarkToMarketSamples, KeysDecideWhetherASampleWindowPricesPositions) {
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore::resetStandardForTesting();
    quillex::testing::TempDir dir;
    marketdata::HistoricalCandleCache cache(dir.path());
    // Whole seconds taken from the real clock, so the windows written below end at the present.
    const double now = std::floor(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    // 150 hourly candles ending now: a real "5m" window at 50, a sample "15m" window at 80.
    auto writeWindow = [&](const std::string& timeframe, double price) {
        std::vector<Candlestick> list;
        for (int i = 149; i >= 0; --i) list.push_back(candle(now - 3600.0 * i, price));
        std::string json;
        ASSERT_TRUE(marketdata::encodeCachedWindow(json, "AAPL", timeframe, 12, now, list));
        ASSERT_TRUE(platform::writeFileAtomically(
            dir.path() / marketdata::cacheFileName("AAPL", timeframe, 12), json));
    };
    writeWindow("5m", 50);
    writeWindow("15m", 80);
    // Marks the 15m window as a sample. Since 15m is searched before 5m, this window would win
    // whenever samples are allowed.
    marketdata::recordSampleCandleWindow(marketdata::cacheFileName("AAPL", "15m", 12));

    // With a full key pair the sample is passed over and the search goes on to the 5m window at
    // 50. Without one the sample may be used, and it is found first, at 80.
    const struct {
        std::optional<marketdata::AlpacaKeyPair> keys;
        double close;
    } cases[] = {{marketdata::AlpacaKeyPair{"id", "secret"}, 50},
                 {std::nullopt, 80},
                 {marketdata::AlpacaKeyPair{"id", ""}, 80}};  // half a key pair is no keys
    for (const auto& c : cases) {
        // The getter is set for the whole process and replaced in each pass; it holds its own copy
        // of the keys.
        marketdata::setAlpacaCredentialsGetter([keys = c.keys] { return keys; });
        const auto closes =
            mtm::dailyClosesForSymbol("AAPL", 12, capital::cachedCandleSource(cache));
        ASSERT_TRUE(closes);
        EXPECT_EQ(closes->back().close, c.close);
    }
    // The credentials hook would otherwise stay in force for tests that run later in the same
    // process.
    marketdata::resetCandleProviderHooksForTesting();
    cache.waitForQueuedWork();
    platform::DefaultsStore::resetStandardForTesting();
}

TEST(MarkToMarketDeterminism, LoadsFinishingInAnyOrderGiveTheSameCurve) {
    // Twelve symbols whose loads take random times; the curve must not depend on which
    // finishes first, nor on whether the loads run in parallel at all.
    constexpr int kSymbols = 12;
    std::map<std::string, std::vector<Candlestick>> data;
    BacktestPositionRegistry registry;
    std::vector<TradeActivityEvent> events;
    // A fixed seed gives the same prices and profits on every run, so only the timing of the loads
    // varies.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> move(-2, 2);
    for (int s = 0; s < kSymbols; ++s) {
        const std::string symbol = "S" + std::to_string(s);
        double price = 100;
        for (unsigned day = 2; day <= 31; ++day) {
            // S0 lacks the 7th, 14th, 21st and 28th, and S1 the 6th, 13th, 20th and 27th. On such
            // days a symbol's last price has to carry over while others supply the day.
            if ((day + static_cast<unsigned>(s)) % 7 == 0) continue;  // gaps differ by symbol
            price += move(random);
            data[symbol].push_back(candle(ny(day, 16), price));
        }
        for (unsigned k = 0; k < 6; ++k) {
            // For one symbol k = 0 and k = 5 fall on the same day, since 25 % 25 is 0. One is long
            // and the other short, so their keys still differ.
            const double at = ny(2 + (k * 5 + static_cast<unsigned>(s)) % 25, 10);
            auto opening = opened(symbol, at, k % 2 ? "short" : "long");
            registry.put(positionRegistryKey(symbol, "5m", Pattern::seven, k % 2 == 0, at),
                         {100, 1000.0 + 10 * k, 1000.0 + 10 * k});
            events.push_back(opening);
            // Positions are held for one to six days and overlap, so most days mix open values
            // with realized profit. The entry time repeats the opening's time exactly, as the key
            // requires.
            events.push_back(closed(symbol, at + 86'400.0 * (1 + k), at, move(random),
                                    k % 2 ? "short" : "long"));
        }
    }
    std::atomic<unsigned> seed{1};
    auto source = [&](const std::string& symbol, const std::string& timeframe, std::int64_t) {
        // Every thread has a generator of its own, since sharing one would be a data race; the
        // counter gives each a different seed.
        thread_local std::mt19937 delays(seed.fetch_add(1));
        std::this_thread::sleep_for(std::chrono::microseconds(delays() % 3000));
        // Several threads read the map at once, so this uses find, which changes nothing, and not
        // the index operator, which could insert.
        auto it = data.find(symbol);
        // Only 3m is served, so each symbol goes through seven delayed requests, which gives the
        // loads plenty of chances to overtake each other.
        if (timeframe != "3m" || it == data.end()) return std::optional<std::vector<Candlestick>>();
        return std::optional<std::vector<Candlestick>>(it->second);
    };
    // The last argument turns off parallel loading, so this curve comes from loads made one after
    // another.
    const auto reference = mtm::dailyEquityCurve(events, 12, {source, &registry, false});
    ASSERT_TRUE(reference);
    auto strip = [](const MarkToMarketResult& r) {
        std::vector<std::pair<double, double>> out;
        for (const auto& p : r.points) out.emplace_back(p.timestamp, p.cumulativePnL);
        return out;
    };
    for (int round = 0; round < 8; ++round) {
        const auto result = mtm::dailyEquityCurve(events, 12, {source, &registry, true});
        ASSERT_TRUE(result);
        // Compared exactly, with no tolerance: a floating-point sum can change with the order of
        // its terms, so adding symbols up as their loads finish could show here in the last
        // digits.
        EXPECT_EQ(strip(*result), strip(*reference));
        EXPECT_EQ(result->pricedPositions, reference->pricedPositions);
        EXPECT_EQ(result->worstOpenLoss, reference->worstOpenLoss);
        EXPECT_EQ(result->worstOpenLossAt, reference->worstOpenLossAt);
    }
}

TEST(MarkToMarketLoads, AFailingLoadReachesTheCallerAfterTheOthersEnd) {
    // A load that throws on a pool thread must not end the process or leave the caller
    // waiting: it is rethrown on the caller once every load has ended.
    BacktestPositionRegistry registry;
    std::vector<TradeActivityEvent> events;
    for (int s = 0; s < 6; ++s) {
        const auto opening = opened("S" + std::to_string(s), ny(2, 10));
        registry.put(positionRegistryKey(opening.symbol, "5m", Pattern::seven, true, ny(2, 10)),
                     {100, 1000, 1000});
        events.push_back(opening);
    }
    events.push_back(strayClosing(ny(3, 12)));
    // Atomic because the source below may run on several threads at once.
    std::atomic<int> loads{0};
    auto source = [&](const std::string& symbol, const std::string&, std::int64_t) {
        // Counted before the throw, so the failing load is included. Each other symbol gets its
        // candles at the first timeframe asked for and needs no second request.
        ++loads;
        if (symbol == "S3") throw std::runtime_error("unreadable");
        // Keeps other loads running while S3 fails, so the caller has something left to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::optional<std::vector<Candlestick>>(
            std::vector<Candlestick>{candle(ny(2, 16), 100)});
    };
    // Both ways of loading must behave alike; loading one by one, the failure of S3 must not keep
    // S4 and S5 from being loaded.
    for (bool parallel : {true, false}) {
        loads = 0;
        EXPECT_THROW(mtm::dailyEquityCurve(events, 12, {source, &registry, parallel}),
                     std::runtime_error);
        // One load for each of S0 to S5. The stray closing's symbol has no opening, so no candles
        // are requested for it.
        EXPECT_EQ(loads.load(), 6);  // every other symbol was still loaded once
    }
}
