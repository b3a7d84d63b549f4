#include "marketdata/StockSplit.h"

#include <cmath>

#include "platform/NewYorkTime.h"
#include "platform/NumberText.h"

namespace quillex::marketdata {
namespace {

// The number for a ratio: the integer text when the value is whole and fits 64 bits.
std::string ratioNumber(double v) {
    const double rounded = std::round(v);
    if (std::isfinite(v) && v == rounded && rounded >= -9.2233720368547758e18 &&
        rounded < 9.2233720368547758e18)
        return platform::integerText(static_cast<std::int64_t>(rounded));
    return platform::fixedText(v, 2);
}

}  // namespace

std::size_t StockSplitHash::operator()(const StockSplit& s) const noexcept {
    std::size_t h = std::hash<std::string>{}(s.symbol);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(s.exDate));
    mix(std::hash<double>{}(s.oldRate));
    mix(std::hash<double>{}(s.newRate));
    return h;
}

std::string splitRatioText(double oldRate, double newRate) {
    if (oldRate > newRate) return "1-for-" + ratioNumber(oldRate / newRate);
    return ratioNumber(newRate / oldRate) + "-for-1";
}

std::string splitDayText(std::int64_t unixSeconds) {
    return platform::isoDateText(platform::NewYorkTime::date(unixSeconds));
}

std::string splitDayTextOfDay(std::int64_t dayNumber) {
    return platform::isoDateText(platform::civilFromDays(dayNumber));
}

std::optional<std::int64_t> splitDayNumber(std::string_view exDate) {
    return platform::dayNumberOfIsoDate(exDate);
}

std::optional<std::int64_t> splitDayOffset(std::int64_t unixSeconds, std::string_view exDate) {
    const auto exDay = splitDayNumber(exDate);
    if (!exDay) return std::nullopt;
    return platform::NewYorkTime::dayNumber(unixSeconds) - *exDay;
}

std::int64_t splitThresholdDay(std::string_view exDate) {
    if (const auto day = splitDayNumber(exDate)) return *day;
    // Day texts sort in day order for four-digit years, so the days whose text sorts before
    // exDate form a prefix: find its end by bisection.
    const std::int64_t first = platform::daysFromCivil(0, 1, 1);
    const std::int64_t last = platform::daysFromCivil(9999, 12, 31);
    if (splitDayTextOfDay(first) >= exDate) return first;
    std::int64_t lo = first,
                 hi = last + 1;  // text(lo) < exDate; hi is past the end or text(hi) >= exDate
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (splitDayTextOfDay(mid) < exDate ? lo : hi) = mid;
    }
    return hi;
}

}  // namespace quillex::marketdata
