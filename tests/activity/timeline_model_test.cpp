// The Timeline tab's model: even thinning, the symbol selection, local entry hours, sizes and
// texts, and the prepared dots.
#include <gtest/gtest.h>

#include <QLocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "activity/TimelineModel.h"
#include "platform/LocalCalendar.h"
#include "support/ZoneScope.h"

using namespace quillex::activity;
using quillex::session::ActivityEventList;
using quillex::session::TradeActivityEvent;
using Kind = TradeActivityEvent::Kind;

namespace {

// Follows the path from an event list to a drawable timeline: closed and forgone events are
// thinned evenly, timelineSelection ranks the symbols of what remains and cuts the list, and
// prepareTimeline joins these steps with the count of entry hours. Sampling and selection pass
// around indices into one event list, so the tests feed them index lists, often the full run built
// here. Local hours depend on the process time zone and captions on the default locale, so the
// tests that compare exact hours or grouped numbers set these first.
EventIndices iota(std::size_t n) {
    EventIndices out(n);
    std::iota(out.begin(), out.end(), 0U);
    return out;
}

TradeActivityEvent event(Kind kind, std::string symbol, double time = 1.7e9, bool win = false) {
    TradeActivityEvent e;
    e.kind = kind;
    e.symbol = std::move(symbol);
    e.time = time;
    e.isWin = win;
    // Only a close gets a profit, and its sign follows the win flag, so the two cannot contradict
    // each other.
    if (kind == Kind::closed) e.profit = win ? 5.0 : -5.0;
    return e;
}

// prepareTimeline takes a shared read-only list, while the lower-level functions accept the plain
// vector.
ActivityEventList list(std::vector<TradeActivityEvent> events) {
    return std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
}

}  // namespace

TEST(EvenlySampled, KeepsEndsAndSpreadsEvenly) {
    // Positions are i * (n - 1) / (limit - 1), here steps of 4 / 2 = 2, so both ends are kept.
    EXPECT_EQ(evenlySampled(iota(5), 3), (EventIndices{0, 2, 4}));
    EXPECT_EQ(evenlySampled(iota(5), 5), iota(5));
    // A limit at or above the size returns the input unchanged.
    EXPECT_EQ(evenlySampled(iota(5), 9), iota(5));
    EXPECT_TRUE(evenlySampled(iota(5), 0).empty());
    // A limit of 1 would make the step's divisor 0, so it is a case of its own and keeps the first
    // index.
    EXPECT_EQ(evenlySampled(iota(5), 1), (EventIndices{0}));
    // The limit of 1 has no first index to take from an empty list.
    EXPECT_TRUE(evenlySampled({}, 1).empty());
    EXPECT_EQ(evenlySampled(iota(4), 3), (EventIndices{0, 2, 3}));  // 1.5 rounds away from zero

    // The step is 2400 / 1199, just over 2, so rounding can never pick the same index twice. The
    // checks below confirm order and uniqueness.
    const EventIndices large = evenlySampled(iota(2401), 1200);
    ASSERT_EQ(large.size(), 1200U);
    EXPECT_EQ(large.front(), 0U);
    EXPECT_EQ(large.back(), 2400U);
    EXPECT_TRUE(std::is_sorted(large.begin(), large.end()));
    EXPECT_EQ(std::adjacent_find(large.begin(), large.end()), large.end());
    // Indices are picked from the list, not counted from 0.
    EXPECT_EQ(evenlySampled(EventIndices{7, 9, 11, 40, 41}, 3), (EventIndices{7, 11, 41}));
}

