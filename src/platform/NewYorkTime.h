#pragma once
// New York ("America/New_York") calendar figures for Unix times, cheap enough for the replay
// hot path: a table built once from the tz database holds each UTC day's offset and its
// transition (if any), so a look-up is a division and an array read. Times outside
// 1950–2100 fall back to the tz database.
#include <cstdint>

#include "platform/CivilCalendar.h"

namespace quillex::platform {

struct NewYorkTime {
    // UTC offset in seconds at that instant (−18000 in winter, −14400 in summer).
    static int offsetSeconds(std::int64_t unixSeconds);
    // Minutes since local midnight, 0–1439.
    static int minuteOfDay(std::int64_t unixSeconds);
    // Seconds since local midnight, 0–86399.
    static int secondOfDay(std::int64_t unixSeconds);
    // Weekday in the calendar convention: 1 = Sunday … 7 = Saturday.
    static int weekday(std::int64_t unixSeconds);
    // Local days since 1970-01-01.
    static std::int64_t dayNumber(std::int64_t unixSeconds);
    // Local date as the integer yyyymmdd (20240315).
    static std::int32_t dayKey(std::int64_t unixSeconds);
    static CivilDate date(std::int64_t unixSeconds);
    // The instant of local midnight starting the day that holds unixSeconds.
    static std::int64_t startOfDay(std::int64_t unixSeconds);
    // The instant of a local wall time; a time skipped by a DST change maps forward, a
    // repeated one to its first occurrence.
    static std::int64_t fromLocal(int year, unsigned month, unsigned day, int hour, int minute,
                                  int second = 0);
};

}  // namespace quillex::platform
