// The trade log's orders and content: the sort modes' texts and parsing, one fixture through
// all seven orders, the cap and its notes, the row texts, and random lists checked against a
// plain comparator sort of the events.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "activity/LogSortMode.h"
#include "activity/TradeLogModel.h"
#include "signals/Timeframes.h"

namespace quillex::activity {
namespace {

using session::TradeActivityEvent;
using Kind = TradeActivityEvent::Kind;

// NaN compares false with everything, itself included, so a NaN profit used as a sort key would
// give no usable order. The tests below expect it to be treated like a missing profit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMarch = 1741969815;  // 2025-03-14 09:30:15 in Los Angeles

// The pattern is fixed here, which is why the row text test can expect "Hammer / Shooting Star".
// The profit and the win flag are not checked against each other, so a caller may combine them
// freely.
TradeActivityEvent event(Kind kind, std::string symbol, std::string granularity, double time,
                         std::optional<double> profit = std::nullopt, bool win = false) {
    static std::uint64_t next = 1;
    TradeActivityEvent e;
    e.id = platform::Uuid{0x10C, next++};
    e.kind = kind;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.time = time;
    e.profit = profit;
    e.isWin = win;
    e.pattern = signals::Pattern::hammer;
    return e;
}

// The win flag comes from the profit: true above 0, false for 0, a loss, NaN or no profit. The
// test for a value comes first because an empty optional must not be dereferenced.
TradeActivityEvent closed(std::string symbol, std::string granularity, double time,
                          std::optional<double> profit) {
    return event(Kind::closed, std::move(symbol), std::move(granularity), time, profit,
                 profit && *profit > 0);
}

// Gives positions in the event list, not events. The default limit is so large that it lifts the
// cap, while sortedClosedEvents called without a limit keeps at most 80 rows.
std::vector<std::size_t> order(const std::vector<TradeActivityEvent>& events, LogSortMode mode,
                               std::size_t limit = SIZE_MAX) {
    return sortedClosedEvents(events, mode, limit).rows;
}

TEST(LogSortMode, RawValuesTextsAndExactParsing) {
    struct Case {
        LogSortMode mode;
        const char* raw;
        const char* heading;
        const char* menu;
        const char* detail;
    };
    const Case cases[] = {
        {LogSortMode::bestByCard, "bestByCard", "Best by card", "Best card",
         "Ranked by card P/L (symbol \u00B7 TF), then trade P/L"},
        {LogSortMode::bestTrade, "bestTrade", "Best trades", "Best trade",
         "Highest trade P/L first"},
        {LogSortMode::worstTrade, "worstTrade", "Worst trades", "Worst trade",
         "Lowest trade P/L first"},
        {LogSortMode::newest, "newest", "Newest closes", "Newest", "Most recent closes first"},
        {LogSortMode::oldest, "oldest", "Oldest closes", "Oldest", "Earliest closes first"},
        {LogSortMode::symbol, "symbol", "By symbol", "Symbol", "A\u2013Z by symbol, then newest"},
        {LogSortMode::timeframe, "timeframe", "By timeframe", "Timeframe",
         "Coarser TF first, then symbol, then newest"},
    };
    // Fatal, because the loop indexes kLogSortModes by the table's length. The table is compared
    // position by position, so its lines must stand in menu order.
    ASSERT_EQ(std::size(cases), kLogSortModes.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(kLogSortModes[i], c.mode);  // the menu order
        EXPECT_EQ(rawValue(c.mode), c.raw);
        EXPECT_EQ(logSortModeFromRawValue(c.raw), c.mode);
        EXPECT_EQ(heading(c.mode), c.heading);
        EXPECT_EQ(menuTitle(c.mode), c.menu);
        EXPECT_EQ(detail(c.mode), c.detail);
    }
    // Parsing takes the raw value letter for letter: other case, a space at either end, a menu
    // title or a heading must give no mode rather than a near match.
    for (const char* text : {"BestByCard", "bestbycard", "NEWEST", " newest", "newest ", "",
                             "Best card", "Best by card"}) {
        EXPECT_EQ(logSortModeFromRawValue(text), std::nullopt) << text;
    }
}

// Openings and forgone openings, tied times and profits, missing and NaN profits, and a card
// whose total beats a better single close.
std::vector<TradeActivityEvent> fixture() {
    // The expected orders in the next test are positions in this list, so inserting or moving a
    // line renumbers them.
    return {
        event(Kind::opened, "AAPL", "5m", 100),   // 0
        closed("AAPL", "5m", 200, 10),            // 1
        closed("AAPL", "1h", 300, 50),            // 2
        closed("MSFT", "5m", 300, -20),           // 3
        event(Kind::forgone, "MSFT", "5m", 310),  // 4
        closed("MSFT", "5m", 150, std::nullopt),  // 5
        closed("AAPL", "5m", 400, kNaN),          // 6
        closed("AAPL", "1h", 300, 50),            // 7: ties 2 on every key
        closed("ZZZ", "1h", 500, 150),            // 8
        closed("MSFT", "1h", 250, 120),           // 9
        closed("MSFT", "1h", 260, 80),            // 10
    };
}

TEST(SortedClosedEvents, OneFixtureThroughAllSevenOrders) {
    // Card totals: MSFT·1h 200, ZZZ·1h 150, AAPL·1h 100, AAPL·5m 10 (NaN adds nothing),
    // MSFT·5m −20 (the profit-less close adds nothing).
    const std::vector<TradeActivityEvent> events = fixture();
    // Traced for bestByCard: 9 and 10 lead with their card's 120 + 80 = 200, then 8 with 150. 2
    // and 7 tie and keep list order. 1 (10) precedes 6 (NaN) within AAPL·5m, and 3 (−20) precedes
    // 5 (no profit) within MSFT·5m.
    const std::pair<LogSortMode, std::vector<std::size_t>> cases[] = {
        // MSFT·1h's 80 comes before ZZZ's 150: the card total decides first.
        {LogSortMode::bestByCard, {9, 10, 8, 2, 7, 1, 6, 3, 5}},
        // Missing and NaN profits last, newest first among them.
        {LogSortMode::bestTrade, {8, 9, 10, 2, 7, 1, 3, 6, 5}},
        {LogSortMode::worstTrade, {3, 1, 2, 7, 10, 9, 8, 6, 5}},
        // Equal close times keep the list order.
        {LogSortMode::newest, {8, 6, 2, 3, 7, 10, 9, 1, 5}},
        {LogSortMode::oldest, {5, 1, 9, 10, 2, 3, 7, 6, 8}},
        // "5m" before "1h" within a symbol, newest first within a timeframe.
        {LogSortMode::symbol, {6, 1, 2, 7, 3, 5, 10, 9, 8}},
        // Every "1h" close before every "5m" close.
        {LogSortMode::timeframe, {2, 7, 10, 9, 8, 6, 1, 3, 5}},
    };
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        const SortedClosedEvents sorted = sortedClosedEvents(events, mode);
        EXPECT_EQ(sorted.rows, expected);
        // Eleven events less the opening at 0 and the forgone opening at 4. Closes with a missing
        // or NaN profit still count.
        EXPECT_EQ(sorted.closedCount, 9U);
    }
}

TEST(SortedClosedEvents, SymbolOrderTreatsEqualMinutesAsOneTimeframe) {
    // "60m" and "1h" name the same minutes: newest first among them, never a cycle.
    const std::vector<TradeActivityEvent> events = {
        closed("AAPL", "60m", 100, 1), closed("AAPL", "1h", 200, 1), closed("AAPL", "60m", 300, 1),
        closed("AAPL", "15m", 50, 1),  closed("AAPL", "1h", 200, 2),
    };
    // Event 3 leads because 15 minutes is finer than 60. The other four share 60 minutes, so their
    // times 300, 200, 200 and 100 give 2, 1, 4, 0. By timeframe the coarser group goes first and 3
    // moves to the end.
    EXPECT_EQ(order(events, LogSortMode::symbol), (std::vector<std::size_t>{3, 2, 1, 4, 0}));
    EXPECT_EQ(order(events, LogSortMode::timeframe), (std::vector<std::size_t>{2, 1, 4, 0, 3}));
}

TEST(SortedClosedEvents, TextsCompareByCodePointAndNoClosesGiveNothing) {
    const std::vector<TradeActivityEvent> events = {
        closed("aapl", "5m", 100, 1),
        closed("\u00C9TF", "5m", 100, 1),
        closed("AAPL", "5m", 100, 1),
        closed("ZZ", "5m", 100, 1),
    };
    // Capitals come before small letters, and É, outside ASCII, comes after both. A comparison
    // that ignored case or followed a language's rules would put "aapl" beside "AAPL" and fail
    // here.
    EXPECT_EQ(order(events, LogSortMode::symbol), (std::vector<std::size_t>{2, 3, 0, 1}));

    const std::vector<TradeActivityEvent> none = {event(Kind::opened, "A", "5m", 1),
                                                  event(Kind::forgone, "A", "5m", 2)};
    for (LogSortMode mode : kLogSortModes) {
        const SortedClosedEvents sorted = sortedClosedEvents(none, mode);
        EXPECT_TRUE(sorted.rows.empty());
        EXPECT_EQ(sorted.closedCount, 0U);
    }
}

TEST(SortedClosedEvents, CapKeepsTheFirstEightyAndCountsAll) {
    // At the cap, one past it and far past it. The profit equals the index, so the last event is
    // the best trade: of 1234 closes, the rows kept run from index 1233 down to 1154.
    for (std::size_t n : {std::size_t{80}, std::size_t{81}, std::size_t{1234}}) {
        std::vector<TradeActivityEvent> events;
        for (std::size_t i = 0; i < n; ++i) {
            events.push_back(closed("S", "5m", static_cast<double>(i), static_cast<double>(i)));
        }
        const SortedClosedEvents sorted = sortedClosedEvents(events, LogSortMode::bestTrade);
        EXPECT_EQ(sorted.closedCount, n);
        ASSERT_EQ(sorted.rows.size(), 80U);
        EXPECT_EQ(sorted.rows.front(), n - 1);
        EXPECT_EQ(sorted.rows.back(), n - 80);
    }
}

TEST(TradeLogNotes, FollowTheSummaryCount) {
    // The notes group digits by the default locale. Without this line the expected "1,234" would
    // depend on the computer's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(showingTopNote(80, 80), std::nullopt);
    EXPECT_EQ(omittedNote(80), std::nullopt);
    EXPECT_EQ(showingTopNote(0, 0), std::nullopt);
    EXPECT_EQ(showingTopNote(80, 81), QStringLiteral("Showing top 80 of 81 closes"));
    EXPECT_EQ(omittedNote(81), QStringLiteral("+ 1 more closes omitted for speed"));
    EXPECT_EQ(showingTopNote(80, 1234), QStringLiteral("Showing top 80 of 1,234 closes"));
    // omittedNote is given no shown count, so it works from the cap: 1234 − 80 = 1154.
    // showingTopNote prints the shown count it is given.
    EXPECT_EQ(omittedNote(1234), QStringLiteral("+ 1,154 more closes omitted for speed"));
    // The summary may count more than the list held; the shown rows are what they are.
    EXPECT_EQ(showingTopNote(12, 5000), QStringLiteral("Showing top 12 of 5,000 closes"));
}

TEST(TradeLogModel, RowTextsAndOutcomes) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<TradeActivityEvent> events = {
        closed("AAPL", "15m", kMarch, 12.345),   closed("MSFT", "5m", kMarch + 60, std::nullopt),
        closed("TSLA", "1h", kMarch + 120, 0.0), closed("NVDA", "5m", kMarch + 180, kNaN),
        closed("AMD", "5m", kMarch + 240, -7.5),
    };
    // The close times rise through the list, so oldest first leaves the events in place and
    // rows[i] can be checked against events[i]. The generation is handed through to the model
    // unchanged.
    const TradeLogModel model = prepareTradeLogModel(events, LogSortMode::oldest, 42);
    EXPECT_EQ(model.mode, LogSortMode::oldest);
    EXPECT_EQ(model.generation, 42U);
    EXPECT_EQ(model.closedCount, 5U);
    ASSERT_EQ(model.rows.size(), 5U);
    EXPECT_EQ(model.rows[0].cardLabel, QStringLiteral("AAPL \u00B7 15m"));
    // Close time in the computer's zone (Los Angeles under CTest); the space before "AM"
    // depends on the locale data's version.
    EXPECT_TRUE(model.rows[0].detail.startsWith(
        QStringLiteral("Hammer / Shooting Star \u00B7 Mar 14, 2025, 9:30")))
        << model.rows[0].detail.toStdString();
    EXPECT_TRUE(model.rows[0].detail.endsWith(QStringLiteral("AM")));
    EXPECT_EQ(model.rows[0].profitText, QStringLiteral("+$12.35"));
    EXPECT_TRUE(model.rows[0].isWin);
    // A missing profit gives an empty text, but a profit of exactly 0 gives "$0.00" without a
    // sign. The two cases must stay distinct.
    EXPECT_EQ(model.rows[1].profit, std::nullopt);
    EXPECT_TRUE(model.rows[1].profitText.isEmpty());
    EXPECT_EQ(model.rows[2].profit, 0.0);
    EXPECT_EQ(model.rows[2].profitText, QStringLiteral("$0.00"));
    EXPECT_EQ(model.rows[3].profit, std::nullopt);  // NaN shows no P/L
    EXPECT_EQ(model.rows[4].profitText, QStringLiteral("-$7.50"));
    EXPECT_EQ(model.rows[4].eventIndex, 4U);

