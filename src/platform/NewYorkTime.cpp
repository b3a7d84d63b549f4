#include "platform/NewYorkTime.h"

#include <date/tz.h>

#include <chrono>

#include "platform/DayOffsetTable.h"

namespace quillex::platform {
namespace {

const date::time_zone* newYorkZone() {
    static const date::time_zone* zone = date::locate_zone("America/New_York");
    return zone;
}

// The OS tz files list explicit changes only up to 2037 and describe later years by a rule
// that the date library does not read. Past the last listed change the current US rule
// applies: summer time from the second Sunday of March, 02:00 local, to the first Sunday of
// November, 02:00 local.
std::int64_t firstSundayOnOrAfter(int year, unsigned month, unsigned day) {
    const std::int64_t d = daysFromCivil(year, month, day);
    const int weekday = weekdayOfDay(d) - kSunday;  // 0 = Sunday
    return d + (7 - weekday) % 7;
}

int ruleOffset(std::int64_t unixSeconds) {
    const int year = civilFromDays(floorDiv(unixSeconds - 18000, kSecondsPerDay)).year;
    const std::int64_t start = firstSundayOnOrAfter(year, 3, 8) * kSecondsPerDay + 7 * 3600;
    const std::int64_t end = firstSundayOnOrAfter(year, 11, 1) * kSecondsPerDay + 6 * 3600;
    return (unixSeconds >= start && unixSeconds < end) ? -14400 : -18000;
}

std::int64_t lastListedChange() {
    static const std::int64_t last = [] {
        auto far = date::sys_days(date::year(2200) / 1 / 1);
        auto info = newYorkZone()->get_info(far);
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(info.begin.time_since_epoch())
                .count());
    }();
    return last;
}

int tzOffset(std::int64_t unixSeconds) {
    if (unixSeconds >= lastListedChange() + 86400 * 90) return ruleOffset(unixSeconds);
    auto info = newYorkZone()->get_info(date::sys_seconds(std::chrono::seconds(unixSeconds)));
    return static_cast<int>(info.offset.count());
}

const DayOffsetTable& table() {
    static const DayOffsetTable t(tzOffset);
    return t;
}

inline std::int64_t localSeconds(std::int64_t unixSeconds) {
    return unixSeconds + NewYorkTime::offsetSeconds(unixSeconds);
}

}  // namespace

int NewYorkTime::offsetSeconds(std::int64_t unixSeconds) {
    const std::int64_t day = floorDiv(unixSeconds, kSecondsPerDay);
    if (const DayOffsets* e = table().day(day)) return e->at(unixSeconds - day * kSecondsPerDay);
    return tzOffset(unixSeconds);
}

int NewYorkTime::secondOfDay(std::int64_t unixSeconds) {
    const std::int64_t local = localSeconds(unixSeconds);
    return static_cast<int>(local - floorDiv(local, kSecondsPerDay) * kSecondsPerDay);
}

int NewYorkTime::minuteOfDay(std::int64_t unixSeconds) {
    return secondOfDay(unixSeconds) / 60;
}

std::int64_t NewYorkTime::dayNumber(std::int64_t unixSeconds) {
    return floorDiv(localSeconds(unixSeconds), kSecondsPerDay);
}

int NewYorkTime::weekday(std::int64_t unixSeconds) {
    return weekdayOfDay(dayNumber(unixSeconds));
}

CivilDate NewYorkTime::date(std::int64_t unixSeconds) {
    return civilFromDays(dayNumber(unixSeconds));
}

std::int32_t NewYorkTime::dayKey(std::int64_t unixSeconds) {
    const CivilDate c = date(unixSeconds);
    return static_cast<std::int32_t>(c.year * 10000 + static_cast<int>(c.month) * 100 +
                                     static_cast<int>(c.day));
}

std::int64_t NewYorkTime::startOfDay(std::int64_t unixSeconds) {
    const std::int64_t day = dayNumber(unixSeconds);
    const auto c = civilFromDays(day);
    return fromLocal(c.year, c.month, c.day, 0, 0, 0);
}

std::int64_t NewYorkTime::fromLocal(int year, unsigned month, unsigned day, int hour, int minute,
                                    int second) {
    const std::int64_t local =
        daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    // Try the offsets in force just before and after; prefer the earliest instant that maps
    // back to this wall time, else (a skipped time) move forward by the change.
    const int before = offsetSeconds(local - 18000 - kSecondsPerDay / 2);
    const int after = offsetSeconds(local - 14400 + kSecondsPerDay / 2);
    const std::int64_t a = local - before;
    const std::int64_t b = local - after;
    const bool aOk = a + offsetSeconds(a) == local;
    const bool bOk = b + offsetSeconds(b) == local;
    if (aOk && bOk) return a < b ? a : b;
    if (aOk) return a;
    if (bOk) return b;
    return local - before;  // in the spring gap: same instant as the wall time plus the jump
}

}  // namespace quillex::platform
