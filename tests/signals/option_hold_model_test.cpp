// The option-hold tenor, its help texts, the sizing factor Ω and the pricing volatility.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "signals/HoldExpiryMonths.h"
#include "signals/OptionHoldModel.h"

namespace quillex::signals {
namespace {

// Each listed tenor must survive the trip to its number and back. The rejected numbers lie below,
// between and beyond the tenors; 1LL << 40 has only zeros in its low 32 bits, so a conversion that
// narrowed it first would read it as 0 and return off.
TEST(HoldExpiryMonths, RawValues) {
    EXPECT_EQ(allHoldExpiryMonths.size(), 4u);
    for (auto months : allHoldExpiryMonths)
        EXPECT_EQ(holdExpiryMonthsFromRaw(rawValue(months)), months);
    EXPECT_EQ(rawValue(HoldExpiryMonths::twelve), 12);
    for (std::int64_t bad : {-3LL, 1LL, 2LL, 4LL, 9LL, 24LL, 1LL << 40}) {
        EXPECT_FALSE(holdExpiryMonthsFromRaw(bad).has_value()) << bad;
    }
}

TEST(HoldExpiryMonths, EncodesAsTheBareRawValue) {
    EXPECT_EQ(nlohmann::json(HoldExpiryMonths::six).dump(), "6");
    EXPECT_EQ(nlohmann::json::parse("12").get<HoldExpiryMonths>(), HoldExpiryMonths::twelve);
    EXPECT_EQ(nlohmann::json::parse("0").get<HoldExpiryMonths>(), HoldExpiryMonths::off);
    // 5 is an integer but no tenor, and 6.5 would pass as six if it were truncated. Both must
    // throw from the json exception family, like the wrong types, so one handler catches them all.
    for (const char* bad : {"5", "-3", "\"6\"", "6.5", "null", "[3]"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<HoldExpiryMonths>(), nlohmann::json::exception)
            << bad;
    }
}

TEST(HoldExpiryMonths, HelpTexts) {
    EXPECT_EQ(helpText(HoldExpiryMonths::off),
              "No option expiry — stock-sized holds until take-profit.");
    // The %s is a placeholder for the factor, filled in by the lambda below, which replaces its 2
    // characters. The later "1% spread" does not match the search because a space follows its
    // percent sign.
    const char* tail =
        " ATM option (sizing Ω ≈ %s×). P/L: Black–Scholes reprice at close using the symbol’s "
        "realized "
        "volatility and time left (θ + intrinsic), 1% spread each side. Take-profit only sells "
        "once the "
        "option is in profit.";
    auto expected = [tail](const char* lead, const char* factor) {
        std::string text = std::string(lead) + tail;
        text.replace(text.find("%s"), 2, factor);
        return text;
    };
    EXPECT_EQ(helpText(HoldExpiryMonths::three), expected("~3-month", "5.0"));
    EXPECT_EQ(helpText(HoldExpiryMonths::six), expected("~6-month", "3.5"));
    EXPECT_EQ(helpText(HoldExpiryMonths::twelve), expected("~1-year", "2.5"));
}

TEST(HoldExpiryMonths, HelpTextIgnoresTheLocale) {
    const std::string before = helpText(HoldExpiryMonths::six);
    // The same locale goes by different names on different systems. A failed setlocale returns
    // null and leaves the current locale in force.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        GTEST_SKIP() << "no German locale installed";
    }
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 3.5);
    const std::string after = helpText(HoldExpiryMonths::six);
    // The locale is shared by the whole process, so it goes back to the startup "C" before the
    // checks and before other tests run.
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(printed, "3,5");  // the locale really is in force
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("Ω ≈ 3.5×"), std::string::npos);
}

// The factor departs from 1.0 only for an active hold with a real tenor: off, 9 and -6 leave the
// size unchanged even when active.
TEST(OptionHoldModel, SizingFactor) {
    struct Case {
        bool active;
        std::int64_t months;
        double factor;
    } cases[] = {{false, 6, 1.0}, {false, 3, 1.0}, {true, 3, 5.0}, {true, 6, 3.5},
                 {true, 12, 2.5}, {true, 0, 1.0},  {true, 9, 1.0}, {true, -6, 1.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(optionSizingFactor(c.active, c.months), c.factor) << c.active << " " << c.months;
    }
    EXPECT_EQ(optionSizedAmount(1000, true, 12), 2500);
    EXPECT_EQ(optionSizedAmount(1000, false, 12), 1000);
}

// The expected values follow from sigma × 1.2, raised to the symbol's floor and capped at 2.0. A
// sigma of 0.1 gives 0.12, which becomes 0.15 for AAPL, 0.30 for mstu and 0.45 for TQQQ; 2.0 gives
// 2.4 and is cut to 2.0.
TEST(OptionHoldModel, EffectiveVolatility) {
    struct Case {
        std::optional<double> sigma;
        const char* symbol;
        double expected;
    } cases[] = {
        {std::nullopt, "tqqq", 0.72},                       // no sigma: 0.72, above the 0.45 floor
        {0.1, "TQQQ", 0.45},                                // list A floor
        {0.1, "hibl", 0.45},          {0.1, "AAPL", 0.15},  // ordinary floor
        {0.3, "QLD", 0.36},                                 // sigma × 1.2 above the list B floor
        {0.2, "mstu", 0.30},                                // list B floor
        {2.0, "AAPL", 2.0},                                 // the cap
        {5.0, "TQQQ", 2.0},           {std::nullopt, "AAPL", 0.72}, {0.5, "", 0.6},
        {0.1, "TQQQ ", 0.15},  // not trimmed: not on a list
        {0.1, "TQQQTQQQTQQQ", 0.15},  {0.1, "SOXL", 0.45},          {0.1, "soXs", 0.45},
        {0.1, "Nugt", 0.30},
    };
    // Products such as 0.3 × 1.2 need not round to the written decimal, hence the comparison with
    // a small tolerance. A missing sigma prints as -1.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(effectiveOptionVolatility(c.sigma, c.symbol), c.expected)
            << c.symbol << " " << c.sigma.value_or(-1);
    }
}

}  // namespace
}  // namespace quillex::signals
