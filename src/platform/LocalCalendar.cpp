#include "platform/LocalCalendar.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CivilCalendar.h"
#include "platform/DayOffsetTable.h"

namespace quillex::platform {
namespace {

// Year 1 to year 9999: the range the calendar arithmetic below handles.
constexpr std::int64_t kEarliest = -62135596800;
constexpr std::int64_t kLatest = 253402300799;

int systemOffset(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<int>(tm.tm_gmtoff);
}

// The table of the zone as it is now: TZ is read again for each table.
std::unique_ptr<DayOffsetTable> makeTable() {
    tzset();
    return std::make_unique<DayOffsetTable>(systemOffset);
}

std::mutex gTableMutex;
std::atomic<const DayOffsetTable*> gTable{nullptr};
// Tables replaced by resetForTesting stay alive: a reader may still hold one.
std::vector<std::unique_ptr<DayOffsetTable>>& ownedTables() {
    static std::vector<std::unique_ptr<DayOffsetTable>> tables;
    return tables;
}

const DayOffsetTable& table() {
    if (const DayOffsetTable* t = gTable.load(std::memory_order_acquire)) return *t;
    std::lock_guard lock(gTableMutex);
    if (const DayOffsetTable* t = gTable.load(std::memory_order_relaxed)) return *t;
    ownedTables().push_back(makeTable());
    gTable.store(ownedTables().back().get(), std::memory_order_release);
    return *ownedTables().back();
}

}  // namespace

int LocalCalendar::offsetSeconds(std::int64_t unixSeconds) {
    const std::int64_t day = floorDiv(unixSeconds, kSecondsPerDay);
    if (const DayOffsets* e = table().day(day)) return e->at(unixSeconds - day * kSecondsPerDay);
    return systemOffset(unixSeconds);
}

std::int64_t LocalCalendar::dayNumber(std::int64_t unixSeconds) {
    return floorDiv(unixSeconds + offsetSeconds(unixSeconds), kSecondsPerDay);
}

std::int64_t LocalCalendar::mondayWeekIndex(std::int64_t unixSeconds) {
    // Day 0 (1970-01-01) was a Thursday, so day −3 was a Monday.
    return floorDiv(dayNumber(unixSeconds) + 3, 7);
}

std::int64_t LocalCalendar::fromLocalSeconds(std::int64_t local) {
    // A UTC offset lies within ±14 hours, so the instant lies in the UTC day numbered like the
    // wall time's day or in one next to it. Three steady days with one offset: done.
    const DayOffsetTable& t = table();
    const std::int64_t day = floorDiv(local, kSecondsPerDay);
    const DayOffsets* e0 = t.day(day - 1);
    const DayOffsets* e1 = t.day(day);
    const DayOffsets* e2 = t.day(day + 1);
    if (e0 && e1 && e2 && e0->steady() && e1->steady() && e2->steady() &&
        e1->offsetAtStart == e0->offsetAtStart && e2->offsetAtStart == e0->offsetAtStart)
        return local - e0->offsetAtStart;
    // Near a change: the offsets a day either side are those before and after it.
    const int before = offsetSeconds(local - kSecondsPerDay);
    const int after = offsetSeconds(local + kSecondsPerDay);
    const std::int64_t a = local - before;
    const std::int64_t b = local - after;
    const bool aOk = a + offsetSeconds(a) == local;
    const bool bOk = b + offsetSeconds(b) == local;
    if (aOk && bOk) return std::min(a, b);
    if (aOk) return a;
    if (bOk) return b;
    return a;  // skipped wall time: the old offset lands after the change, moved forward by it
}

std::optional<std::int64_t> LocalCalendar::addingMonths(std::int64_t unixSeconds, int months) {
    if (unixSeconds < kEarliest || unixSeconds > kLatest) return std::nullopt;
    const auto [day, timeOfDay] = splitDays(unixSeconds + offsetSeconds(unixSeconds));
    const CivilDate shifted = platform::addingMonths(civilFromDays(day), months);
    if (shifted.year < 1 || shifted.year > 9999) return std::nullopt;
    return fromLocalSeconds(daysFromCivil(shifted) * kSecondsPerDay + timeOfDay);
}

void LocalCalendar::resetForTesting() {
    std::lock_guard lock(gTableMutex);
    ownedTables().push_back(makeTable());
    gTable.store(ownedTables().back().get(), std::memory_order_release);
}

}  // namespace quillex::platform
