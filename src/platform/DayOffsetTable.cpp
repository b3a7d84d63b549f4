/*
 * Builds the table by sampling the offset function at the first and last second of each UTC day
 * from 1950 through 2099, searching inside a day only when the two differ.
 */
#include "platform/DayOffsetTable.h"

#include "platform/CivilCalendar.h"

namespace quillex::platform {

DayOffsetTable::DayOffsetTable(int (*offsetAt)(std::int64_t)) {
    constexpr std::int64_t kSecondsPerDay = DayOffsets::secondsPerDay;
    firstDay_ = daysFromCivil(1950, 1, 1);
    const std::int64_t lastDay = daysFromCivil(2100, 1, 1);
    days_.reserve(static_cast<std::size_t>(lastDay - firstDay_));
    for (std::int64_t d = firstDay_; d < lastDay; ++d) {
        const std::int64_t t0 = d * kSecondsPerDay;
        const int atStart = offsetAt(t0);
        const int atEnd = offsetAt(t0 + kSecondsPerDay - 1);
        DayOffsets e{atStart, DayOffsets::secondsPerDay, atStart};
        if (atEnd != atStart) {
            // At most one change a day: find it by bisection.
            std::int64_t lo = 0, hi = kSecondsPerDay - 1;  // offset(lo) = start, offset(hi) = end
            // Takes at most 17 halvings and stops with hi on the first second of the new offset: a
            // change at 3600 ends with lo = 3599, hi = 3600.
            while (hi - lo > 1) {
                const std::int64_t mid = (lo + hi) / 2;
                (offsetAt(t0 + mid) == atStart ? lo : hi) = mid;
            }
            e.transitionAt = static_cast<std::int32_t>(hi);
            e.offsetAfter = atEnd;
        }
        days_.push_back(e);
    }
}

}  // namespace quillex::platform
