// Minimum hold and entry spacing: calendar arithmetic in the process's own time zone, pinned
// here to America/Los_Angeles (one test switches to Asia/Tokyo to show the zone matters).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/LocalCalendar.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"

using namespace quillex::settings;
using quillex::platform::LocalCalendar;

namespace {

// Compares hold ends and spacing verdicts with instants computed by the C library under a chosen
// time zone. useZone sets TZ, makes the C library read it and then resets LocalCalendar, so that
// both sides work in the same zone. The fixture pins Los Angeles once for the whole suite, so a
// test that switches must switch back before it ends or the tests after it would compute in the
// wrong zone.
void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    LocalCalendar::resetForTesting();
}

// A local wall time through the C library, independent of the code under test.
double local(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    // The C structure counts years from 1900 and months from 0, so March 2024 is stored as 124 and
    // 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime work out whether summer time applies. With 0 it would read the fields as
    // standard time and put summer dates an hour off.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

// Names an instant without the process zone. It is needed where a local wall time is skipped or
// occurs twice and mktime's choice would be unclear.
double utc(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return static_cast<double>(timegm(&tm));
}

// NaN and infinity stand for times that have no calendar date.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class LocalZoneRules : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one.
    static void SetUpTestSuite() { useZone("America/Los_Angeles"); }
};

}  // namespace

TEST_F(LocalZoneRules, MinimumHoldTexts) {
    // The flag picks the wording: true speaks of the stop-loss only, false of all exits.
    EXPECT_EQ(shortLabel(MinimumHold::twoWeeks, true), "no SL for 2 weeks");
    EXPECT_EQ(shortLabel(MinimumHold::oneDay, false), "no exits for 1 day");
    EXPECT_EQ(shortLabel(MinimumHold::oneMonth, false), "no exits for 1 month");
    // Off has no short label at all, so callers get an empty optional and not an empty string.
    EXPECT_FALSE(shortLabel(MinimumHold::off, true));
    EXPECT_EQ(explanation(MinimumHold::off), "Exits as soon as stop-loss or take-profit is hit.");
    EXPECT_EQ(
        explanation(MinimumHold::twoDays),
        "Nothing is sold for the first 2 days after entry — not even at the stop-loss. "
        "Afterwards normal exits resume; if price is already past a level, the trade exits at "
        "that bar's open.");
    // The round trip covers each listed value, so a listed value whose raw text cannot be read
    // back is caught here.
    for (MinimumHold h : allMinimumHolds) EXPECT_EQ(minimumHoldFromRawValue(rawValue(h)), h);
    for (EntrySpacing s : allEntrySpacings) EXPECT_EQ(entrySpacingFromRawValue(rawValue(s)), s);
    // Unknown text gives an empty result and no default value; a near miss in case or plural is
    // unknown too.
    EXPECT_FALSE(minimumHoldFromRawValue("OneDay"));
    EXPECT_FALSE(minimumHoldFromRawValue(""));
    EXPECT_FALSE(entrySpacingFromRawValue("weeks"));
}

