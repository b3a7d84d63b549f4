#include "marketdata/SyntheticCandleHistory.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"

namespace quillex::marketdata {

using platform::CivilDate;
using platform::civilFromDays;
using platform::daysFromCivil;

namespace {

constexpr int kSessionMinutes = platform::kRegularSessionMinutes;
constexpr double kTradingDaysPerYear = 252.0;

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

double roundCents(double price) {
    return std::max(0.01, std::round(price * 100.0) / 100.0);
}

// Intraday shapes, each with mean 1 over the session: volume is U-shaped with a heavier open,
// volatility likewise but flatter.
struct IntradayProfile {
    std::array<double, kSessionMinutes> volume{};
    std::array<double, kSessionMinutes> volatility{};
    IntradayProfile() {
        double volumeSum = 0, varianceSum = 0;
        for (int m = 0; m < kSessionMinutes; ++m) {
            double fromOpen = m, toClose = kSessionMinutes - 1 - m;
            volume[m] = 1.0 + 2.5 * std::exp(-fromOpen / 20.0) + 1.8 * std::exp(-toClose / 12.0);
            volatility[m] =
                1.0 + 1.6 * std::exp(-fromOpen / 25.0) + 0.6 * std::exp(-toClose / 20.0);
            volumeSum += volume[m];
            varianceSum += volatility[m] * volatility[m];
        }
        double volumeNorm = kSessionMinutes / volumeSum;
        double volatilityNorm = std::sqrt(kSessionMinutes / varianceSum);
        for (int m = 0; m < kSessionMinutes; ++m) {
            volume[m] *= volumeNorm;
            volatility[m] *= volatilityNorm;
        }
    }
};

}  // namespace

std::vector<Candlestick> generateSyntheticMinuteBars(const SyntheticHistorySpec& spec,
                                                     const CivilDate& first,
                                                     const CivilDate& last) {
    static const IntradayProfile profile;
    Random random(spec.seed ^ symbolHash(spec.symbol));

    const std::int64_t firstDay = daysFromCivil(first.year, first.month, first.day);
    const std::int64_t lastDay = daysFromCivil(last.year, last.month, last.day);
    std::vector<Candlestick> bars;
    if (lastDay < firstDay) return bars;
    bars.reserve(static_cast<std::size_t>((lastDay - firstDay + 1) * 5 / 7 + 1) * kSessionMinutes);

    // Daily variance follows GARCH(1,1) around the long-run level, which makes calm and
    // stormy stretches; its persistence is α + β = 0.97.
    const double longRunDailyVariance =
        spec.annualVolatility * spec.annualVolatility / kTradingDaysPerYear;
    const double alpha = 0.07, beta = 0.90;
    const double omega = (1.0 - alpha - beta) * longRunDailyVariance;
    const double drift = spec.annualDrift / (kTradingDaysPerYear * kSessionMinutes);
    double dailyVariance = longRunDailyVariance;
    double close = roundCents(spec.startPrice);
    bool firstSession = true;

    for (std::int64_t d = firstDay; d <= lastDay; ++d) {
        CivilDate date = civilFromDays(d);
        if (!platform::isUsTradingDay(date)) continue;
        const double dailyVolatility = std::sqrt(dailyVariance);
        const double minuteVolatility =
            dailyVolatility / std::sqrt(static_cast<double>(kSessionMinutes));
        // Busy days trade more: volume follows the volatility regime and a daily mood.
        const double dayVolume = spec.averageDailyVolume *
                                 std::exp(0.25 * random.normal() - 0.03125) *
                                 std::sqrt(dailyVariance / longRunDailyVariance);

        // Overnight gap: a share of the daily variance, and now and then a news-sized jump.
        double gap = firstSession ? 0.0 : 0.35 * dailyVolatility * random.normal();
        if (!firstSession && random.uniform() < 1.0 / 63.0) gap += 0.035 * random.normal();
        firstSession = false;

        const double sessionStartClose = close;
        const double sessionOpen = static_cast<double>(platform::regularSessionOpen(date));
        double open = roundCents(close * std::exp(gap));
        for (int m = 0; m < kSessionMinutes; ++m) {
            const double sigma = minuteVolatility * profile.volatility[m];
            double shock = random.normal();
            if (random.uniform() < 0.002) shock *= 4.0;  // fat tails
            const double next = roundCents(open * std::exp(drift + sigma * shock));
            const double wickUp = std::fabs(random.normal()) * 0.6 * sigma;
            const double wickDown = std::fabs(random.normal()) * 0.6 * sigma;
            const double high =
                std::max({roundCents(std::max(open, next) * std::exp(wickUp)), open, next});
            const double low =
                std::min({roundCents(std::min(open, next) * std::exp(-wickDown)), open, next});
            const double moveFactor = 0.6 + 0.4 * std::fabs(shock);
            const double volume =
                std::max(100.0, std::round(dayVolume / kSessionMinutes * profile.volume[m] *
                                           moveFactor * std::exp(0.3 * random.normal() - 0.045)));
            bars.push_back(Candlestick{{}, open, high, low, next, sessionOpen + 60.0 * m, volume});
            open = next;
        }
        close = open;
        const double dayReturn = std::log(close / sessionStartClose);
        dailyVariance = omega + alpha * dayReturn * dayReturn + beta * dailyVariance;
        // Keep the regime within sane bounds so a long run never explodes or freezes.
        dailyVariance =
            std::clamp(dailyVariance, 0.15 * longRunDailyVariance, 12.0 * longRunDailyVariance);
    }
    return bars;
}

std::vector<Candlestick> aggregateSessionBars(const std::vector<Candlestick>& minuteBars,
                                              int minutes) {
    std::vector<Candlestick> out;
    if (minutes <= 0 || kSessionMinutes % minutes != 0) return out;
    out.reserve(minuteBars.size() / static_cast<std::size_t>(minutes) + 1);
    for (const Candlestick& bar : minuteBars) {
        const auto t = static_cast<std::int64_t>(bar.timestamp);
        const int minuteOfSession =
            platform::NewYorkTime::minuteOfDay(t) - platform::kRegularOpenMinute;
        const double bucketStart = bar.timestamp - 60.0 * (minuteOfSession % minutes);
        if (out.empty() || out.back().timestamp != bucketStart) {
            out.push_back(
                Candlestick{{}, bar.open, bar.high, bar.low, bar.close, bucketStart, bar.volume});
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