    // When the first flag is set the label is "Win" whatever the second says. The second flag
    // chooses between "Loss" and "Expired" for the rest.
    EXPECT_EQ(outcomeLabel(true, false), QStringLiteral("Win"));
    EXPECT_EQ(outcomeLabel(true, true), QStringLiteral("Win"));
    EXPECT_EQ(outcomeLabel(false, false), QStringLiteral("Loss"));
    EXPECT_EQ(outcomeLabel(false, true), QStringLiteral("Expired"));
}

// ---- Random lists against the orders written as plain comparators ------------------------

double profitOr(const TradeActivityEvent& e, double missing) {
    // NaN counts as missing. Callers pass 0 for card totals, so the close adds nothing, −infinity
    // where high profits lead and +infinity where low ones do, so the close sorts last either way.
    return (e.profit && !std::isnan(*e.profit)) ? *e.profit : missing;
}

std::string cardLabel(const TradeActivityEvent& e) {
    return e.symbol + " \u00B7 " + e.granularity;
}

// A second, uncapped statement of the orders to check sortedClosedEvents against. A change to an
// order must be made here too, or the random test fails.
std::vector<std::size_t> comparatorSort(const std::vector<TradeActivityEvent>& events,
                                        LogSortMode mode) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == Kind::closed) rows.push_back(i);
    }
    // The totals must be complete before sorting starts, since a card's rank depends on closes
    // anywhere in the list.
    std::map<std::string, double> cardPnL;
    for (std::size_t i : rows) {
        const TradeActivityEvent& e = events[i];
        cardPnL[cardLabel(e)] += profitOr(e, 0);
    }
    auto before = [&](std::size_t ia, std::size_t ib) {
        const TradeActivityEvent& a = events[ia];
        const TradeActivityEvent& b = events[ib];
        switch (mode) {
            case LogSortMode::bestByCard: {
                const double ca = cardPnL[cardLabel(a)];
                const double cb = cardPnL[cardLabel(b)];
                // Cards with equal totals are not kept apart: trade profit is compared next, so
                // their rows can interleave. Symbol and granularity then compare as text, which
                // puts "15m" before "1h" and "1h" before "5m".
                if (ca != cb) return ca > cb;
                const double pa = profitOr(a, -inf);
                const double pb = profitOr(b, -inf);
                if (pa != pb) return pa > pb;
                if (a.symbol != b.symbol) return a.symbol < b.symbol;
                if (a.granularity != b.granularity) return a.granularity < b.granularity;
                return a.time > b.time;
            }
            case LogSortMode::bestTrade: {
                const double pa = profitOr(a, -inf);
                const double pb = profitOr(b, -inf);
                if (pa != pb) return pa > pb;
                return a.time > b.time;
            }
            case LogSortMode::worstTrade: {
                const double pa = profitOr(a, inf);
                const double pb = profitOr(b, inf);
                if (pa != pb) return pa < pb;
                return a.time > b.time;
            }
            case LogSortMode::newest:
                return a.time > b.time;
            case LogSortMode::oldest:
                return a.time < b.time;
            case LogSortMode::symbol: {
                if (a.symbol != b.symbol) return a.symbol < b.symbol;
                // Time decides within one spelling, minutes between two. That is a consistent
                // order only while no two spellings mean the same minutes, so the random test's
                // timeframes must keep to that.
                if (a.granularity == b.granularity) return a.time > b.time;
                return signals::timeframeMinutes(a.granularity) <
                       signals::timeframeMinutes(b.granularity);
            }
            case LogSortMode::timeframe: {
                const auto ma = signals::timeframeMinutes(a.granularity);
                const auto mb = signals::timeframeMinutes(b.granularity);
                if (ma != mb) return ma > mb;
                if (a.symbol != b.symbol) return a.symbol < b.symbol;
                return a.time > b.time;
            }
        }
        return false;
    };
    // The sort must be stable: the indexes were collected in rising order, and closes that tie on
    // every key have to stay that way.
    std::stable_sort(rows.begin(), rows.end(), before);
    return rows;
}

