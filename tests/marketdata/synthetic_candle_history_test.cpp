// The generator of the shipped histories: session, bar consistency, determinism, and that its
// windows pass the cache's own checks.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"
#include "support/TempDir.h"

using namespace quillex::marketdata;
using quillex::platform::CivilDate;
using quillex::platform::isUsTradingDay;
using quillex::platform::NewYorkTime;

// Generates minute bars from fixed specs and checks them in two ways. The first test walks two
// years of bars one by one, then takes statistics over whole days and folds the bars into
// five-minute ones. The second encodes fifteen-minute bars as a cache window, compares the text
// between runs, and reads it back through the cache from a temporary folder. The bars come as one
// flat vector, so the later steps of 390 rely on the earlier check that each day holds exactly
// 390.
TEST(SyntheticHistory, BarsFollowTheSessionAndAreConsistent) {
    const SyntheticHistorySpec spec{"TEST", 25.0, 0.6, -0.3, 2e6, 7};  // volatile and falling
    const CivilDate first{2023, 1, 1}, last{2024, 12, 31};
    const auto minutes = generateSyntheticMinuteBars(spec, first, last);
    std::map<std::int32_t, int> barsPerDay;
    double openingVolume = 0, middayVolume = 0;
    int openingBars = 0, middayBars = 0;
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        const auto& c = minutes[i];
        const auto t = static_cast<std::int64_t>(c.timestamp);
        const int minute = NewYorkTime::minuteOfDay(t);
        ASSERT_GE(minute, 9 * 60 + 30);
        ASSERT_LT(minute, 16 * 60);
        ASSERT_TRUE(isUsTradingDay(NewYorkTime::date(t)));
        ASSERT_GT(c.low, 0);
        ASSERT_LE(c.low, std::min(c.open, c.close));
        ASSERT_GE(c.high, std::max(c.open, c.close));
        ASSERT_EQ(std::round(c.close * 100) / 100, c.close);  // whole cents
        ASSERT_GE(c.volume, 100);
        // Strictly rising times rule out duplicates as well as disorder; the first bar has nothing
        // before it to compare with.
        if (i > 0) {
            ASSERT_GT(c.timestamp, minutes[i - 1].timestamp);
        }
        ++barsPerDay[NewYorkTime::dayKey(t)];
        if (minute < 9 * 60 + 45) {
            openingVolume += c.volume;
            ++openingBars;
        }
        if (minute >= 12 * 60 && minute < 13 * 60) {
            middayVolume += c.volume;
            ++middayBars;
        }
    }
    EXPECT_EQ(barsPerDay.size(), 250u + 252u);  // NYSE full trading days of 2023 and 2024
    for (const auto& [dayKey, count] : barsPerDay) ASSERT_EQ(count, 390) << dayKey;
    // Averages per bar, because the opening window spans 15 minutes and the midday one 60; the raw
    // sums would not compare.
    EXPECT_GT(openingVolume / openingBars, 2.0 * middayVolume / middayBars);  // U-shaped volume

    // Volatility clusters: large daily moves follow large ones more often than chance.
    std::vector<double> absReturns;
    // Index 389 is the first day's last minute (15:59), and each step lands on the next day's, so
    // these are close-to-close moves. 502 days give 501 of them.
    for (std::size_t i = 389; i + 390 < minutes.size(); i += 390)
        absReturns.push_back(std::fabs(std::log(minutes[i + 390].close / minutes[i].close)));
    double mean = 0;
    for (double r : absReturns) mean += r;
    mean /= static_cast<double>(absReturns.size());
    // Correlation of each day's absolute move with the day before. Independent moves would leave
    // it near 0.
    double cov = 0, var = 0;
    for (std::size_t i = 1; i < absReturns.size(); ++i)
        cov += (absReturns[i] - mean) * (absReturns[i - 1] - mean);
    for (double r : absReturns) var += (r - mean) * (r - mean);
    EXPECT_GT(cov / var, 0.05);

    // Sessions open with a gap: the first open is not always the previous close.
    int gaps = 0;
    // Starts at the second day, so i - 1 is the last bar of the session before. Of the 501
    // boundaries over 400 must differ, which leaves room for opens that happen to equal the close.
    for (std::size_t i = 390; i < minutes.size(); i += 390)
        gaps += minutes[i].open != minutes[i - 1].close;
    EXPECT_GT(gaps, 400);

    const auto fiveMinutes = aggregateSessionBars(minutes, 5);
    ASSERT_EQ(fiveMinutes.size(), minutes.size() / 5);
    for (std::size_t i = 0; i < fiveMinutes.size(); ++i) {
        const auto& bar = fiveMinutes[i];
        // 570 is 9:30 in minutes, so a bar at 9:35 gives 5 and passes.
        ASSERT_EQ((NewYorkTime::minuteOfDay(static_cast<std::int64_t>(bar.timestamp)) - 570) % 5,
                  0);
        // Bar i covers minutes i * 5 to i * 5 + 4. As 390 divides by 5, bar 78 starts at minute
        // 390, the second day's open, and no bar spans two sessions.
        ASSERT_EQ(bar.open, minutes[i * 5].open);
        ASSERT_EQ(bar.close, minutes[i * 5 + 4].close);
        ASSERT_LE(bar.low, std::min(bar.open, bar.close));
        ASSERT_GE(bar.high, std::max(bar.open, bar.close));
    }
}

TEST(SyntheticHistory, SameSpecSameBytesAndTheCacheAcceptsThem) {
    const SyntheticHistorySpec spec{"AAPL", 105.0, 0.27, 0.16, 6e7, 0x51a1};
    auto now = std::chrono::system_clock::now();
    const auto today = NewYorkTime::date(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    // Day numbers make the 90-day step back cross month and year ends without special cases.
    const std::int64_t todayNumber =
        quillex::platform::daysFromCivil(today.year, today.month, today.day);
    const CivilDate first = quillex::platform::civilFromDays(todayNumber - 90);

    auto encode = [&](const SyntheticHistorySpec& s) {
        std::string json;
        EXPECT_TRUE(encodeCachedWindow(
            json, s.symbol, "15m", 3, 0,
            aggregateSessionBars(generateSyntheticMinuteBars(s, first, today), 15)));
        return json;
    };
    const std::string once = encode(spec);
    EXPECT_EQ(once, encode(spec));
    SyntheticHistorySpec other = spec;
    // Only the seed differs, so the symbol and dates can't explain a change in the text.
    other.seed += 1;
    EXPECT_NE(once, encode(other));

    quillex::testing::TempDir dir;
    ASSERT_TRUE(quillex::platform::writeFileAtomically(dir.path() / "AAPL_15m_3M.json", once));
    HistoricalCandleCache cache(dir.path());
    auto loaded = cache.loadCachedCandles("AAPL", "15m", 3);
    ASSERT_TRUE(loaded);
    // 90 days hold about 60 sessions of 26 bars, roughly 1,600, so 1,000 leaves room for holidays.
    EXPECT_GT(loaded->size(), 1000u);
    EXPECT_TRUE(cache.cacheCoverage("AAPL", "15m"));
    cache.waitForQueuedWork();
}
