#pragma once
// Calendar figures in the process's own time zone (TZ, else /etc/localtime): the minimum-hold
// and entry-spacing rules count calendar months and Monday-based weeks there. A table built
// once holds each UTC day's offset and its change (if any), so a look-up on the replay hot
// path is a division and an array read instead of a zone conversion. Times outside
// 1950–2100 ask the C library directly.
#include <cstdint>
#include <optional>

namespace quillex::platform {

struct LocalCalendar {
    // UTC offset in seconds at that instant.
    static int offsetSeconds(std::int64_t unixSeconds);
    // Local days since 1970-01-01.
    static std::int64_t dayNumber(std::int64_t unixSeconds);
    // Equal for two instants exactly when they fall in the same Monday-to-Sunday local week.
    static std::int64_t mondayWeekIndex(std::int64_t unixSeconds);
    // The instant `months` calendar months later (earlier when negative) at the same local wall
    // time; the day is clamped to the end of a shorter month (31 January + 1 month → 28 or 29
    // February). A wall time skipped by a clock change moves forward by the change; a
    // repeated one takes its first occurrence. Absent when the date is out of range.
    static std::optional<std::int64_t> addingMonths(std::int64_t unixSeconds, int months);
    // The instant of a local wall time given as seconds since 1970-01-01 00:00 local.
    static std::int64_t fromLocalSeconds(std::int64_t localSeconds);

    // Tests: re-read the zone after changing TZ.
    static void resetForTesting();
};

}  // namespace quillex::platform