TEST(SortedClosedEvents, RandomListsMatchAPlainComparatorSortInEveryOrder) {
    // One spelling per minute count, few values so that ties are common.
    const char* symbols[] = {"AAPL", "aapl", "MSFT", "B", "ZZ", "\u00C9TF"};
    const char* timeframes[] = {"1m", "3m", "5m", "15m", "1h", "4h"};
    // 0.0 and -0.0 compare equal, so such closes tie and the next key decides. The amounts are
    // multiples of 0.25 and their sums here are exact, so a card total does not depend on the
    // order of addition.
    const std::optional<double> profits[] = {std::nullopt, kNaN, 0.0,   -0.0, 1.5,
                                             -1.5,         20.0, -20.0, 0.25, 1e6};
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937_64 random(20260417);
    for (int round = 0; round < 150; ++round) {
        const std::size_t n = random() % 300;
        std::vector<TradeActivityEvent> events;
        events.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Three draws in four give kind 1 and the fourth picks a value from 0 to 2, so lists
            // mix closes with events that must be filtered out.
            const auto kind = static_cast<Kind>(random() % 4 == 0 ? random() % 3 : 1);
            // Close times fall on 40 minute marks, so many are shared. The win flag is drawn apart
            // from the profit, and the comparators do not read it.
            events.push_back(event(kind, symbols[random() % std::size(symbols)],
                                   timeframes[random() % std::size(timeframes)],
                                   1.7e9 + static_cast<double>(random() % 40) * 60.0,
                                   profits[random() % std::size(profits)], random() % 2 == 0));
        }
        for (LogSortMode mode : kLogSortModes) {
            SCOPED_TRACE(std::string(rawValue(mode)) + " round " + std::to_string(round));
            const std::vector<std::size_t> expected = comparatorSort(events, mode);
            ASSERT_EQ(order(events, mode), expected);
            // Capped: the first rows of the same order.
            const std::size_t limit = random() % 40;
            // The limit runs from 0 to 39. At 0 no rows remain, yet closedCount must still give
            // the full number of closes.
            const SortedClosedEvents capped = sortedClosedEvents(events, mode, limit);
            ASSERT_EQ(capped.closedCount, expected.size());
            ASSERT_EQ(capped.rows,
                      std::vector<std::size_t>(
                          expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                   limit, expected.size()))));
        }
    }
}

}  // namespace
}  // namespace quillex::activity
