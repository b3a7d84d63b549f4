// Span measures, the stride and label-style thresholds, and the marks and labels they give in
// the tests' zone (Los Angeles) and en_US.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "charts/TimeAxis.h"

using namespace quillex::charts;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A fixed 24 hours in seconds. Local calendar days can last 23 or 25 hours, so adding kDay does
// not always land on the next midnight.
constexpr double kDay = 86400;

// The zone is built once, on first use, and the reference stays valid for the rest of the run.
const QTimeZone& losAngeles() {
    static const QTimeZone zone("America/Los_Angeles");
    return zone;
}

// Goes through the zone's calendar instead of adding seconds, so the result is correct on either
// side of a clock change. Epoch seconds are whole numbers well within double precision, which lets
// tests compare them exactly.
double midnight(int year, int month, int day) {
    return static_cast<double>(
        QDateTime(QDate(year, month, day), QTime(0, 0), losAngeles()).toSecsSinceEpoch());
}

// Formats ticks in the given order with a fixed zone and locale, so the expected text does not
// depend on the machine's settings.
QStringList labels(const std::vector<double>& ticks, DateLabelStyle style) {
    QStringList out;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (double tick : ticks) out << timeAxisLabel(tick, style, losAngeles(), english);
    return out;
}

// Converts each tick back to local time, an independent check on marks that were stepped through
// the calendar. An empty list passes, so callers check the count as well.
void expectLocalMidnights(const std::vector<double>& ticks) {
    for (double tick : ticks) {
        const QDateTime local =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(tick), losAngeles());
        EXPECT_EQ(local.time(), QTime(0, 0)) << local.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace

TEST(TimeAxisSpan, MeasuresDaysAndNeverGoesNegative) {
    const double t = 1'700'000'000;
    struct Case {
        const char* name;
        std::optional<double> start;
        std::optional<double> end;
        double expected;
    };
    // Anything that is not a forward range between two finite times measures 0: a missing end,
    // equal or reversed ends, NaN and infinity. Callers can therefore use the result without
    // testing it first.
    const Case cases[] = {
        {"missing start", std::nullopt, t, 0},
        {"missing end", t, std::nullopt, 0},
        {"both missing", std::nullopt, std::nullopt, 0},
        {"equal", t, t, 0},
        {"reversed", t + kDay, t, 0},
        {"one and a half days", t, t + 1.5 * kDay, 1.5},
        {"NaN start", kNaN, t, 0},
        {"NaN end", t, kNaN, 0},
        {"infinite end", t, kInf, 0},
        {"minus infinite start", -kInf, t, 0},
    };
    for (const Case& c : cases) {
        // The case name is printed on failure, since several rows share the same expected 0.
        EXPECT_DOUBLE_EQ(spanInDaysBetween(c.start, c.end), c.expected) << c.name;
    }
}

TEST(TimeAxisSpan, ListSpanUsesOnlyItsExtremes) {
    const double t = 1'700'000'000;
    // No points and a single point both span 0; neither has two distinct extremes.
    EXPECT_EQ(spanInDays({}), 0);
    const std::vector<double> one{t};
    EXPECT_EQ(spanInDays(one), 0);
    const std::vector<double> equal{t, t, t};
    EXPECT_EQ(spanInDays(equal), 0);
    const std::vector<double> sorted{t, t + 0.5 * kDay, t + 1.5 * kDay};
    const std::vector<double> reversed{t + 1.5 * kDay, t + 0.5 * kDay, t};
    // The latest time sits in the middle here, so subtracting the first element from the last
    // would give the wrong span.
    const std::vector<double> shuffled{t + 0.5 * kDay, t + 1.5 * kDay, t};
    EXPECT_DOUBLE_EQ(spanInDays(sorted), 1.5);
    EXPECT_DOUBLE_EQ(spanInDays(reversed), 1.5);
    EXPECT_DOUBLE_EQ(spanInDays(shuffled), 1.5);
    // One NaN makes the span 0 instead of spreading NaN into the stride and label choices.
    const std::vector<double> withNaN{t, kNaN};
    EXPECT_EQ(spanInDays(withNaN), 0);
}

// The limits are 90, 800 and 2400 days, and a span exactly on a limit stays in the lower class.
// The two results change separately: passing 90 alters only the label style, passing 800 alters
// both, and passing 2400 alters only the stride.
TEST(TimeAxisSpan, StrideAndLabelStyleSwitchStrictlyAboveTheThresholds) {
    struct Case {
        double span;
        TimeAxisStride stride;
        DateLabelStyle style;
    };
    // NaN lands in the first class, the same result as a span of 0.
    const Case cases[] = {
        {0, TimeAxisStride::automatic, DateLabelStyle::monthDay},
        {90, TimeAxisStride::automatic, DateLabelStyle::monthDay},
        {90.5, TimeAxisStride::automatic, DateLabelStyle::monthTwoDigitYear},
        {800, TimeAxisStride::automatic, DateLabelStyle::monthTwoDigitYear},
        {800.01, TimeAxisStride::everyYear, DateLabelStyle::year},
        {2400, TimeAxisStride::everyYear, DateLabelStyle::year},
        {2400.01, TimeAxisStride::everyTwoYears, DateLabelStyle::year},
        {kNaN, TimeAxisStride::automatic, DateLabelStyle::monthDay},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeAxisStride(c.span), c.stride) << c.span;
        EXPECT_EQ(timeAxisLabelFormat(c.span), c.style) << c.span;
    }
}

