#pragma once
// One time zone's UTC offsets for 1950–2100 as a table of UTC days, each with its offset at
// 00:00 UTC and its change (if any), so a look-up on a hot path is a division and an array
// read instead of a zone conversion. Built once from a slow offset function; the zones used
// here change their offset at most once a day.
#include <cstdint>
#include <vector>

namespace quillex::platform {

struct DayOffsets {
    static constexpr std::int32_t secondsPerDay = 86400;

    std::int32_t offsetAtStart;  // offset at 00:00 UTC of the day
    std::int32_t transitionAt;   // seconds into the UTC day of a change, or secondsPerDay
    std::int32_t offsetAfter;    // offset after that change

    int at(std::int64_t secondsIntoDay) const {
        return secondsIntoDay >= transitionAt ? offsetAfter : offsetAtStart;
    }
    bool steady() const { return transitionAt == secondsPerDay; }
};

class DayOffsetTable {
public:
    // Asks offsetAt (UTC offset in seconds at a Unix time) a few times per day of the range.
    explicit DayOffsetTable(int (*offsetAt)(std::int64_t unixSeconds));

    // The entry of a UTC day (days since 1970-01-01); null outside the table's years.
    const DayOffsets* day(std::int64_t utcDay) const {
        const std::int64_t index = utcDay - firstDay_;
        if (index < 0 || index >= static_cast<std::int64_t>(days_.size())) return nullptr;
        return &days_[static_cast<std::size_t>(index)];
    }

private:
    std::int64_t firstDay_;
    std::vector<DayOffsets> days_;
};

}  // namespace quillex::platform
