#include "marketdata/SyntheticCandleHistory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillex::marketdata {

using platform::CivilDate;
using platform::civilFromDays;
using platform::daysFromCivil;

namespace {

constexpr int sessionMinutes = 390;
constexpr double tradingDaysPerYear = 252.0;

// 0 = Monday … 6 = Sunday.
int weekdayIndex(std::int64_t dayNumber) {
    std::int64_t w = (dayNumber + 3) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// The n-th (1-based) given weekday of a month; n = -1 for the last one.
std::int64_t nthWeekday(int year, unsigned month, int weekday, int n) {
    if (n > 0) {
        std::int64_t first = daysFromCivil(year, month, 1);
        int offset = (weekday - weekdayIndex(first) + 7) % 7;
        return first + offset + 7 * (n - 1);
    }
    unsigned nextMonth = month == 12 ? 1 : month + 1;
    int nextYear = month == 12 ? year + 1 : year;
    std::int64_t last = daysFromCivil(nextYear, nextMonth, 1) - 1;
    int back = (weekdayIndex(last) - weekday + 7) % 7;
    return last - back;
}

std::int64_t easterSunday(int year) {
    // Anonymous Gregorian computus.
    int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    int month = (h + l - 7 * m + 114) / 31;
    int day = ((h + l - 7 * m + 114) % 31) + 1;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// A fixed-date holiday moved off the weekend: Saturday to Friday, Sunday to Monday.
std::int64_t observed(std::int64_t day) {
    int w = weekdayIndex(day);
    if (w == 5) return day - 1;
    if (w == 6) return day + 1;
    return day;
}

// xoshiro256** seeded through splitmix64: fast, and the same sequence on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) {
        for (auto& s : state_) s = splitmix(seed);
    }
    std::uint64_t next() {
        std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double normal() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        double u = 0;
        while (u <= 0) u = uniform();
        double v = uniform();
        double radius = std::sqrt(-2.0 * std::log(u));
        double angle = 6.283185307179586 * v;
        spare_ = radius * std::sin(angle);
        hasSpare_ = true;
        return radius * std::cos(angle);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::array<std::uint64_t, 4> state_{};
    double spare_ = 0;
    bool hasSpare_ = false;
};

std::uint64_t symbolHash(const std::string& symbol) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : symbol) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

double roundCents(double price) { return std::max(0.01, std::round(price * 100.0) / 100.0); }

// Intraday shapes, each with mean 1 over the session: volume is U-shaped with a heavier open,
// volatility likewise but flatter.
struct IntradayProfile {
    std::array<double, sessionMinutes> volume{};
    std::array<double, sessionMinutes> volatility{};
    IntradayProfile() {
        double volumeSum = 0, varianceSum = 0;
        for (int m = 0; m < sessionMinutes; ++m) {
            double fromOpen = m, toClose = sessionMinutes - 1 - m;
            volume[m] = 1.0 + 2.5 * std::exp(-fromOpen / 20.0) + 1.8 * std::exp(-toClose / 12.0);
            volatility[m] = 1.0 + 1.6 * std::exp(-fromOpen / 25.0) + 0.6 * std::exp(-toClose / 20.0);
            volumeSum += volume[m];
            varianceSum += volatility[m] * volatility[m];
        }
        double volumeNorm = sessionMinutes / volumeSum;
        double volatilityNorm = std::sqrt(sessionMinutes / varianceSum);
        for (int m = 0; m < sessionMinutes; ++m) {
            volume[m] *= volumeNorm;
            volatility[m] *= volatilityNorm;
        }
    }
};

}  // namespace

bool isUsMarketHoliday(const CivilDate& date) {
    const int y = date.year;
    const std::int64_t day = daysFromCivil(y, date.month, date.day);
    // New Year's Day: a Sunday moves to Monday; a Saturday is not made up on the Friday before.
    std::int64_t newYear = daysFromCivil(y, 1, 1);
    if (weekdayIndex(newYear) != 5 && observed(newYear) == day) return true;
    if (day == nthWeekday(y, 1, 0, 3)) return true;   // Martin Luther King Jr. Day
    if (day == nthWeekday(y, 2, 0, 3)) return true;   // Washington's Birthday
    if (day == easterSunday(y) - 2) return true;      // Good Friday
    if (day == nthWeekday(y, 5, 0, -1)) return true;  // Memorial Day
    if (y >= 2022 && day == observed(daysFromCivil(y, 6, 19))) return true;  // Juneteenth
    if (day == observed(daysFromCivil(y, 7, 4))) return true;                // Independence Day
    if (day == nthWeekday(y, 9, 0, 1)) return true;   // Labor Day
    if (day == nthWeekday(y, 11, 3, 4)) return true;  // Thanksgiving
    if (day == observed(daysFromCivil(y, 12, 25))) return true;              // Christmas
    return false;
}

bool isUsTradingDay(const CivilDate& date) {
    int w = weekdayIndex(daysFromCivil(date.year, date.month, date.day));
    return w < 5 && !isUsMarketHoliday(date);
}

