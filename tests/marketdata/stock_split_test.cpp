// Split records, ratio texts, New York day arithmetic and the replay table's factor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "marketdata/SplitReplayTable.h"
#include "marketdata/StockSplit.h"
#include "platform/NewYorkTime.h"

using namespace quillex::marketdata;
using quillex::platform::NewYorkTime;

namespace {
// Noon lies far from both ends of the New York day, so a clock change of an hour cannot move the
// key to a neighbouring date.
std::int64_t nyNoon(int y, unsigned m, unsigned d) {
    return NewYorkTime::fromLocal(y, m, d, 12, 0);
}
}  // namespace

TEST(StockSplit, RatioTexts) {
    struct Case {
        double oldRate, newRate;
        const char* text;
    };
    // The larger rate is divided by the smaller, and the quotient goes on the left for a forward
    // split and on the right for a reverse one. Whole quotients print bare, others with two
    // decimals: 10 / 3 gives "3.33-for-1", while old 3 to new 2 gives "1-for-1.50".
    const Case cases[] = {
        {1, 4, "4-for-1"}, {10, 1, "1-for-10"},   {2, 3, "1.50-for-1"}, {3, 2, "1-for-1.50"},
        {1, 1, "1-for-1"}, {3, 10, "3.33-for-1"}, {2, 5, "2.50-for-1"}, {1, 2.5, "2.50-for-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitRatioText(c.oldRate, c.newRate), c.text) << c.oldRate << ":" << c.newRate;
    }
}

TEST(StockSplit, EqualityAndHashCoverAllFields) {
    const StockSplit a{"AAPL", "2020-08-31", 1, 4};
    EXPECT_EQ(a, (StockSplit{"AAPL", "2020-08-31", 1, 4}));
    EXPECT_NE(a, (StockSplit{"AAPL", "2020-08-31", 1, 5}));
    EXPECT_NE(a, (StockSplit{"AAPL", "2020-09-01", 1, 4}));
    // Equal records must hash alike for unordered containers to work; differing hashes for unequal
    // records are not required, so none are checked.
    EXPECT_EQ(std::hash<StockSplit>{}(a),
              std::hash<StockSplit>{}(StockSplit{"AAPL", "2020-08-31", 1, 4}));
    EXPECT_TRUE((StockSplit{"X", "2020-01-01", 10, 1}.isReverse()));
    EXPECT_DOUBLE_EQ((StockSplit{"X", "2020-01-01", 1, 4}.factor()), 4.0);
}

TEST(StockSplit, DayTextsAndOffsetsFollowNewYork) {
    // 03:30 UTC on 15 March is still 14 March in New York.
    EXPECT_EQ(splitDayText(NewYorkTime::fromLocal(2024, 3, 14, 23, 30)), "2024-03-14");
    EXPECT_EQ(splitDayText(nyNoon(2024, 3, 15)), "2024-03-15");
    // The right shape is not enough: 30 February does not exist, whereas 29 February below passes
    // because 2024 is a leap year. A month without its leading zero is refused too.
    EXPECT_FALSE(splitDayNumber("2024-02-30"));
    EXPECT_FALSE(splitDayNumber("2024-2-03"));
    EXPECT_FALSE(splitDayNumber("garbage"));
    EXPECT_TRUE(splitDayNumber("2024-02-29"));
    // The offset is the key's New York date minus the split date, so it is positive after the
    // split. It must subtract calendar days, not divide seconds: 9 March 00:00 to 11 March 00:30
    // is only 47.5 hours, yet counts as 2 days.
    EXPECT_EQ(splitDayOffset(nyNoon(2024, 3, 18), "2024-03-15"), 3);
    EXPECT_EQ(splitDayOffset(NewYorkTime::fromLocal(2024, 3, 12, 0, 0), "2024-03-15"), -3);
    // Across the spring clock change the day count stays whole.
    EXPECT_EQ(splitDayOffset(NewYorkTime::fromLocal(2024, 3, 11, 0, 30), "2024-03-09"), 2);
    EXPECT_FALSE(splitDayOffset(nyNoon(2024, 3, 18), "not-a-date"));
}

TEST(SplitReplayTable, FactorCountsSplitsAfterTheDay) {
    SplitsBySymbol splits{
        {"AAA", {{"AAA", "2020-06-01", 1, 2}, {"AAA", "2021-06-01", 1, 3}}},
        {"REV", {{"REV", "2022-01-10", 10, 1}}},
        {"NONE", {}},
        {"BAD",
         {{"BAD", "2030-01-01", 0, 2}, {"BAD", "2030-01-02", 2, 1}}},  // a zero rate is skipped
    };
    const SplitReplayTable table(splits);
    const auto key = [](int y, unsigned m, unsigned d) {
        return static_cast<double>(nyNoon(y, m, d));
    };
    // The factor is the product of newRate / oldRate over the splits still ahead, here 2 * 3.
    EXPECT_DOUBLE_EQ(table.factor("AAA", key(2020, 1, 2)), 6.0);  // both splits still ahead
    EXPECT_DOUBLE_EQ(table.factor("AAA", key(2020, 6, 1)),
                     3.0);  // the ex-date itself does not count
    EXPECT_DOUBLE_EQ(table.factor("AAA", key(2021, 5, 31)), 3.0);
    // The New York day decides, to the second: the last instant of the eve still counts.
    EXPECT_DOUBLE_EQ(table.factor("aaa", NewYorkTime::fromLocal(2020, 5, 31, 23, 59, 59) + 0.999),
                     6.0);
    // Midnight opens the ex-date, so the 2-for-1 drops out and 6 becomes 3. The lower-case symbol
    // must find the same entry.
    EXPECT_DOUBLE_EQ(table.factor("aaa", NewYorkTime::fromLocal(2020, 6, 1, 0, 0, 0)), 3.0);
    // With no usable day the factor falls back to the neutral 1, as it does for unknown symbols
    // and an empty table.
    EXPECT_DOUBLE_EQ(table.factor("AAA", std::nan("")), 1.0);
    EXPECT_DOUBLE_EQ(table.factor("AAA", key(2021, 6, 1)), 1.0);
    EXPECT_DOUBLE_EQ(table.factor("REV", key(2021, 1, 1)), 0.1);
    EXPECT_DOUBLE_EQ(table.factor("NONE", key(2021, 1, 1)), 1.0);
    EXPECT_DOUBLE_EQ(table.factor("BAD", key(2021, 1, 1)), 0.5);
    EXPECT_DOUBLE_EQ(table.factor("MISSING", key(2021, 1, 1)), 1.0);
    EXPECT_DOUBLE_EQ(SplitReplayTable().factor("AAA", key(2020, 1, 2)), 1.0);
}

TEST(SplitReplayTable, ManySymbolsStayReachable) {
    SplitsBySymbol splits;
    for (int i = 0; i < 300; ++i) {
        const std::string s = "S" + std::to_string(i);
        // Each symbol gets its own factor, i + 1, so a lookup that lands on another symbol's entry
        // shows up as a wrong number.
        splits[s] = {{s, "2030-01-01", 1, static_cast<double>(i + 1)}};
    }
    const SplitReplayTable table(splits);
    EXPECT_EQ(table.symbolCount(), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_DOUBLE_EQ(table.factor("s" + std::to_string(i), 1.7e9), i + 1.0);
}

// Ex-dates that are not well-formed still compare as text, exactly like the day texts would.
TEST(SplitReplayTable, ThresholdKeysReproduceTextOrder) {
    // A prefix such as "2024-05" sorts before "2024-05-01", so its threshold is 1 May; the
    // trailing space in "2024-05-15 " puts 15 May itself below the text.
    const std::vector<std::string> texts = {
        "2024-05",  "2024-05-15",  "",     "zzz",         "2024-02-30",
        "2024-1-5", "2024-12-31x", "1999", "2024-05-15 ", "0000-00-00"};
    // Ten thousand days from here run into 2026, which takes in the turning points of the 1999 and
    // 2024 texts.
    const auto firstDay = quillex::platform::daysFromCivil(1998, 12, 1);
    for (const auto& text : texts) {
        // The threshold is the first day whose text is not less than the ex-date text, which lets
        // an integer comparison stand in for the string one.
        const auto threshold = splitThresholdDay(text);
        for (auto day = firstDay; day < firstDay + 10000; ++day) {
            ASSERT_EQ(day < threshold, splitDayTextOfDay(day) < text)
                << "'" << text << "' " << splitDayTextOfDay(day);
        }
    }
}
