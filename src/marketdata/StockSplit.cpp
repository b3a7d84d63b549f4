#include "marketdata/StockSplit.h"

#include <cmath>
#include <cstring>

#include "platform/NewYorkTime.h"
#include "platform/NumberText.h"

namespace quillex::marketdata {
namespace {

void appendTwoDigits(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

std::string dayTextOfCivil(const platform::CivilDate& d) {
    std::string out;
    out.reserve(10);
    const int y = d.year;
    if (y >= 0 && y <= 9999) {
        out += static_cast<char>('0' + y / 1000);
        out += static_cast<char>('0' + y / 100 % 10);
        out += static_cast<char>('0' + y / 10 % 10);
        out += static_cast<char>('0' + y % 10);
    } else {
        out += platform::integerText(y);
    }
    out += '-';
    appendTwoDigits(out, d.month);
    out += '-';
    appendTwoDigits(out, d.day);
    return out;
}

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
    return dayTextOfCivil(platform::NewYorkTime::date(unixSeconds));
}

std::string splitDayTextOfDay(std::int64_t dayNumber) {
    return dayTextOfCivil(platform::civilFromDays(dayNumber));
}

std::optional<std::int64_t> splitDayNumber(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    const int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const unsigned month = static_cast<unsigned>((t[5] - '0') * 10 + (t[6] - '0'));
    const unsigned day = static_cast<unsigned>((t[8] - '0') * 10 + (t[9] - '0'));
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > last) return std::nullopt;
    return platform::daysFromCivil(year, month, day);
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
    std::int64_t lo = first, hi = last + 1;  // text(lo) < exDate; hi is past the end or text(hi) >= exDate
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (splitDayTextOfDay(mid) < exDate ? lo : hi) = mid;
    }
    return hi;
}

}  // namespace quillex::marketdata
