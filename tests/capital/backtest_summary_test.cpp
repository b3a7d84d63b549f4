// The watchlist card's text of a backtest summary, byte for byte under any locale, the
// equality the Run All coordinator compares summaries with, and the deployed-capital book
// taking summaries as they are.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "capital/BacktestSummary.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"

using quillex::capital::BacktestSummary;

namespace {

// NaN is unequal to everything, itself included. The equality test relies on that, and the card
// text test uses it as an unrealized figure that is not zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns a fresh, consistent summary, so a test can change fields without touching another test's
// copy. The counts agree with the rate: 6 wins and 4 losses are 10 trades, and 6 / 10 is 60 %.
BacktestSummary xyz() {
    BacktestSummary s;
    s.symbol = "XYZ";
    s.granularity = "5m";
    s.months = 24;
    s.candleCount = 9000;
    s.totalTrades = 10;
    s.wins = 6;
    s.losses = 4;
    // The third decimal makes rounding visible: two places give 123.46, where cutting off would
    // give 123.45.
    s.netPnL = 123.456;
    s.winRate = 60;
    s.maxDeployedPeak = 2500;
    s.peakDeployedAt = 1'700'000'000;
    s.deploymentEvents = {{1'700'000'000, 2500}, {1'700'000'300, 0}};
    return s;
}

// The example's bytes: the dot is U+00B7 (C2 B7), no line feed at the end.
const std::string kXyzText =
    "XYZ 5m \xC2\xB7 2Y \xC2\xB7 9000 candles\n"
    "Trades: 10 \xC2\xB7 Wins: 6 \xC2\xB7 Losses: 4\n"
    "Win rate: 60.0%\n"
    "Net P/L: $123.46\n"
    "Peak deployed: ~$2500";

// Switches the locale of the whole process for one scope and puts the former one back at its end.
class ScopedLocale {
public:
    // With a null name setlocale only reports the current locale. The result must be copied into a
    // string before the body's call, which may overwrite the buffer it points to.
    explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Runs also when a fatal assertion leaves the test early, so a comma locale can't leak into
    // later tests.
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

std::string line(const std::string& text, int n) {
    std::size_t from = 0;
    for (int i = 0; i < n; ++i) from = text.find('\n', from) + 1;
    return text.substr(from, text.find('\n', from) - from);
}

}  // namespace

TEST(BacktestSummaryCardText, ExampleIsExactUnderAnyLocale) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok()) << "locale missing: scripts/setup.sh generates de_DE.UTF-8";
        char probe[16];
        // snprintf follows the decimal separator of the locale. Without this probe, a locale that
        // keeps the dot would let the text checks pass while proving nothing.
        std::snprintf(probe, sizeof probe, "%.2f", 123.456);
        if (std::string(locale) != "C") {
            ASSERT_EQ(std::string(probe), "123,46");  // the trap is armed
        }

        EXPECT_EQ(xyz().cardText(), kXyzText);
        auto open = xyz();
        open.openPositionsAtEnd = 2;
        open.deployedAtEnd = 1500;
        open.unrealizedPnL = -3.2;
        EXPECT_EQ(line(open.cardText(), 4),
                  "Still open: 2 \xC2\xB7 Deployed ~$1500 \xC2\xB7 Unrealized $-3.20");
    }
}

