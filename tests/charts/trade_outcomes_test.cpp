// The trade-outcome preparation: which events are closes, win and loss counts, even sampling
// to 900 points (ends kept, repeated ids skipped only when thinning), the value range, the
// span of the plotted points, and the axis labels in any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "charts/TradeOutcomes.h"

using namespace quillex::charts;
using quillex::platform::Uuid;
using quillex::session::TradeActivityEvent;
using Kind = TradeActivityEvent::Kind;

namespace {

// The number goes into the low half of the id and the high half is constant, so plottedIds can
// read the original number back.
Uuid idOf(std::uint64_t n) {
    return Uuid{0x1000, n};
}

// Profit and the win flag are set independently, which lets tests build closes where the two
// disagree.
TradeActivityEvent close(std::uint64_t n, double time, std::optional<double> profit, bool isWin) {
    TradeActivityEvent event;
    event.id = idOf(n);
    event.time = time;
    event.kind = Kind::closed;
    event.profit = profit;
    event.isWin = isWin;
    return event;
}

// n closes a day apart, profits alternating around zero.
std::vector<TradeActivityEvent> closes(std::size_t n) {
    // The id number equals the position in the list, so plotted ids show directly which indices
    // were sampled.
    std::vector<TradeActivityEvent> events;
    for (std::size_t i = 0; i < n; ++i) {
        // Index 0 gives +1, index 1 gives -2 and index 37 gives -1. The size is at least 1, so no
        // profit is zero and the flag agrees with the sign.
        const double profit = (i % 2 == 0 ? 1.0 : -1.0) * static_cast<double>(i % 37 + 1);
        events.push_back(close(i, 1.6e9 + 86400.0 * static_cast<double>(i), profit, profit > 0));
    }
    return events;
}

// Keeps the plotted order, so callers can check the sequence as well as the choice of points.
std::vector<std::uint64_t> plottedIds(const PreparedTradeOutcomes& prepared) {
    std::vector<std::uint64_t> ids;
    for (const auto& point : prepared.plotted) ids.push_back(point.id.low);
    return ids;
}

}  // namespace

TEST(TradeOutcomes, ValueRangeRows) {
    struct Row {
        std::vector<double> profits;
        double lower;
        double upper;
    };
    // A single value gets 15% of its size on either side: 250 gives 37.5. Several values get 8% of
    // their own spread, applied after the range is stretched to include zero: 10 and 30 give 1.6
    // around 0 to 30. The margin is at least 1, as the rows for 3 and for -5 and -2 show.
    const Row rows[] = {
        {{}, -1, 1},
        {{0}, -1, 1},
        {{3}, 2, 4},
        {{250}, 212.5, 287.5},
        {{-40}, -46, -34},
        {{-50, 200}, -70, 220},
        {{10, 30}, -1.6, 31.6},
        {{-5, -2}, -6, 1},
    };
    for (const Row& row : rows) {
        std::vector<PreparedTradeOutcomes::PlotPoint> points;
        // The id comes from the current size, so it is unique within the row; the time is left at
        // 0 because the range depends on profits alone.
        for (double p : row.profits) points.push_back({idOf(points.size()), 0, p, p > 0});
        const OutcomeRange range = outcomeYDomain(points);
        // The margins are fractions with no exact binary form, so the comparison allows a tiny
        // error.
        EXPECT_NEAR(range.lower, row.lower, 1e-9) << ::testing::PrintToString(row.profits);
        EXPECT_NEAR(range.upper, row.upper, 1e-9) << ::testing::PrintToString(row.profits);
    }
}