std::vector<Candlestick> generateSyntheticMinuteBars(const SyntheticHistorySpec& spec, const CivilDate& first,
                                                     const CivilDate& last) {
    static const IntradayProfile profile;
    Random random(spec.seed ^ symbolHash(spec.symbol));

    const std::int64_t firstDay = daysFromCivil(first.year, first.month, first.day);
    const std::int64_t lastDay = daysFromCivil(last.year, last.month, last.day);
    std::vector<Candlestick> bars;
    if (lastDay < firstDay) return bars;
    bars.reserve(static_cast<std::size_t>((lastDay - firstDay + 1) * 5 / 7 + 1) * sessionMinutes);

    // Daily variance follows GARCH(1,1) around the long-run level, which makes calm and
    // stormy stretches; its persistence is α + β = 0.97.
    const double longRunDailyVariance = spec.annualVolatility * spec.annualVolatility / tradingDaysPerYear;
    const double alpha = 0.07, beta = 0.90;
    const double omega = (1.0 - alpha - beta) * longRunDailyVariance;
    const double drift = spec.annualDrift / (tradingDaysPerYear * sessionMinutes);
    double dailyVariance = longRunDailyVariance;
    double close = roundCents(spec.startPrice);
    bool firstSession = true;

    for (std::int64_t d = firstDay; d <= lastDay; ++d) {
        CivilDate date = civilFromDays(d);
        if (!isUsTradingDay(date)) continue;
        const double dailyVolatility = std::sqrt(dailyVariance);
        const double minuteVolatility = dailyVolatility / std::sqrt(static_cast<double>(sessionMinutes));
        // Busy days trade more: volume follows the volatility regime and a daily mood.
        const double dayVolume = spec.averageDailyVolume *
                                 std::exp(0.25 * random.normal() - 0.03125) *
                                 std::sqrt(dailyVariance / longRunDailyVariance);

        // Overnight gap: a share of the daily variance, and now and then a news-sized jump.
        double gap = firstSession ? 0.0 : 0.35 * dailyVolatility * random.normal();
        if (!firstSession && random.uniform() < 1.0 / 63.0) gap += 0.035 * random.normal();
        firstSession = false;

        const double sessionStartClose = close;
        const double sessionOpen = static_cast<double>(platform::NewYorkTime::fromLocal(
            date.year, date.month, date.day, 9, 30));
        double open = roundCents(close * std::exp(gap));
        for (int m = 0; m < sessionMinutes; ++m) {
            const double sigma = minuteVolatility * profile.volatility[m];
            double shock = random.normal();
            if (random.uniform() < 0.002) shock *= 4.0;  // fat tails
            const double next = roundCents(open * std::exp(drift + sigma * shock));
            const double wickUp = std::fabs(random.normal()) * 0.6 * sigma;
            const double wickDown = std::fabs(random.normal()) * 0.6 * sigma;
            const double high = std::max({roundCents(std::max(open, next) * std::exp(wickUp)), open, next});
            const double low = std::min({roundCents(std::min(open, next) * std::exp(-wickDown)), open, next});
            const double moveFactor = 0.6 + 0.4 * std::fabs(shock);
            const double volume = std::max(
                100.0, std::round(dayVolume / sessionMinutes * profile.volume[m] * moveFactor *
                                  std::exp(0.3 * random.normal() - 0.045)));
            bars.push_back(Candlestick{{}, open, high, low, next, sessionOpen + 60.0 * m, volume});
            open = next;
        }
        close = open;
        const double dayReturn = std::log(close / sessionStartClose);
        dailyVariance = omega + alpha * dayReturn * dayReturn + beta * dailyVariance;
        // Keep the regime within sane bounds so a long run never explodes or freezes.
        dailyVariance = std::clamp(dailyVariance, 0.15 * longRunDailyVariance, 12.0 * longRunDailyVariance);
    }
    return bars;
}

std::vector<Candlestick> aggregateSessionBars(const std::vector<Candlestick>& minuteBars, int minutes) {
    std::vector<Candlestick> out;
    if (minutes <= 0 || sessionMinutes % minutes != 0) return out;
    out.reserve(minuteBars.size() / static_cast<std::size_t>(minutes) + 1);
    for (const Candlestick& bar : minuteBars) {
        const auto t = static_cast<std::int64_t>(bar.timestamp);
        const int minuteOfSession = platform::NewYorkTime::minuteOfDay(t) - (9 * 60 + 30);
        const double bucketStart = bar.timestamp - 60.0 * (minuteOfSession % minutes);
        if (out.empty() || out.back().timestamp != bucketStart) {
            out.push_back(Candlestick{{}, bar.open, bar.high, bar.low, bar.close, bucketStart, bar.volume});
            continue;
        }
        Candlestick& c = out.back();
        c.high = std::max(c.high, bar.high);
        c.low = std::min(c.low, bar.low);
        c.close = bar.close;
        c.volume += bar.volume;
    }
    return out;
}

}  // namespace quillex::marketdata
