// New York clock tests of the replay gates and the entry window's text. They must not depend on
// the process's zone: the test main runs under America/Los_Angeles.
#include <gtest/gtest.h>

#include <limits>

#include "platform/NewYorkTime.h"
#include "settings/MarketHours.h"

using namespace quillex::settings;
using quillex::platform::NewYorkTime;

namespace {
// Turns New York wall times into epoch seconds and feeds them to the session gate, the same-day
// check and the entry window; the label test works on plain minute counts. Each table probes the
// minutes on both sides of a boundary, and NaN stands for a time without a date.
double ny(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return static_cast<double>(NewYorkTime::fromLocal(y, mo, d, h, mi, s));
}
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(MarketHours, RegularSessionMondayToFriday) {
    struct Case {
        const char* name;
        double at;
        bool open;
    };
    // The open belongs to the session and the close does not. The case half a second before 9:30
    // shows that a fraction is not rounded up into it. Only weekday and clock time decide.
    const std::vector<Case> cases = {
        {"Monday 9:29", ny(2024, 3, 4, 9, 29), false},
        {"Monday 9:29:59", ny(2024, 3, 4, 9, 29, 59), false},
        {"Monday 9:30", ny(2024, 3, 4, 9, 30), true},
        {"Monday 15:59", ny(2024, 3, 4, 15, 59), true},
        {"Monday 16:00", ny(2024, 3, 4, 16, 0), false},
        {"Friday 15:59:59 in summer time", ny(2024, 7, 12, 15, 59, 59), true},
        {"Friday 9:30 in summer time", ny(2024, 7, 12, 9, 30), true},
        {"Saturday 12:00", ny(2024, 3, 9, 12, 0), false},
        {"Sunday 12:00", ny(2024, 3, 10, 12, 0), false},
        {"Monday after the spring change", ny(2024, 3, 11, 9, 30), true},
        {"a holiday is not known", ny(2024, 12, 25, 11, 0), true},
        {"a fraction before the open", ny(2024, 3, 4, 9, 30) - 0.5, false},
        {"no date", kNaN, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isRegularMarketHoursNewYork(c.at), c.open) << c.name;
}

TEST(MarketHours, SameNewYorkDay) {
    EXPECT_TRUE(isSameNewYorkDay(ny(2024, 3, 14, 0, 0), ny(2024, 3, 14, 23, 59, 59)));
    EXPECT_FALSE(isSameNewYorkDay(ny(2024, 3, 14, 23, 59, 59), ny(2024, 3, 15, 0, 0)));
    // 03:00 and 05:00 UTC: the same UTC day, but 23:00 and 01:00 in New York.
    EXPECT_FALSE(isSameNewYorkDay(1'710'471'600, 1'710'478'800));
    // The 23-hour day of the spring change is one day.
    EXPECT_TRUE(isSameNewYorkDay(ny(2024, 3, 10, 0, 30), ny(2024, 3, 10, 23, 30)));
    // Without a date the answer is no, even for two equal inputs.
    EXPECT_FALSE(isSameNewYorkDay(kNaN, kNaN));
}

TEST(MarketHours, TradingWindow) {
    struct Case {
        // Minutes since New York midnight: 570 is 9:30 and 945 is 15:45.
        std::int64_t start, end;
        int minute;
        bool inside;
    };
    // The start is inside and the end outside. A start after the end wraps over midnight, so 1200
    // to 240 runs from 20:00 to 4:00 and leaves out 600. Equal bounds mean the whole day.
    const std::vector<Case> cases = {
        {570, 945, 569, false},  {570, 945, 570, true},   {570, 945, 944, true},
        {570, 945, 945, false},  {1200, 240, 1200, true}, {1200, 240, 0, true},
        {1200, 240, 239, true},  {1200, 240, 240, false}, {1200, 240, 600, false},
        {1200, 240, 1439, true}, {600, 600, 0, true},     {600, 600, 599, true},
        {600, 600, 1439, true},
    };
    for (const auto& c : cases) {
        // The extra 30 seconds show that only the minute counts: 944 becomes 15:44:30, still
        // inside.
        const double at = ny(2024, 7, 10, c.minute / 60, c.minute % 60, 30);
        EXPECT_EQ(isWithinTradingHoursWindow(at, c.start, c.end), c.inside)
            << c.start << "–" << c.end << " at " << c.minute;
    }
    // Winter time gives the same New York minutes.
    EXPECT_TRUE(isWithinTradingHoursWindow(ny(2024, 1, 10, 9, 30), 570, 945));
    EXPECT_FALSE(isWithinTradingHoursWindow(ny(2024, 1, 10, 9, 29), 570, 945));
    // Without a date the time counts as minute 0.
    EXPECT_TRUE(isWithinTradingHoursWindow(kNaN, 1200, 240));
    EXPECT_FALSE(isWithinTradingHoursWindow(kNaN, 570, 945));
}

TEST(MarketHours, RangeLabel) {
    // Minutes wrap to one day before formatting: 1500 - 1440 = 60 reads 1:00 and -60 + 1440 = 1380
    // reads 23:00. The % operator alone would keep the minus sign. Hours get no leading zero,
    // minutes do.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> cases = {
        {570, 945, "9:30–15:45 ET"}, {240, 1200, "4:00–20:00 ET"},   {1500, -60, "1:00–23:00 ET"},
        {0, 1439, "0:00–23:59 ET"},  {-1441, 2880, "23:59–0:00 ET"}, {605, 605, "10:05–10:05 ET"},
    };
    for (const auto& [start, end, text] : cases)
        EXPECT_EQ(tradingHoursRangeLabel(start, end), text);
}
