// Money, count, duration and month-count texts.
#include "settings/Formatters.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

using namespace quillex::settings;

namespace {
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};
const QLocale kUS(QLocale::English, QLocale::UnitedStates);
}  // namespace

TEST(Formatters, DollarsInAnEnglishUSLocale) {
    LocaleScope us(kUS);
    struct Row {
        double amount;
        const char* whole;
        const char* cents;
        const char* signedText;
    };
    const Row rows[] = {
        {0, "$0", "$0.00", "$0.00"},
        {0.004, "$0", "$0.00", "$0.00"},
        {-0.004, "$0", "$0.00", "$0.00"},
        {-0.4, "$0", "-$0.40", "-$0.40"},
        {0.49, "$0", "$0.49", "+$0.49"},
        {2.5, "$3", "$2.50", "+$2.50"},
        {-2.5, "-$3", "-$2.50", "-$2.50"},
        {12.345, "$12", "$12.35", "+$12.35"},  // the double lies just above the half cent
        {0.125, "$0", "$0.12", "+$0.12"},      // exact half cents round to the even cent
        {-0.375, "$0", "-$0.38", "-$0.38"},
        {1234.625, "$1,235", "$1,234.62", "+$1,234.62"},
        {2.675, "$3", "$2.67", "+$2.67"},  // the double lies just below the half cent
        {1234.4, "$1,234", "$1,234.40", "+$1,234.40"},
        {1234.5, "$1,235", "$1,234.50", "+$1,234.50"},
        {-1234567.891, "-$1,234,568", "-$1,234,567.89", "-$1,234,567.89"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.amount);
        EXPECT_EQ(formatWholeDollars(row.amount), row.whole);
        EXPECT_EQ(formatDollarsCents(row.amount), row.cents);
        EXPECT_EQ(formatSignedDollars(row.amount), row.signedText);
    }
    // Half a cent is past the zero band and goes through the formatter with its sign.
    EXPECT_EQ(formatSignedDollars(-0.005).substr(0, 3), "-$0");
    EXPECT_EQ(formatWholeNumber(1234567), "1,234,567");
    EXPECT_EQ(formatWholeNumber(-12), "-12");
}

TEST(Formatters, DollarsFollowTheLocaleSeparators) {
    LocaleScope de(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatSignedDollars(1234.5), "+$1.234,50");
    EXPECT_EQ(formatSignedDollars(0.001), "$0.00");  // fixed whatever the locale
    EXPECT_NE(formatDollarsCents(1234.5).find("1.234,50"), std::string::npos);
    EXPECT_EQ(formatWholeNumber(1234567), "1.234.567");
}

// The C/POSIX locale of servers and containers writes money and counts as US English, the
// same pattern as the signed form; a real locale keeps its own.
TEST(Formatters, OneMoneyPatternUnderCPosixUsAndGermanLocales) {
    struct Row {
        const char* name;
        QLocale locale;
        const char* whole;
        const char* cents;
        const char* negativeCents;
        const char* signedText;
        const char* count;
    };
    const Row rows[] = {
        {"C", QLocale::c(), "$3,169", "$302.95", "-$2.50", "+$1,234.62", "1,234,567"},
        {"C by name", QLocale(QStringLiteral("C")), "$3,169", "$302.95", "-$2.50", "+$1,234.62",
         "1,234,567"},
        {"POSIX", QLocale(QStringLiteral("POSIX")), "$3,169", "$302.95", "-$2.50", "+$1,234.62",
         "1,234,567"},
        {"en_US", kUS, "$3,169", "$302.95", "-$2.50", "+$1,234.62", "1,234,567"},
        // Qt's German pattern puts the symbol after the amount with a no-break space.
        {"de_DE", QLocale(QLocale::German, QLocale::Germany), "3.169\u00a0$", "302,95\u00a0$",
         "-2,50\u00a0$", "+$1.234,62", "1.234.567"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LocaleScope scope(row.locale);
        EXPECT_EQ(formatWholeDollars(3169.2), row.whole);
        EXPECT_EQ(formatDollarsCents(302.95), row.cents);
        EXPECT_EQ(formatDollarsCents(-2.5), row.negativeCents);
        EXPECT_EQ(formatSignedDollars(1234.62), row.signedText);
        EXPECT_EQ(formatSignedDollars(-2.5).substr(0, 2), "-$");
        EXPECT_EQ(formatWholeNumber(1234567), row.count);
    }
}

TEST(Formatters, HoldDurations) {
    struct Row {
        double minutes;
        const char* text;
    };
    const Row rows[] = {
        {0, "<1m"},
        {-5, "<1m"},
        {0.4, "<1m"},
        {0.5, "1m"},
        {1, "1m"},
        {59.4, "59m"},
        {59.6, "1h"},
        {60, "1h"},
        {61, "1h 1m"},
        {90, "1h 30m"},
        {1439, "23h 59m"},
        {1440, "1d"},
        {1441, "1d 1m"},
        {1500, "1d 1h"},
        {2000, "1d 9h 20m"},
        {14400, "10d"},
        {std::nan(""), "<1m"},
        {-INFINITY, "<1m"},
    };
    for (const auto& row : rows) EXPECT_EQ(formatHoldMinutes(row.minutes), row.text) << row.minutes;
    EXPECT_EQ(formatHoldMinutes(INFINITY).back(), 'm');  // clamped, no undefined conversion
}

TEST(Formatters, MonthCounts) {
    struct Row {
        std::int64_t months;
        const char* text;
    };
    const Row rows[] = {{12, "1Y"}, {24, "2Y"},  {120, "10Y"}, {6, "6M"},
                        {0, "0M"},  {18, "18M"}, {-12, "-12M"}};
    for (const auto& row : rows) EXPECT_EQ(holdMonthsLabel(row.months), row.text) << row.months;
}
