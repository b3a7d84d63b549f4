// Money, count, duration and month-count texts.
#include "settings/Formatters.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <string>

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

// Money and counts read as US English whatever the user's locale: a card must not mix
// "$40.73" with "1.641 $" or "+$2.292,93". Both Qt's default locale and the C library's
// locale (which printf would follow) are switched, where the machine has the locale.
TEST(Formatters, OneMoneyPatternInEveryLocale) {
    const char* const names[] = {"C",           "POSIX",       "C.UTF-8",
                                 "en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"};
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LocaleScope scope{QLocale(QString::fromLatin1(name))};
        std::setlocale(LC_ALL, name);  // stays as it was when the machine lacks the locale
        EXPECT_EQ(formatWholeDollars(1641.2), "$1,641");
        EXPECT_EQ(formatWholeDollars(-3169.5), "-$3,170");
        EXPECT_EQ(formatDollarsCents(560.23), "$560.23");
        EXPECT_EQ(formatDollarsCents(-2.5), "-$2.50");
        EXPECT_EQ(formatDollarsCents(1234567.891), "$1,234,567.89");
        EXPECT_EQ(formatSignedDollars(2292.93), "+$2,292.93");
        EXPECT_EQ(formatSignedDollars(-2306.74), "-$2,306.74");
        EXPECT_EQ(formatSignedDollars(0.001), "$0.00");
        EXPECT_EQ(formatWholeNumber(1234567), "1,234,567");
        EXPECT_EQ(formatWholeNumber(-12), "-12");
    }
    std::setlocale(LC_ALL, before.c_str());
}

// The locales above really are different ones where Qt knows them, so the table checks
// something: German and French group and separate decimals their own way.
TEST(Formatters, LocalesOfTheTableDifferFromUsEnglish) {
    EXPECT_EQ(QLocale(QStringLiteral("de_DE.UTF-8")).toString(1234.5, 'f', 2), "1.234,50");
    EXPECT_EQ(QLocale(QStringLiteral("fr_FR.UTF-8")).decimalPoint(), ",");
    EXPECT_EQ(QLocale(QStringLiteral("C.UTF-8")).language(), QLocale::C);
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