TEST(BacktestSummaryCardText, LinesByCase) {
    struct Case {
        const char* name;
        // A plain function pointer, so the edits below must be lambdas without captures.
        void (*edit)(BacktestSummary&);
        int line;
        std::string expected;
    };
    // Whole years print as Y and other spans as M: 12 gives 1Y and 24 gives 2Y, but 18 stays 18M.
    const Case cases[] = {
        {"24 months", [](BacktestSummary& s) { s.months = 24; }, 0,
         "XYZ 5m \xC2\xB7 2Y \xC2\xB7 9000 candles"},
        {"18 months", [](BacktestSummary& s) { s.months = 18; }, 0,
         "XYZ 5m \xC2\xB7 18M \xC2\xB7 9000 candles"},
        {"6 months", [](BacktestSummary& s) { s.months = 6; }, 0,
         "XYZ 5m \xC2\xB7 6M \xC2\xB7 9000 candles"},
        {"12 months", [](BacktestSummary& s) { s.months = 12; }, 0,
         "XYZ 5m \xC2\xB7 1Y \xC2\xB7 9000 candles"},
        {"negative net", [](BacktestSummary& s) { s.netPnL = -12.5; }, 3, "Net P/L: $-12.50"},
        {"open, nothing unrealized",
         [](BacktestSummary& s) {
             s.openPositionsAtEnd = 2;
             s.deployedAtEnd = 1500;
             // An unrealized figure of exactly 0 drops that part of the line, along with its
             // separator.
             s.unrealizedPnL = 0;
         },
         4, "Still open: 2 \xC2\xB7 Deployed ~$1500"},
        {"open, unrealized loss",
         [](BacktestSummary& s) {
             s.openPositionsAtEnd = 2;
             s.deployedAtEnd = 1500;
             s.unrealizedPnL = -3.2;
         },
         4, "Still open: 2 \xC2\xB7 Deployed ~$1500 \xC2\xB7 Unrealized $-3.20"},
        {"open, unrealized NaN is shown",
         [](BacktestSummary& s) {
             s.openPositionsAtEnd = 2;
             s.deployedAtEnd = 1500;
             s.unrealizedPnL = kNaN;
         },
         4, "Still open: 2 \xC2\xB7 Deployed ~$1500 \xC2\xB7 Unrealized $nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = xyz();
        c.edit(s);
        EXPECT_EQ(line(s.cardText(), c.line), c.expected);
    }
}

TEST(BacktestSummaryCardText, OptionalLinesLeftOut) {
    auto s = xyz();
    // Without a peak the text ends right after the net line, with no line feed left behind.
    s.maxDeployedPeak = 0;
    EXPECT_EQ(s.cardText(),
              "XYZ 5m \xC2\xB7 2Y \xC2\xB7 9000 candles\n"
              "Trades: 10 \xC2\xB7 Wins: 6 \xC2\xB7 Losses: 4\n"
              "Win rate: 60.0%\n"
              "Net P/L: $123.46");
    s.openPositionsAtEnd = 1;
    // Deployed capital is shown in whole dollars, so 999.5 prints as 1000.
    s.deployedAtEnd = 999.5;
    EXPECT_EQ(line(s.cardText(), 4), "Still open: 1 \xC2\xB7 Deployed ~$1000");
    EXPECT_EQ(s.cardText().find("Peak"), std::string::npos);
}

TEST(BacktestSummaryEquality, NumbersCompareNumerically) {
    EXPECT_EQ(xyz(), xyz());

    auto nan = xyz();
    nan.netPnL = kNaN;
    // A comparison by address or by bytes would call these equal; comparing the numbers must not.
    EXPECT_FALSE(nan == nan);

    auto negativeZero = xyz();
    auto zero = xyz();
    negativeZero.unrealizedPnL = -0.0;
    zero.unrealizedPnL = 0.0;
    // The equality below can't tell the two zeros apart, so the sign bit is checked first to show
    // that the inputs really differ.
    ASSERT_TRUE(std::signbit(negativeZero.unrealizedPnL));
    EXPECT_EQ(negativeZero, zero);

    auto moved = xyz();
    moved.deploymentEvents[1].deployed = 1;
    EXPECT_FALSE(moved == xyz());

    auto noPeakTime = xyz();
    noPeakTime.peakDeployedAt.reset();
    EXPECT_FALSE(noPeakTime == xyz());
}

TEST(BacktestSummaryInTheBook, DeployedCapitalSyncTakesSummariesAsTheyAre) {
    quillex::session::CapitalTimelineStore timeline;
    // The book holds a pointer to the timeline, which is declared first and so destroyed last.
    quillex::session::DeployedCapitalStore book{&timeline};
    auto open = xyz();
    open.openPositionsAtEnd = 2;
    open.deployedAtEnd = 1500;
    open.unrealizedPnL = -3.2;
    // This one keeps its peak and deployment events but has nothing open at the end, so it must
    // add no line to the book.
    auto flat = xyz();
    flat.symbol = "ABC";
    book.syncFromBacktestSummaries(std::vector<BacktestSummary>{open, flat});
    // Fatal on a wrong size, because front() on an empty list is undefined.
    ASSERT_EQ(book.lines()->size(), 1U);
    EXPECT_EQ(book.lines()->front(),
              (quillex::session::ExposureLine{"XYZ_5m", "XYZ", "5m", 1500, 2, -3.2}));
}