TEST(TimeAxisTicks, FiveYearsMarkEveryFirstOfJanuaryAtLocalMidnight) {
    const double start = midnight(2019, 1, 1);
    const double end = midnight(2024, 1, 1);
    // Five years with one leap day inside, 2020, are 1826 days, between the 800 and 2400 limits.
    const double span = spanInDaysBetween(start, end);
    ASSERT_EQ(timeAxisStride(span), TimeAxisStride::everyYear);
    const std::vector<double> ticks = timeAxisTicks(start, end, span, losAngeles());
    std::vector<double> expected;
    // Six marks for five years, because both ends fall on 1 January and both are included.
    for (int year = 2019; year <= 2024; ++year) expected.push_back(midnight(year, 1, 1));
    // Exact comparison works because the values are whole seconds.
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(labels(ticks, timeAxisLabelFormat(span)),
              (QStringList{"2019", "2020", "2021", "2022", "2023", "2024"}));
}

TEST(TimeAxisTicks, SevenYearsMarkEvenYearsOnly) {
    const double start = midnight(2017, 1, 1);
    const double end = midnight(2024, 1, 1);
    // 7 × 365 plus the leap day of 2020 is 2556 days, just past the 2400 limit.
    const double span = spanInDaysBetween(start, end);
    ASSERT_EQ(timeAxisStride(span), TimeAxisStride::everyTwoYears);
    const std::vector<double> ticks = timeAxisTicks(start, end, span, losAngeles());
    // Marks are tied to even years rather than counted from the start; counting from 2017 would
    // label the odd years.
    EXPECT_EQ(labels(ticks, DateLabelStyle::year), (QStringList{"2018", "2020", "2022", "2024"}));
    // Growing the data by a year keeps the marks where they were.
    const std::vector<double> longer =
        timeAxisTicks(midnight(2016, 6, 1), end, span + 214, losAngeles());
    // 1 June 2016 is 214 days before 1 January 2017. The first of January 2016 lies before this
    // start, so 2018 remains the first mark.
    EXPECT_EQ(labels(longer, DateLabelStyle::year), (QStringList{"2018", "2020", "2022", "2024"}));
}

TEST(TimeAxisTicks, SixtyDaysGiveAFewMidnightMarksLabelledByMonthAndDay) {
    // Starting at 09:00 makes sure the marks are not simply the start plus whole days.
    const double start = midnight(2024, 2, 10) + 9 * 3600;
    // The range passes the clock change of 10 March, so it ends at 10:00 local time on 10 April.
    const double end = start + 60 * kDay;
    const double span = spanInDaysBetween(start, end);
    const std::vector<double> ticks = timeAxisTicks(start, end, span, losAngeles());
    // The count is bounded rather than fixed, leaving the automatic step free to change while the
    // axis stays readable.
    EXPECT_GE(ticks.size(), 3u);
    EXPECT_LE(ticks.size(), 8u);
    expectLocalMidnights(ticks);
    for (double tick : ticks) {
        EXPECT_GE(tick, start);
        EXPECT_LE(tick, end);
    }
    // Naming one date pins where the marks fall as well as how they are written.
    EXPECT_TRUE(labels(ticks, timeAxisLabelFormat(span)).contains("Mar 4"))
        << labels(ticks, DateLabelStyle::monthDay).join(", ").toStdString();
}

