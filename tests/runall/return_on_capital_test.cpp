// The return rule over explicit inputs, and the coordinator's return texts over the settings
// store and a compounding reading.
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"
#include "runall/ReturnOnCapital.h"

using namespace quillex::runall;
using quillex::settings::BacktestCompoundingPeriod;

namespace {

// One row of the rule's table. The inputs are, in order: limit on, limit in dollars, compounding
// on, and the reading as steps taken, final cap and starting cap. An empty optional means that the
// function must return nothing, which is not the same as 0.
struct RuleCase {
    const char* name;
    ReturnRuleInputs in;
    double pnl;
    double peak;
    // In percent: a P/L of 1,000 on a 25,000 cap is 4.0.
    std::optional<double> basis;
    std::string label;
    std::optional<double> compounded;
    std::optional<std::string> capLabel;
};

// With the limit on, the starting cap is the base and the peak is ignored; with it off, the peak
// is the base: 1,000 on 20,000 gives 5%. A base of 0 gives no return in place of a division by
// zero, yet its label is still produced.
TEST(ReturnRule, TableOfBases) {
    // Three steps took the cap from 25,000 to 30,000, so a P/L of 1,000 is 3.33% of the compounded
    // cap.
    const CompoundingReading moved{3, 30000, 25000};
    // Steps were taken but the cap ended where it began: the compounded return is still worked
    // out, 4.0, while the cap label is left out.
    const CompoundingReading unmoved{2, 25000, 25000};
    const RuleCase cases[] = {
        {"limit on", {true, 25000, false, {}}, 1000, 0, 4.0, "on $25k starting cap", {}, {}},
        {"limit on, peak ignored",
         {true, 25000, false, {}},
         1000,
         50000,
         4.0,
         "on $25k starting cap",
         {},
         {}},
        {"limit on at 0", {true, 0, false, {}}, 1000, 20000, {}, "on $0k starting cap", {}, {}},
        {"limit off, peak", {false, 25000, false, {}}, 1000, 20000, 5.0, "on peak capital", {}, {}},
        {"limit off, peak 0", {false, 25000, false, {}}, 1000, 0, {}, "on peak capital", {}, {}},
        {"compounded cap",
         {true, 25000, true, moved},
         1000,
         0,
         4.0,
         "on $25k starting cap",
         1000.0 / 30000 * 100,
         "compounded to $30k cap"},
        {"cap still at its start",
         {true, 25000, true, unmoved},
         1000,
         0,
         4.0,
         "on $25k starting cap",
         4.0,
         {}},
        {"period off", {true, 25000, false, moved}, 1000, 0, 4.0, "on $25k starting cap", {}, {}},
        {"no step taken",
         {true, 25000, true, {0, 30000, 25000}},
         1000,
         0,
         4.0,
         "on $25k starting cap",
         {},
         {}},
        // Compounding without a limit: no compounded return, but the cap label still shows.
        {"limit off, compounding",
         {false, 25000, true, moved},
         1000,
         0,
         {},
         "on peak capital",
         {},
         "compounded to $30k cap"},
        {"compounded cap 0",
         {true, 25000, true, {1, 0, 25000}},
         1000,
         0,
         4.0,
         "on $25k starting cap",
         {},
         "compounded to $0k cap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto basis = returnOnBasis(c.in, c.pnl, c.peak);
        // Presence is compared first and stops the test on a mismatch, so neither optional is read
        // while empty.
        ASSERT_EQ(basis.has_value(), c.basis.has_value());
        if (basis) {
            EXPECT_NEAR(*basis, *c.basis, 1e-12);
        }
        EXPECT_EQ(returnBasisLabel(c.in), c.label);
        const auto compounded = returnOnCompoundedCap(c.in, c.pnl);
        ASSERT_EQ(compounded.has_value(), c.compounded.has_value());
        if (compounded) {
            // 1,000 / 30,000 * 100 has no exact binary value, so the result is compared within a
            // tolerance.
            EXPECT_NEAR(*compounded, *c.compounded, 1e-12);
        }
        EXPECT_EQ(compoundedCapLabel(c.in), c.capLabel);
    }
}

using CoordinatorReturn = CoordinatorFixture;

// The same rule, reached through the coordinator: the inputs now come from the settings store, the
// fixture's compounding reading and the coordinator's own P/L and peak.
TEST_F(CoordinatorReturn, SummaryTextFollowsTheRule) {
    struct Case {
        const char* name;
        bool limitOn;
        std::int64_t limit;
        BacktestCompoundingPeriod period;
        CompoundingReading compounding;
        double peak;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"starting cap",
         true,
         25000,
         BacktestCompoundingPeriod::off,
         {},
         0,
         "Return on $25k starting cap: 4.0%"},
        {"compounded to 30k",
         true,
         25000,
         BacktestCompoundingPeriod::monthly,
         {4, 30000, 25000},
         0,
         "Return on $25k starting cap: 4.0% · 3.3% compounded to $30k cap"},
        {"cap unmoved",
         true,
         25000,
         BacktestCompoundingPeriod::quarterly,
         {4, 25000, 25000},
         0,
         "Return on $25k starting cap: 4.0%"},
        {"peak 0", false, 25000, BacktestCompoundingPeriod::off, {}, 0, std::nullopt},
        {"peak",
         false,
         25000,
         BacktestCompoundingPeriod::off,
         {},
         8000,
         "Return on peak capital: 12.5%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setCapitalLimitEnabled(c.limitOn);
        settings.setCapitalLimitUSD(c.limit);
        settings.setBacktestCompoundingPeriod(c.period);
        // The fixture's field is where the coordinator gets its reading; it must be set before the
        // texts are asked for.
        compounding = c.compounding;
        // Without a started run each return is empty, whatever the figures are.
        coordinator->setHasStarted(true);
        coordinator->setTotalNetPnL(1000);
        coordinator->setPortfolioPeakDeployed(c.peak);
        // 1,000 on 25,000 is 4.0%, on 30,000 it is 3.33, shown as 3.3%, and on a peak of 8,000 it
        // is 12.5%. If the cap did not move, the compounded half is dropped, even with a period
        // set and four steps taken.
        EXPECT_EQ(coordinator->returnSummaryText(), c.text);
        // Percent and text come and go together, so a view may rely on either to know if there is
        // a return.
        EXPECT_EQ(coordinator->returnPercent().has_value(), c.text.has_value());
    }
    // A limit of 0 is not a value the settings store keeps; the rule's table covers it.
}

// All inputs would give a full text, as the row "compounded to 30k" shows, so only the run's state
// can hold the figures back.
TEST_F(CoordinatorReturn, NoReturnBeforeTheFirstRunOrWhileRunning) {
    settings.setCapitalLimitEnabled(true);
    settings.setCapitalLimitUSD(25000);
    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::monthly);
    compounding = {4, 30000, 25000};
    coordinator->setTotalNetPnL(1000);
    EXPECT_EQ(coordinator->returnPercent(), std::nullopt);
    EXPECT_EQ(coordinator->compoundedReturnPercent(), std::nullopt);
    EXPECT_EQ(coordinator->returnSummaryText(), std::nullopt);

    coordinator->setHasStarted(true);
    // A run that has started but not ended has no final P/L, so the figures stay hidden.
    coordinator->setIsRunning(true);
    EXPECT_EQ(coordinator->returnPercent(), std::nullopt);
    EXPECT_EQ(coordinator->compoundedReturnPercent(), std::nullopt);
    EXPECT_EQ(coordinator->returnSummaryText(), std::nullopt);

    // Ending the run is enough to show the text; no input is set again.
    coordinator->setIsRunning(false);
    EXPECT_TRUE(coordinator->returnSummaryText().has_value());
}

}  // namespace