TEST_F(LocalZoneRules, HoldEndDate) {
    // Fixed lengths stay exact across the March clock change.
    const double beforeChange = local(2024, 3, 9, 12, 0);
    // Two days are 2 * 86,400 seconds whatever the clock does, so this hold ends at 13:00 local
    // time on 11 March, not at 12:00.
    EXPECT_EQ(holdEndDate(MinimumHold::twoDays, beforeChange), beforeChange + 172'800);
    // 1000.5 + 86,400: the half second survives.
    EXPECT_EQ(holdEndDate(MinimumHold::oneDay, 1000.5), 87'400.5);
    EXPECT_EQ(holdEndDate(MinimumHold::oneWeek, 0.0), 604'800.0);
    EXPECT_EQ(holdEndDate(MinimumHold::twoWeeks, 0.0), 1'209'600.0);
    EXPECT_FALSE(holdEndDate(MinimumHold::off, beforeChange));

    struct Case {
        const char* name;
        double entry;
        double end;
    };
    // A month is a calendar step, not a fixed length: the wall time is kept and the day is cut to
    // the target month's last one. On 10 March 2024 the time 2:30 does not exist, so the end is
    // 3:30 summer time, 10:30 UTC. On 3 November 1:30 occurs twice and the first, still in summer
    // time, is 8:30 UTC.
    const std::vector<Case> months = {
        {"31 January, common year", local(2023, 1, 31, 10, 0), local(2023, 2, 28, 10, 0)},
        {"31 January, leap year", local(2024, 1, 31, 10, 0), local(2024, 2, 29, 10, 0)},
        {"keeps the wall time over the spring change", local(2024, 2, 10, 10, 0),
         local(2024, 3, 10, 10, 0)},
        {"a skipped wall time moves forward", local(2024, 2, 10, 2, 30), utc(2024, 3, 10, 10, 30)},
        {"a repeated wall time takes its first occurrence", local(2024, 10, 3, 1, 30),
         utc(2024, 11, 3, 8, 30)},
        {"31 December into January", local(2023, 12, 31, 23, 59), local(2024, 1, 31, 23, 59)},
        {"keeps fractions of a second", local(2023, 5, 31, 9, 30) + 0.25,
         local(2023, 6, 30, 9, 30) + 0.25},
    };
    for (const auto& c : months) {
        SCOPED_TRACE(c.name);
        auto end = holdEndDate(MinimumHold::oneMonth, c.entry);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, c.end);
    }
    // 10 February to 10 March is 29 days in a leap year, less the hour lost early on 10 March.
    EXPECT_EQ(
        *holdEndDate(MinimumHold::oneMonth, local(2024, 2, 10, 10, 0)) - local(2024, 2, 10, 10, 0),
        29 * 86400.0 - 3600.0);
    // These values do not fit an integer time and converting them would be undefined, so they must
    // be caught first; the result is empty.
    EXPECT_FALSE(holdEndDate(MinimumHold::oneMonth, kNaN));
    EXPECT_FALSE(holdEndDate(MinimumHold::oneMonth, kInf));
    EXPECT_FALSE(holdEndDate(MinimumHold::oneMonth, 1e300));
}

TEST_F(LocalZoneRules, EntrySpacing) {
    struct Case {
        const char* name;
        EntrySpacing spacing;
        double previous;
        double candidate;
        bool blocked;
    };
    // A week means the same Monday-to-Sunday calendar week: nearly seven days can be blocked while
    // Friday to Monday is free. The pair a year apart has the same week number, so the year must
    // count too. Two weeks are 1,209,600 elapsed seconds. Months and quarters end at the shifted
    // calendar date, 31 January 10:00 becoming 28 February 10:00. The end itself is no longer
    // blocked.
    const std::vector<Case> cases = {
        {"Friday then next Monday", EntrySpacing::week, local(2024, 3, 8, 15, 0),
         local(2024, 3, 11, 9, 30), false},
        {"Monday 00:00 and Sunday 23:59", EntrySpacing::week, local(2024, 3, 4, 0, 0),
         local(2024, 3, 10, 23, 59), true},
        {"Sunday 23:59 then Monday 00:00", EntrySpacing::week, local(2024, 3, 10, 23, 59),
         local(2024, 3, 11, 0, 0), false},
        {"a week across New Year", EntrySpacing::week, local(2024, 12, 30, 10, 0),
         local(2025, 1, 5, 23, 0), true},
        {"Saturday 1 January and the Monday before", EntrySpacing::week, local(2021, 12, 27, 9, 0),
         local(2022, 1, 1, 9, 0), true},
        {"Sunday 2 January then Monday 3 January", EntrySpacing::week, local(2022, 1, 2, 9, 0),
         local(2022, 1, 3, 9, 0), false},
        {"a year apart", EntrySpacing::week, local(2023, 3, 6, 9, 0), local(2024, 3, 4, 9, 0),
         false},
        {"two weeks exactly", EntrySpacing::twoWeeks, 1'700'000'000.0, 1'701'209'600.0, false},
        {"two weeks less a second", EntrySpacing::twoWeeks, 1'700'000'000.0, 1'701'209'599.0, true},
        {"month: 28 February 09:59", EntrySpacing::month, local(2023, 1, 31, 10, 0),
         local(2023, 2, 28, 9, 59), true},
        {"month: 28 February 10:00", EntrySpacing::month, local(2023, 1, 31, 10, 0),
         local(2023, 2, 28, 10, 0), false},
        {"quarter: end of February in a leap year", EntrySpacing::quarter,
         local(2023, 11, 30, 10, 0), local(2024, 2, 29, 9, 59, 59), true},
        {"quarter: at the end", EntrySpacing::quarter, local(2023, 11, 30, 10, 0),
         local(2024, 2, 29, 10, 0), false},
        {"quarter is not a month", EntrySpacing::quarter, local(2023, 1, 15, 10, 0),
         local(2023, 3, 15, 10, 0), true},
        {"an earlier candidate is blocked", EntrySpacing::month, local(2023, 5, 15, 10, 0),
         local(2023, 5, 1, 10, 0), true},
        // No calendar date for the previous entry: the spacing ends at the entry itself.
        {"month after an undated entry", EntrySpacing::month, kNaN, 0.0, false},
        {"week of an undated entry", EntrySpacing::week, kNaN, 0.0, false},
        {"month after a far entry", EntrySpacing::month, 1e300, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWithinSpacing(c.spacing, c.previous, c.candidate), c.blocked);
    }
    // A week has no summary text, unlike a quarter.
    EXPECT_EQ(summaryText(EntrySpacing::week), std::nullopt);
    EXPECT_EQ(summaryText(EntrySpacing::quarter), "1 quarter");
}

TEST_F(LocalZoneRules, MonthSpacingAgreesWithCalendarArithmeticNearItsEnd) {
    // Samoa skipped 30 December 2011 entirely; Los Angeles has ordinary clock changes.
    for (const char* zone : {"America/Los_Angeles", "Pacific/Apia"}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        // The times are built inside the zone loop because local() depends on the current zone.
        // One month after the first of them falls on the day Samoa skipped.
        for (double previous : {local(2011, 11, 30, 22, 0), local(2011, 12, 15, 10, 0),
                                local(2024, 1, 31, 10, 0), local(2024, 10, 5, 1, 30)}) {
            for (auto [spacing, months] :
                 {std::pair{EntrySpacing::month, 1}, {EntrySpacing::quarter, 3}}) {
                // Loses nothing here, since mktime returned whole seconds.
                const auto whole = static_cast<std::int64_t>(previous);
                const double end = static_cast<double>(*LocalCalendar::addingMonths(whole, months));
                // A hundred days reach past the longest quarter, 92 days, so candidates fall on
                // both sides of the end. The step of just under half an hour keeps them from
                // landing on the same clock minutes.
                for (double candidate = previous; candidate < previous + 100 * 86400.0;
                     candidate += 1799.0)
                    ASSERT_EQ(isWithinSpacing(spacing, previous, candidate), candidate < end)
                        << previous << " → " << candidate;
            }
        }
    }
    useZone("America/Los_Angeles");
}

TEST_F(LocalZoneRules, WeeksFollowTheProcessZone) {
    // Saturday 19:00 and Sunday 07:30 in Los Angeles are Sunday and Monday in Tokyo.
    const double previous = utc(2024, 3, 3, 3, 0);
    // 15:30 UTC is 00:30 on Monday in Tokyo, half an hour into a new week.
    const double candidate = utc(2024, 3, 3, 15, 30);
    EXPECT_TRUE(isWithinSpacing(EntrySpacing::week, previous, candidate));
    // The instants stay the same; only the zone turns the answer round.
    useZone("Asia/Tokyo");
    EXPECT_FALSE(isWithinSpacing(EntrySpacing::week, previous, candidate));
    useZone("America/Los_Angeles");
}

TEST_F(LocalZoneRules, OffsetTableAgreesWithTheCLibrary) {
    // Lord Howe moves its clock by half an hour, which a table assuming whole-hour changes would
    // get wrong.
    for (const char* zone : {"America/Los_Angeles", "Australia/Lord_Howe", "Europe/Dublin"}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        // An odd step lands on every time of day, transitions included, 1955 to 2095.
        for (std::int64_t t = -473'000'000; t < 3'960'000'000; t += 86'413 * 3 + 7) {
            // The step is 86,413 * 3 + 7 = 259,246 seconds, three days and 46 seconds, so the time
            // of day moves on by 46 seconds each time.
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            ASSERT_TRUE(localtime_r(&tt, &tm));
            // tm_gmtoff is in seconds east of UTC, so Los Angeles gives -28,800 in winter.
            ASSERT_EQ(LocalCalendar::offsetSeconds(t), tm.tm_gmtoff) << t;
        }
        // Every hour around each clock change of 2024.
        for (std::int64_t t = 1'704'067'200; t < 1'735'689'600; t += 3600) {
            // The range covers the 8,784 hours of the leap year 2024 in UTC, with the end left
            // out.
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            ASSERT_TRUE(localtime_r(&tt, &tm));
            ASSERT_EQ(LocalCalendar::offsetSeconds(t), tm.tm_gmtoff) << t;
        }
    }
    useZone("America/Los_Angeles");
}