TEST(TradeOutcomes, SamplingKeepsAllUpToTheLimitAndThinsEvenlyAbove) {
    const PreparedTradeOutcomes all = prepareTradeOutcomes(closes(900));
    EXPECT_EQ(all.plotted.size(), 900U);
    EXPECT_EQ(all.totalCloses, 900);

    // One close over the limit is the smallest case that thins; the first and last points must
    // both survive it.
    const PreparedTradeOutcomes thinned = prepareTradeOutcomes(closes(901));
    ASSERT_EQ(thinned.plotted.size(), 900U);
    EXPECT_EQ(thinned.plotted.front().id, idOf(0));
    EXPECT_EQ(thinned.plotted.back().id, idOf(900));
    EXPECT_EQ(thinned.totalCloses, 901);

    const std::vector<std::uint64_t> ids = plottedIds(prepareTradeOutcomes(closes(1000)));
    ASSERT_EQ(ids.size(), 900U);
    const std::vector<std::uint64_t> head(ids.begin(), ids.begin() + 7);
    // 900 picks over indices 0 to 999 are 999 / 899, about 1.111, apart and rounded to the nearest
    // index. Pick 4 is 4.44 and gives 4, pick 5 is 5.56 and gives 6, so 5 is the first index left
    // out.
    EXPECT_EQ(head, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(ids.back(), 999U);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Finding no equal neighbours in a sorted list means that no id occurs twice.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(TradeOutcomes, SharedIdIsSkippedOnlyWhenThinning) {
    std::vector<TradeActivityEvent> few = closes(10);
    few[5].id = few[4].id;
    // At or below the limit nothing is dropped, so two events sharing an id both appear.
    EXPECT_EQ(prepareTradeOutcomes(few).plotted.size(), 10U);

    std::vector<TradeActivityEvent> many = closes(1000);
    many[2].id = many[1].id;  // both indices are picked
    const PreparedTradeOutcomes prepared = prepareTradeOutcomes(many);
    // Picks 1 and 2 now carry the same id. The second is skipped and not replaced by another
    // point, which leaves 899.
    EXPECT_EQ(prepared.plotted.size(), 899U);
    EXPECT_EQ(prepared.plotted[1].id, idOf(1));
    EXPECT_EQ(prepared.plotted[2].id, idOf(3));
    // The total counts closes before sampling, so neither thinning nor the skipped id changes it.
    EXPECT_EQ(prepared.totalCloses, 1000);
}

TEST(TradeOutcomes, OnlyClosesWithAProfitCountAndWinsFollowTheFlag) {
    std::vector<TradeActivityEvent> events;
    // Both events have a profit and a win flag, so only their kind can keep them out of the
    // counts.
    TradeActivityEvent opened = close(1, 100, 50.0, true);
    opened.kind = Kind::opened;
    TradeActivityEvent forgone = close(2, 200, 50.0, true);
    forgone.kind = Kind::forgone;
    events.push_back(opened);
    events.push_back(forgone);
    events.push_back(close(3, 300, std::nullopt, true));  // no profit: counts nowhere
    events.push_back(close(4, 400, 5.0, false));          // +5 but not a win: a loss
    events.push_back(close(5, 500, -3.0, true));          // a loss by sign, a win by flag
    const PreparedTradeOutcomes prepared = prepareTradeOutcomes(events);
    EXPECT_EQ(prepared.totalCloses, 2);
    EXPECT_EQ(prepared.wins, 1);
    EXPECT_EQ(prepared.losses, 1);
    // The plot holds the same two events that were counted, in input order.
    EXPECT_EQ(plottedIds(prepared), (std::vector<std::uint64_t>{4, 5}));
    EXPECT_FALSE(prepared.plotted[0].isWin);

    const PreparedTradeOutcomes none = prepareTradeOutcomes({opened, forgone});
    EXPECT_EQ(none.totalCloses, 0);
    EXPECT_TRUE(none.plotted.empty());
    // With nothing to plot the range is still a valid one of non-zero height, so an axis can use
    // it.
    EXPECT_EQ(none.yDomain, (OutcomeRange{-1, 1}));
    EXPECT_EQ(none.spanDays, 0);
}

TEST(TradeOutcomes, SpanCoversThePlottedPointsOnly) {
    // 1000 closes in time order, then one early close placed where thinning skips it.
    std::vector<TradeActivityEvent> events = closes(1000);
    // If this point were plotted, the span would stretch back to 1970 and exceed 18,000 days.
    events[5].time = 0;  // index 5 is never picked
    const PreparedTradeOutcomes prepared = prepareTradeOutcomes(events);
    // Indices 0 and 999 are kept and lie 999 one-day steps apart.
    EXPECT_DOUBLE_EQ(prepared.spanDays, 999.0);

    std::vector<TradeActivityEvent> few = closes(3);
    few[1].time = few[0].time + 1.5 * 86400;
    // The last event is not the latest, so the span has to come from the smallest and largest
    // times and not from the two ends of the list.
    few[2].time = few[0].time + 0.5 * 86400;
    EXPECT_DOUBLE_EQ(prepareTradeOutcomes(few).spanDays, 1.5);
}

TEST(TradeOutcomes, AxisLabelsAreTheSameBytesInEveryLocale) {
    struct Row {
        double value;
        const char* text;
    };
    // The unit is chosen before rounding, so 999.7 becomes "+1000" and not "+1k". The sign comes
    // from the original value, which gives "-0" for -0.4. The tie in -1.25 million goes to the
    // even digit and gives 1.2.
    const Row rows[] = {{0, "+0"},          {999, "+999"},    {999.7, "+1000"},
                        {1000, "+1k"},      {-12000, "-12k"}, {2.5e6, "+2.5M"},
                        {-1.25e6, "-1.2M"}, {-0.4, "-0"},     {-999.4, "-999"}};
    // The string returned by setlocale may be overwritten by the next call, so it is copied before
    // the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // German uses a decimal comma, so formatting that followed the C locale would turn "+2.5M"
    // into "+2,5M".
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const Row& row : rows) {
            EXPECT_EQ(outcomeAxisLabel(row.value), row.text) << row.value << " in " << locale;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(outcomeAxisLabel(std::nan("")), "");
}