TEST(TimeAxisTicks, TwoHundredDaysLabelMonthsWithTwoDigitYears) {
    const double start = midnight(2023, 6, 1);
    // 200 days lie above the 90 day limit for month and year labels and below the 800 day limit
    // for yearly marks. The range passes the November change, so the end is 23:00 on 17 December
    // local time.
    const double end = start + 200 * kDay;
    const double span = spanInDaysBetween(start, end);
    ASSERT_EQ(timeAxisLabelFormat(span), DateLabelStyle::monthTwoDigitYear);
    const std::vector<double> ticks = timeAxisTicks(start, end, span, losAngeles());
    EXPECT_GE(ticks.size(), 3u);
    EXPECT_LE(ticks.size(), 8u);
    expectLocalMidnights(ticks);
    // The number is the year: this is October 2023, not the 23rd of October.
    EXPECT_TRUE(labels(ticks, timeAxisLabelFormat(span)).contains("Oct 23"))
        << labels(ticks, DateLabelStyle::monthTwoDigitYear).join(", ").toStdString();
}

TEST(TimeAxisTicks, MarksStayOnMidnightAcrossClockChanges) {
    // Daily marks over the March change (a 23-hour day) and weekly over the November one.
    const std::vector<double> march =
        timeAxisTicks(midnight(2024, 3, 8), midnight(2024, 3, 13), 5, losAngeles());
    // 8 to 13 March gives six marks, since both end midnights are included.
    ASSERT_EQ(march.size(), 6u);
    expectLocalMidnights(march);
    // Had the marks been stepped by 86400 seconds, this gap would be 24 hours and the later marks
    // would sit at 01:00.
    EXPECT_EQ(march[3] - march[2], 23 * 3600);  // 10 → 11 March
    // The range contains 3 November, a 25-hour day; fixed steps would slip to 23:00 of the day
    // before from there on.
    const std::vector<double> november =
        timeAxisTicks(midnight(2024, 10, 20), midnight(2024, 11, 25), 36, losAngeles());
    ASSERT_FALSE(november.empty());
    expectLocalMidnights(november);
}

TEST(TimeAxisTicks, NeverCloserThanADayAndEmptyForBadRanges) {
    const double start = midnight(2024, 3, 4);
    // Half a day holding one midnight: one mark.
    const std::vector<double> one =
        timeAxisTicks(start - 0.5 * kDay, start + 0.5 * kDay, 0, losAngeles());
    // The range runs from noon to noon around the midnight of 4 March, and exactly that midnight
    // is returned.
    EXPECT_EQ(one, std::vector<double>{start});
    // Ten hours without a midnight: no mark rather than repeated day labels.
    EXPECT_TRUE(timeAxisTicks(start + 3600, start + 11 * 3600, 0, losAngeles()).empty());
    // A NaN or infinite end and a reversed range give no marks, even though the span passed in is
    // a plausible 10 days.
    EXPECT_TRUE(timeAxisTicks(kNaN, start, 10, losAngeles()).empty());
    EXPECT_TRUE(timeAxisTicks(start, kInf, 10, losAngeles()).empty());
    EXPECT_TRUE(timeAxisTicks(start + kDay, start, 10, losAngeles()).empty());
}

TEST(TimeAxisLabel, FormatsTheThreeStylesAndNothingForANonDate) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The 5th of October 2023 gives a different number for the day and the year, so the two month
    // styles cannot be mistaken for each other.
    const double t = midnight(2023, 10, 5);
    EXPECT_EQ(timeAxisLabel(t, DateLabelStyle::year, losAngeles(), english), "2023");
    EXPECT_EQ(timeAxisLabel(t, DateLabelStyle::monthTwoDigitYear, losAngeles(), english), "Oct 23");
    EXPECT_EQ(timeAxisLabel(t, DateLabelStyle::monthDay, losAngeles(), english), "Oct 5");
    // Local midnight is still the previous evening in UTC: the zone decides the day.
    EXPECT_EQ(timeAxisLabel(midnight(2024, 1, 1), DateLabelStyle::year, losAngeles(), english),
              "2024");
    // Casting NaN or infinity to an integer time is undefined in C++, so these values must be
    // turned away before any conversion to a date.
    EXPECT_EQ(timeAxisLabel(kNaN, DateLabelStyle::year, losAngeles(), english), "");
    EXPECT_EQ(timeAxisLabel(kInf, DateLabelStyle::monthDay, losAngeles(), english), "");
}
