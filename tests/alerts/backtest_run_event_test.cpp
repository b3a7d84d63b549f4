// The properties of "backtest_run_completed" built from a run log's figures, and the JSON
// bodies they are written into.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "alerts/AnalyticsProperties.h"
#include "alerts/BacktestRunEvent.h"

using namespace quillex::alerts;
using quillex::settings::BacktestCompoundingAllocation;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;

namespace {

// Distinct from sampleRun's figures; product, version and build reach the properties through this
// argument and not through the run.
const AnalyticsAppIdentity kApp{"Quillex", "1.4.2", "57"};

// Five keys for the best card but three for the worst: trade count and win rate are sent for the
// best one alone. The set's size also feeds the expected property count.
const std::set<std::string> kCardKeys = {
    "best_card_symbol",   "best_card_granularity", "best_card_net_pnl",      "best_card_trades",
    "best_card_win_rate", "worst_card_symbol",     "worst_card_granularity", "worst_card_net_pnl"};

// The baseline that the tests copy and alter. Optional figures, compounding and cards stay empty,
// so each test can add one and see what it contributes. Settings not assigned here keep their
// defaults, and some of those are checked too.
BacktestRunEvent sampleRun() {
    BacktestRunEvent run;
    run.meta = {.kind = "run_all",
                .cancelled = false,
                .backtestMonths = 24,
                .symbolCount = 40,
                .cardCount = 160,
                .completedCards = 158,
                .twoPassCapitalCap = true,
                .accountMode = "Alpaca SIP (historical)"};
    auto& s = run.settings;
    s.holdUntilProfit = true;
    s.widenStopLoss = true;
    s.capitalLimitEnabled = true;
    s.tradingHoursEnabled = true;
    s.timeExitCandles = 30;
    s.holdExpiryMonths = 6;
    s.maxOpenPositionsPerCard = 3;
    s.tradeNotionalUSD = 1000;
    s.capitalLimitUSD = 50000;
    s.perCardBankrollUSD = 5000;
    s.backtestCompoundingAggressionPercent = 75;
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    s.longStopLossBase = 0.123456789;  // sent as stored
    s.longTakeProfitBase = 2.5;
    s.shortStopLossBase = 1;
    s.shortTakeProfitBase = 1.75;
    s.rsiUpOffset = -2.5;
    s.volumeMultiplier = 1.5;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
    // Differs from the tax mode the compounding snapshot carries later, so the two sources can be
    // told apart.
    s.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    s.enabledGranularities = {"5m", "1h"};
    s.enabledPatterns = {5, 101};
    s.modeSummary = "Hold until profit · 6M options";
    auto& p = run.portfolio;
    // 0.125 is exact in binary, so two decimals meet a true half: 0.13 when rounding away from
    // zero, 0.12 when rounding to even.
    p.totalNetPnL = 0.125;
    p.winRate = 0.123456;
    p.grossProfit = 1234.567;
    p.grossLoss = -0.125;
    // Just below the half, so it must go down to 9999.99.
    p.peakDeployed = 9999.994;
    p.sumOfCardPeaks = 20000.005;  // scaled, exactly a half
    p.closedTrades = 321;
    p.forgoneCapitalLimit = 7;
    return run;
}

// Reports a missing key or a wrong type as a non-fatal failure and returns T{}, so the remaining
// checks still run. The type must match exactly: an integer stored as a double fails even when the
// values are equal.
template <typename T>
T value(const AnalyticsProperties& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) ADD_FAILURE() << "missing " << key;
    if (it == m.end() || !std::holds_alternative<T>(it->second)) {
        ADD_FAILURE() << key << " has another type";
        return T{};
    }
    return std::get<T>(it->second);
}

}  // namespace