TEST(TimelineSelection, RanksByCountThenSymbolAndCutsAt18) {
    std::vector<TradeActivityEvent> events;
    // Two symbols with equal counts: alphabetical; forgone dots count too.
    events.push_back(event(Kind::closed, "ZZZ"));
    events.push_back(event(Kind::closed, "BBB"));
    events.push_back(event(Kind::forgone, "ZZZ"));
    events.push_back(event(Kind::forgone, "BBB"));
    events.push_back(event(Kind::closed, "CCC"));
    // Positions in the list above. Counted over both kinds, ZZZ and BBB have two events each and
    // CCC has one.
    const EventIndices closed{0, 1, 4};
    const EventIndices forgone{2, 3};
    const auto small = timelineSelection(events, closed, forgone, false);
    EXPECT_EQ(small.symbols, (std::vector<std::string>{"BBB", "ZZZ", "CCC"}));
    EXPECT_EQ(small.totalSymbolCount, 3);
    EXPECT_FALSE(small.isTruncated);
    // Without a cut, both index lists come back as they went in.
    EXPECT_EQ(small.closed, closed);
    EXPECT_EQ(small.forgone, forgone);

    // n symbols, symbol k with k + 1 closes.
    auto many = [](int n) {
        std::vector<TradeActivityEvent> out;
        for (int k = 0; k < n; ++k) {
            for (int j = 0; j <= k; ++j)
                out.push_back(event(Kind::closed, "S" + std::to_string(k)));
        }
        return out;
    };
    const auto eighteen = many(18);
    const auto all18 = timelineSelection(eighteen, iota(eighteen.size()), {}, false);
    EXPECT_EQ(all18.symbols.size(), 18U);
    EXPECT_FALSE(all18.isTruncated);

    // 1 + 2 + ... + 19 = 190 events, with S0's single close at index 0.
    const auto nineteen = many(19);
    const auto top = timelineSelection(nineteen, iota(nineteen.size()), {}, false);
    EXPECT_TRUE(top.isTruncated);
    EXPECT_EQ(top.totalSymbolCount, 19);
    ASSERT_EQ(top.symbols.size(), 18U);
    EXPECT_EQ(top.symbols.front(), "S18");
    // S1 has two closes and takes the last place; S0 with one is left out.
    EXPECT_EQ(top.symbols.back(), "S1");
    EXPECT_EQ(top.closed.size(), nineteen.size() - 1);  // S0's one dot is cut
    // Index 0 belonged to S0, so the kept list starts at 1. The survivors keep their original
    // indices and are not renumbered.
    EXPECT_EQ(top.closed.front(), 1U);
    // Showing all lifts the cut, so it does not count as truncated even above 18.
    const auto all = timelineSelection(nineteen, iota(nineteen.size()), {}, true);
    EXPECT_FALSE(all.isTruncated);
    EXPECT_EQ(all.symbols.size(), 19U);
    EXPECT_EQ(all.closed.size(), nineteen.size());

    // A symbol whose only event was thinned away is not counted.
    const auto thinned = timelineSelection(nineteen, EventIndices{1, 2, 3}, {}, false);
    EXPECT_EQ(thinned.totalSymbolCount, 2);
}

TEST(TimelineHours, LocalHoursFromTheCalendar) {
    // The expected hours hold only in this zone, and it must be set before the first conversion.
    quillex::testing::ZoneScope zone("America/New_York");
    // 2024-03-04 09:30 and 09:59 in New York (UTC−5), 13:05, and a summer 09:10 (UTC−4).
    const double morning = 1709562600;
    std::vector<TradeActivityEvent> events{
        event(Kind::opened, "A", morning),
        event(Kind::opened, "B", morning + 29 * 60),
        event(Kind::closed, "C", morning + 10),   // not an opening
        event(Kind::forgone, "D", morning + 20),  // nor this
        event(Kind::opened, "E", morning + 3 * 3600 + 35 * 60),
        event(Kind::opened, "F", 1720012200),  // 2024-07-03 09:10 EDT
        event(Kind::opened, "G", std::numeric_limits<double>::quiet_NaN()),
    };
    EXPECT_EQ(entryHour(events[0]), 9);
    // A time that is not a number gives -1, and the counts below leave such an event out.
    EXPECT_EQ(entryHour(events[6]), -1);
    const auto hours = hourEntryCounts(events);
    ASSERT_EQ(hours.size(), 2U);
    EXPECT_EQ(hours[0].hour, 9);
    // 09:30, 09:59 and the July 09:10. A fixed winter offset would put the July entry at 8, so
    // this also checks daylight saving.
    EXPECT_EQ(hours[0].count, 3);
    EXPECT_EQ(hours[1].hour, 13);
    EXPECT_EQ(hours[1].count, 1);
    EXPECT_EQ(hourLabel(9), "9:00");
    EXPECT_EQ(hourLabel(13), "13:00");
    EXPECT_EQ(hourLabel(0), "0:00");

    // The prepared model counts the same hours in its one walk.
    const auto prepared = prepareTimeline(list(events), false);
    ASSERT_EQ(prepared.hours.size(), 2U);
    EXPECT_EQ(prepared.hours[0].count, 3);
}