// Results are compared with ==, so the function must return the very double that the decimal
// literal denotes, not one close to it.
TEST(BacktestRunEvent, RoundsHalvesAwayFromZero) {
    struct Row {
        double x;
        int decimals;
        double expected;
    };
    // For example, -0.00005 at four decimals scales to -0.5, goes to -1 and comes back as -0.0001.
    // The 1e300 row shows that a huge value survives the scaling unchanged.
    const Row rows[] = {
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {0.123456, 4, 0.1235}, {-0.00005, 4, -0.0001},
        {2.5, 0, 3},      {-2.5, 0, -3},      {1e300, 4, 1e300},     {0, 2, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(roundedTo(row.x, row.decimals), row.expected) << row.x << " " << row.decimals;
    // NaN passes through instead of becoming a number, which leaves it for the body writers to
    // refuse. isnan is needed because NaN never equals itself.
    EXPECT_TRUE(std::isnan(roundedTo(std::numeric_limits<double>::quiet_NaN(), 2)));
}

TEST(BacktestRunEvent, FixedPropertiesWithTheirTypesAndRounding) {
    const auto m = backtestRunEventProperties(sampleRun(), kApp);
    // Each of the 54 keys is also checked by name below, so a property added or removed without
    // updating this test fails on the count.
    EXPECT_EQ(m.size(), 54u);  // no optional figure, no compounding, no card

    EXPECT_EQ(value<std::string>(m, "product"), "Quillex");
    EXPECT_EQ(value<std::string>(m, "account_mode"), "Alpaca SIP (historical)");
    EXPECT_EQ(value<std::string>(m, "app_version"), "1.4.2");
    EXPECT_EQ(value<std::string>(m, "build"), "57");
    EXPECT_EQ(value<std::string>(m, "run_kind"), "run_all");
    EXPECT_FALSE(value<bool>(m, "cancelled"));
    EXPECT_EQ(value<std::int64_t>(m, "backtest_months"), 24);
    EXPECT_EQ(value<std::int64_t>(m, "symbol_count"), 40);
    EXPECT_EQ(value<std::int64_t>(m, "card_count"), 160);
    EXPECT_EQ(value<std::int64_t>(m, "completed_cards"), 158);
    EXPECT_TRUE(value<bool>(m, "two_pass_capital_cap"));

    // Money is rounded to two decimals and the win rate to four, so 0.123456 becomes 0.1235.
    EXPECT_EQ(value<double>(m, "total_net_pnl"), 0.13);
    EXPECT_EQ(value<double>(m, "win_rate"), 0.1235);
    EXPECT_EQ(value<double>(m, "gross_profit"), 1234.57);
    EXPECT_EQ(value<double>(m, "gross_loss"), -0.13);
    EXPECT_EQ(value<double>(m, "peak_deployed"), 9999.99);
    EXPECT_EQ(value<double>(m, "sum_of_card_peaks"), 20000.01);
    EXPECT_EQ(value<std::int64_t>(m, "closed_trades"), 321);
    EXPECT_EQ(value<std::int64_t>(m, "forgone_capital_limit"), 7);

    EXPECT_TRUE(value<bool>(m, "hold_until_profit"));
    // sampleRun does not set this one; the expected value is the setting's default, as for the
    // other flags expected false here.
    EXPECT_FALSE(value<bool>(m, "allow_shorts"));
    EXPECT_TRUE(value<bool>(m, "widen_stop_loss"));
    EXPECT_FALSE(value<bool>(m, "time_based_exit_enabled"));
    EXPECT_EQ(value<std::int64_t>(m, "time_exit_candles"), 30);
    EXPECT_EQ(value<std::int64_t>(m, "hold_expiry_months"), 6);
    // Settings are not rounded the way results are: all nine decimals must survive.
    EXPECT_EQ(value<double>(m, "long_stop_loss_base"), 0.123456789);
    EXPECT_EQ(value<double>(m, "long_take_profit_base"), 2.5);
    EXPECT_EQ(value<double>(m, "short_stop_loss_base"), 1.0);
    EXPECT_EQ(value<double>(m, "short_take_profit_base"), 1.75);
    EXPECT_EQ(value<std::int64_t>(m, "max_open_positions_per_card"), 3);
    // Dollar amounts among the settings are whole numbers and travel as integers, unlike the
    // portfolio's dollar figures, which are doubles.
    EXPECT_EQ(value<std::int64_t>(m, "trade_notional_usd"), 1000);
    EXPECT_TRUE(value<bool>(m, "capital_limit_enabled"));
    EXPECT_EQ(value<std::int64_t>(m, "capital_limit_usd"), 50000);
    EXPECT_FALSE(value<bool>(m, "per_card_bankroll_enabled"));
    EXPECT_EQ(value<std::int64_t>(m, "per_card_bankroll_usd"), 5000);
    EXPECT_FALSE(value<bool>(m, "restrict_to_broker_cash"));
    // Enumerations are sent as the text of their names, not as numbers, so renaming or respelling
    // one changes what is reported.
    EXPECT_EQ(value<std::string>(m, "compounding_period"), "quarterly");
    EXPECT_EQ(value<std::string>(m, "compounding_allocation"), "perCard");
    EXPECT_EQ(value<std::string>(m, "compound_tax_mode"), "capitalGains");
    EXPECT_EQ(value<std::int64_t>(m, "compounding_aggression_percent"), 75);
    EXPECT_EQ(value<std::string>(m, "enabled_granularities"), "5m,1h");
    EXPECT_EQ(value<std::string>(m, "enabled_patterns"), "5,101");
    EXPECT_EQ(value<std::string>(m, "mode_summary"), "Hold until profit · 6M options");
    EXPECT_EQ(value<double>(m, "rsi_up_offset"), -2.5);
    EXPECT_EQ(value<double>(m, "rsi_down_offset"), 0.0);
    EXPECT_EQ(value<double>(m, "sto_up_offset"), 0.0);
    EXPECT_EQ(value<double>(m, "sto_down_offset"), 0.0);
    EXPECT_FALSE(value<bool>(m, "volume_filter_enabled"));
    EXPECT_EQ(value<double>(m, "volume_multiplier"), 1.5);
    // This value and the period below are defaults that sampleRun leaves untouched, so changing a
    // default breaks these lines.
    EXPECT_EQ(value<std::int64_t>(m, "volume_recent_bars"), 3);
    EXPECT_EQ(value<std::int64_t>(m, "volume_sma_period"), 20);
    EXPECT_TRUE(value<bool>(m, "trading_hours_enabled"));
    EXPECT_EQ(value<std::int64_t>(m, "trading_hours_start_minutes"), 570);
    EXPECT_EQ(value<std::int64_t>(m, "trading_hours_end_minutes"), 945);
}

// The patterns 106, 5, 21 are in neither numeric nor alphabetical order, so sorting of either kind
// would show. Empty lists still produce their keys, with an empty string as the value.
TEST(BacktestRunEvent, ListsJoinWithCommasInStoredOrder) {
    struct Row {
        std::vector<std::string> granularities;
        std::vector<int> patterns;
        std::string granularitiesText;
        std::string patternsText;
    };
    const Row rows[] = {
        {{"5m", "1h"}, {5, 101}, "5m,1h", "5,101"},
        {{"15m", "3m", "5m"}, {106, 5, 21}, "15m,3m,5m", "106,5,21"},
        {{}, {}, "", ""},
    };
    for (const auto& row : rows) {
        auto run = sampleRun();
        run.settings.enabledGranularities = row.granularities;
        run.settings.enabledPatterns = row.patterns;
        const auto m = backtestRunEventProperties(run, kApp);
        EXPECT_EQ(value<std::string>(m, "enabled_granularities"), row.granularitiesText);
        EXPECT_EQ(value<std::string>(m, "enabled_patterns"), row.patternsText);
    }
}

TEST(BacktestRunEvent, OptionalFiguresOnlyWhenPresentAndRounded) {
    using Portfolio = BacktestRunEvent::Portfolio;
    // A pointer to member lets one loop set a different optional figure for each row.
    struct Row {
        const char* key;
        std::optional<double> Portfolio::*field;
        int decimals;
    };
    const Row rows[] = {
        {"compounded_capital_return_percent", &Portfolio::compoundedCapitalReturnPercent, 4},
        {"discovery_pass_pnl", &Portfolio::discoveryPassPnL, 2},
        {"discovery_pass_return_percent", &Portfolio::discoveryPassReturnPercent, 4},
        {"equity_capital_basis", &Portfolio::equityCapitalBasis, 2},
        {"max_drawdown_percent", &Portfolio::maxDrawdownPercent, 4},
        {"max_drawdown_dollars", &Portfolio::maxDrawdownDollars, 2},
        {"trough_equity", &Portfolio::troughEquity, 2},
        {"trough_pnl", &Portfolio::troughPnL, 2},
        {"trough_return_percent", &Portfolio::troughReturnPercent, 4},
    };
    // Built once from the untouched baseline; each row first confirms that its key is missing
    // here.
    const auto absent = backtestRunEventProperties(sampleRun(), kApp);
    for (const auto& row : rows) {
        EXPECT_FALSE(absent.contains(row.key)) << row.key;
        auto run = sampleRun();
        // One negative value serves both precisions: -12.35 at two decimals and -12.3457 at four.
        run.portfolio.*row.field = -12.3456789;
        auto m = backtestRunEventProperties(run, kApp);
        // One more than the baseline's 54, so setting a figure adds its own key and nothing else.
        EXPECT_EQ(m.size(), 55u) << row.key;
        EXPECT_EQ(value<double>(m, row.key), row.decimals == 2 ? -12.35 : -12.3457) << row.key;
        // Zero is a figure like any other.
        run.portfolio.*row.field = 0.0;
        EXPECT_EQ(value<double>(backtestRunEventProperties(run, kApp), row.key), 0.0);
    }
    EXPECT_FALSE(absent.contains("approved_open_count"));
    auto run = sampleRun();
    // Kept out of the table because it is an integer. Zero must still be sent: presence depends on
    // the optional holding a value, not on that value.
    run.portfolio.approvedOpenCount = 0;
    EXPECT_EQ(value<std::int64_t>(backtestRunEventProperties(run, kApp), "approved_open_count"), 0);
}

TEST(BacktestRunEvent, CapitalReturnCarriesItsBasis) {
    // The percentage and its basis appear together or not at all. The capital limit flag picks the
    // basis text, but without a percentage the flag adds neither key.
    struct Row {
        std::optional<double> capitalReturnPercent;
        bool capitalLimitEnabled;
        const char* basis;  // nullptr: neither key
    };
    const Row rows[] = {
        {12.345678, true, "starting_cap"},
        {12.345678, false, "peak_deployed"},
        {std::nullopt, true, nullptr},
        {std::nullopt, false, nullptr},
    };
    for (const auto& row : rows) {
        auto run = sampleRun();
        run.portfolio.capitalReturnPercent = row.capitalReturnPercent;
        run.settings.capitalLimitEnabled = row.capitalLimitEnabled;
        const auto m = backtestRunEventProperties(run, kApp);
        if (row.basis == nullptr) {
            EXPECT_FALSE(m.contains("capital_return_percent"));
            EXPECT_FALSE(m.contains("capital_return_basis"));
            continue;
        }
        // 12.345678 at four decimals; the figure is the same for both bases, since the flag
        // changes the label alone.
        EXPECT_EQ(value<double>(m, "capital_return_percent"), 12.3457);
        EXPECT_EQ(value<std::string>(m, "capital_return_basis"), row.basis);
    }
}

TEST(BacktestRunEvent, CompoundingFiguresAndTheSnapshotsTaxMode) {
    auto run = sampleRun();
    // Settings say off while the snapshot says businessIncome, so the check below shows which of
    // the two is sent.
    run.settings.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
    run.compounding = BacktestRunEvent::Compounding{
        .taxMode = BacktestCompoundTaxMode::businessIncome,
        .initialCapitalLimitUSD = 50000,
        .finalCapitalLimitUSD = 61234,
        .initialTradeNotionalUSD = 1000,
        .finalTradeNotionalUSD = 1280,
        .compoundStepCount = 8,
        .totalProfitReinvested = 11234.565,
        .totalAfterTaxReinvested = 11234,
        .totalCashWithdrawn = 0.125,
        .totalTaxPaid = 2808.6425,
    };
    const auto m = backtestRunEventProperties(run, kApp);
    // The snapshot has ten fields but adds nine keys, because its tax mode overwrites one that is
    // already present.
    EXPECT_EQ(m.size(), 54u + 9u);  // the tax mode replaces the settings' value
    EXPECT_EQ(value<std::string>(m, "compound_tax_mode"), "businessIncome");
    EXPECT_EQ(value<std::int64_t>(m, "compound_initial_capital"), 50000);
    EXPECT_EQ(value<std::int64_t>(m, "compound_final_capital"), 61234);
    EXPECT_EQ(value<std::int64_t>(m, "compound_initial_notional"), 1000);
    EXPECT_EQ(value<std::int64_t>(m, "compound_final_notional"), 1280);
    EXPECT_EQ(value<std::int64_t>(m, "compound_step_count"), 8);
    // 11234.565 has no exact binary form, so whether it falls above or below the half is not
    // obvious from the literal. The expectation therefore uses the rounding function itself.
    EXPECT_EQ(value<double>(m, "compound_profit_reinvested"), roundedTo(11234.565, 2));
    // A whole amount must still be stored as a double; an integer here would fail the type check.
    EXPECT_EQ(value<double>(m, "compound_after_tax_reinvested"), 11234.0);
    EXPECT_EQ(value<double>(m, "compound_cash_withdrawn"), 0.13);
    EXPECT_EQ(value<double>(m, "compound_tax_paid"), 2808.64);
    // Settings' own compounding choices stay as they are.
    EXPECT_EQ(value<std::string>(m, "compounding_period"), "quarterly");
}

TEST(BacktestRunEvent, BestAndWorstCardsAreTheFirstOfEquals) {
    using Card = BacktestRunEvent::Card;
    struct Row {
        const char* name;
        std::vector<Card> cards;
        const char* best;  // symbol + granularity; nullptr: no card keys
        const char* worst;
    };
    // In the tie row AAPL 5m and NVDA both have 10, and MSFT and AAPL 1h both have -2; the earlier
    // card wins each time. In the last row B replaces A as best with 2 over 1, and C becomes worst
    // with 0.5. A single losing card is both best and worst.
    const Row rows[] = {
        {"none", {}, nullptr, nullptr},
        {"one", {{"AAPL", "5m", -3.5, 4, 0.25}}, "AAPL5m", "AAPL5m"},
        {"equal best and equal worst",
         {{"AAPL", "5m", 10, 1, 1},
          {"MSFT", "5m", -2, 1, 0},
          {"NVDA", "1h", 10, 2, 0.5},
          {"AAPL", "1h", -2, 3, 0}},
         "AAPL5m",
         "MSFT5m"},
        {"strictly greater replaces",
         {{"A", "5m", 1, 1, 1}, {"B", "5m", 2, 1, 1}, {"C", "5m", 0.5, 1, 1}},
         "B5m",
         "C5m"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = sampleRun();
        run.cards = row.cards;
        const auto m = backtestRunEventProperties(run, kApp);
        if (row.best == nullptr) {
            // With no cards the keys are left out altogether, not sent empty or as zero.
            for (const auto& key : kCardKeys) EXPECT_FALSE(m.contains(key)) << key;
            continue;
        }
        for (const auto& key : kCardKeys) EXPECT_TRUE(m.contains(key)) << key;
        // Symbol and granularity are joined because the same symbol can occur on several cards, as
        // AAPL does in the tie row.
        EXPECT_EQ(value<std::string>(m, "best_card_symbol") +
                      value<std::string>(m, "best_card_granularity"),
                  row.best);
        EXPECT_EQ(value<std::string>(m, "worst_card_symbol") +
                      value<std::string>(m, "worst_card_granularity"),
                  row.worst);
    }
    auto run = sampleRun();
    // The first card is the best and the second the worst. Profits of plus and minus 0.125 show
    // that card figures round halves away from zero, like the portfolio's.
    run.cards = {{"AAPL", "5m", 0.125, 17, 0.123456}, {"MSFT", "1h", -0.125, 9, 0.5}};
    const auto m = backtestRunEventProperties(run, kApp);
    EXPECT_EQ(value<double>(m, "best_card_net_pnl"), 0.13);
    EXPECT_EQ(value<std::int64_t>(m, "best_card_trades"), 17);
    EXPECT_EQ(value<double>(m, "best_card_win_rate"), 0.1235);
    EXPECT_EQ(value<double>(m, "worst_card_net_pnl"), -0.13);
    // 54 plus the eight card keys: two cards add no more properties than one would.
    EXPECT_EQ(m.size(), 54u + kCardKeys.size());
}

// The flag and the kind are separate inputs, and each is passed on as given; cancelling does not
// rewrite the kind.
TEST(BacktestRunEvent, ACancelledRunSaysSoAndKeepsItsKind) {
    auto run = sampleRun();
    run.meta.kind = "run_all_cancelled";
    run.meta.cancelled = true;
    const auto m = backtestRunEventProperties(run, kApp);
    EXPECT_TRUE(value<bool>(m, "cancelled"));
    EXPECT_EQ(value<std::string>(m, "run_kind"), "run_all_cancelled");
}

TEST(AnalyticsBodies, ExactTextsAndRefusals) {
    // Covers the four value types a property can hold here. The string needs escaping for a quote,
    // a backslash and a line break.
    const AnalyticsProperties props{{"a", std::int64_t{3}},
                                    {"b", 0.13},
                                    {"c", true},
                                    {"d", std::string("quote \" and \\ and \n")},
                                    {"e", 100.0}};
    // Should the body be refused, value_or turns the empty optional into readable text, so the
    // failure shows it beside the expected body. The integer is written as 3, while the double
    // 100.0 keeps its decimal point.
    EXPECT_EQ(analyticsTrackBody("ev", props).value_or("<refused>"),
              R"([{"event":"ev","properties":{"a":3,"b":0.13,"c":true,)"
              R"("d":"quote \" and \\ and \n","e":100.0}}])");
    EXPECT_EQ(analyticsEngageBody("tok", "ID", {{"x", std::string("y")}}).value_or("<refused>"),
              R"([{"$distinct_id":"ID","$set":{"x":"y"},"$token":"tok"}])");

    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // One non-finite value refuses the whole body, even beside a valid property; the bad key
        // is not simply left out.
        EXPECT_FALSE(analyticsTrackBody("ev", {{"x", bad}, {"y", std::int64_t{1}}}));
        EXPECT_FALSE(analyticsEngageBody("tok", "ID", {{"x", bad}}));
    }
    // Bytes 0xFF and 0xFE never occur in UTF-8, so the property text cannot be written as JSON and
    // the body is refused.
    EXPECT_FALSE(analyticsTrackBody("ev", {{"x", std::string("\xff\xfe")}}));
    // 0xC3 opens a two-byte sequence that never finishes. The event name is held to the same rule
    // as property values, even with no properties at all.
    EXPECT_FALSE(analyticsTrackBody("\xc3", {}));
}