TEST(TimelineSizesAndTexts, HeightsDotsAndCaptions) {
    struct Row {
        std::size_t symbols;
        int height;
        double closed;
        double forgone;
    };
    // The height is 28 * symbols + 56, held between 168 and 960: 24 gives 728, 32 gives 952, and
    // 33 would give 980 and is capped. Dot sizes switch between 24 and 25.
    for (const Row& row : {Row{0, 168, 52, 40}, Row{1, 168, 52, 40}, Row{4, 168, 52, 40},
                           Row{24, 728, 52, 40}, Row{25, 756, 36, 28}, Row{32, 952, 36, 28},
                           Row{33, 960, 36, 28}, Row{400, 960, 36, 28}}) {
        EXPECT_EQ(timelineHeight(row.symbols), row.height) << row.symbols;
        EXPECT_EQ(timelineClosedDotSize(row.symbols), row.closed) << row.symbols;
        EXPECT_EQ(timelineForgoneDotSize(row.symbols), row.forgone) << row.symbols;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(timelineTruncationText(18, 19), "Top 18 symbols by activity (19 total)");
    EXPECT_EQ(timelineSamplingText(1200, 1200, 1200, 1201),
              "Showing 1,200/1,200 closes \u00b7 1,200/1,201 forgone (sampled for speed)");
    QLocale::setDefault(QLocale::c());
}

TEST(PrepareTimeline, ThinsEachKindAndPlacesDots) {
    std::vector<TradeActivityEvent> events;
    const double day = 86400;
    for (int i = 0; i < 1200; ++i) {
        // One close a day, 600 for each symbol, and every third one a win.
        events.push_back(event(Kind::closed, i % 2 ? "AAA" : "BBB", 1.6e9 + i * day, i % 3 == 0));
    }
    // One minute apart, so the last is at 72,000 s, within the first day of the closes and without
    // effect on the span.
    for (int i = 0; i < 1201; ++i) events.push_back(event(Kind::forgone, "AAA", 1.6e9 + i * 60.0));
    events.push_back(event(Kind::opened, "AAA", 1.6e9));
    const auto p = prepareTimeline(list(events), false);
    EXPECT_EQ(p.closedTotal, 1200U);
    EXPECT_EQ(p.sampledClosed, 1200U);
    EXPECT_EQ(p.forgoneTotal, 1201U);
    EXPECT_EQ(p.sampledForgone, 1200U);
    // One kind over the limit is enough; the closes are all kept.
    EXPECT_TRUE(p.isThinned());
    EXPECT_TRUE(p.hasDots());
    // After thinning AAA has 600 + 1,200 = 1,800 dots against 600 for BBB.
    EXPECT_EQ(p.selection.symbols, (std::vector<std::string>{"AAA", "BBB"}));
    EXPECT_EQ(p.winTimes.size() + p.lossTimes.size(), 1200U);
    // i % 3 == 0 holds for 400 of the 1,200 closes.
    EXPECT_EQ(p.winTimes.size(), 400U);
    EXPECT_EQ(p.forgoneTimes.size(), 1200U);
    // The most active symbol is on the top row.
    for (double row : p.forgoneRows) EXPECT_EQ(row, 1);
    // Rows count from the bottom, so with two symbols the second-ranked one is on row 0. The first
    // close is also a win, so it leads this list.
    EXPECT_EQ(p.winRows.front(), 0);  // i = 0 is BBB
    EXPECT_NEAR(p.spanDays, 1199, 1e-9);
    EXPECT_EQ(p.hours.size(), 1U);

    // hasDots looks at closed and forgone events only, while the opening still fills an hour.
    const auto onlyOpenings = prepareTimeline(list({event(Kind::opened, "X")}), false);
    EXPECT_FALSE(onlyOpenings.hasDots());
    EXPECT_EQ(onlyOpenings.hours.size(), 1U);
    // An empty list must give a span of 0, as it has no earliest or latest time to subtract.
    const auto nothing = prepareTimeline(list({}), true);
    EXPECT_FALSE(nothing.hasDots());
    EXPECT_TRUE(nothing.hours.empty());
    EXPECT_EQ(nothing.spanDays, 0);
}
