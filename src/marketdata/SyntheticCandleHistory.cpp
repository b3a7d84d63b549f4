/*
 * Both generators walk the calendar day by day, skip days without trading and let appendSession
 * write a session of minute bars at a time. They differ in the rule handed to it as nextClose: a
 * free log walk, or a walk pulled toward a moving trend and reflected near its limits. One Random
 * serves the whole call, so adding, removing or moving a draw changes the bars that follow.
 * VolatilityRegime carries variance from session to session and needs endDay after each one.
 * aggregateSessionBars separately merges finished minute bars into longer ones.
 */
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
    // splitmix advances the local seed through its reference, so the four state words differ. Even
    // seed 0 avoids the all-zero state, from which the generator could never leave zero.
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
    // The top 53 bits fit a double exactly, so the result cannot round up to 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    // Box–Muller turns two uniform draws into two normal ones. The second is kept for the next
    // call, which then takes nothing from next().
    double normal() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        // Zero is drawn again because its logarithm is infinite.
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
    // Bytes are read as unsigned so that non-ASCII symbols hash alike whether plain char is signed
    // or not.
    for (unsigned char c : symbol) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// For example 12.346 becomes 12.35, and 0.003 becomes 0.01. The one-cent floor keeps later
// logarithms finite.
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
            // Before scaling, the first minute weighs about 3.5, midday about 1.0 and the last
            // minute about 2.8.
            volume[m] = 1.0 + 2.5 * std::exp(-fromOpen / 20.0) + 1.8 * std::exp(-toClose / 12.0);
            volatility[m] =
                1.0 + 1.6 * std::exp(-fromOpen / 25.0) + 0.6 * std::exp(-toClose / 20.0);
            volumeSum += volume[m];
            varianceSum += volatility[m] * volatility[m];
        }
        // Volume is scaled by its plain mean, so the minutes share out the day's volume.
        // Volatility is scaled so that its squares average 1, because variances add up over the
        // session and must total the daily variance.
        double volumeNorm = kSessionMinutes / volumeSum;
        double volatilityNorm = std::sqrt(kSessionMinutes / varianceSum);
        for (int m = 0; m < kSessionMinutes; ++m) {
            volume[m] *= volumeNorm;
            volatility[m] *= volatilityNorm;
        }
    }
};

// Daily variance follows GARCH(1,1) around the long-run level, which makes calm and stormy
// stretches; its persistence is α + β = 0.97.
class VolatilityRegime {
public:
    // A volatility of 0.25 gives a daily variance of 0.0625 / 252, or about 1.57 % a day. It must
    // be above zero, since dayVolume divides by the long-run level.
    explicit VolatilityRegime(double annualVolatility)
        : longRun_(annualVolatility * annualVolatility / kTradingDaysPerYear),
          variance_(longRun_) {}
    double dailyVolatility() const { return std::sqrt(variance_); }
    double minuteVolatility() const {
        return dailyVolatility() / std::sqrt(static_cast<double>(kSessionMinutes));
    }
    // Busy days trade more: volume follows the volatility regime and a daily mood.
    double dayVolume(Random& random, double averageDailyVolume) const {
        // 0.03125 is half of 0.25 squared, which gives the random factor a mean of 1. Variance at
        // four times the long-run level doubles the volume.
        return averageDailyVolume * std::exp(0.25 * random.normal() - 0.03125) *
               std::sqrt(variance_ / longRun_);
    }
    void endDay(double dayReturn) {
        // Starting at the long-run level, a day that moves three times its daily volatility gives
        // 0.03 + 0.07 * 9 + 0.90 = 1.56 times that level.
        variance_ = omega() + kAlpha * dayReturn * dayReturn + kBeta * variance_;
        // Keep the regime within sane bounds so a long run never explodes or freezes.
        variance_ = std::clamp(variance_, 0.15 * longRun_, 12.0 * longRun_);
    }

private:
    static constexpr double kAlpha = 0.07, kBeta = 0.90;
    double omega() const { return (1.0 - kAlpha - kBeta) * longRun_; }
    double longRun_;
    double variance_;
};

// Overnight gap in log terms: a share of the daily variance, and now and then a news-sized
// jump of about `jumpSize`.
double overnightGap(Random& random, double dailyVolatility, double jumpSize) {
    double gap = 0.35 * dailyVolatility * random.normal();
    // Over 252 sessions this comes to about four jumps a year. The uniform draw is made every
    // time, the extra normal one only for a jump.
    if (random.uniform() < 1.0 / 63.0) gap += jumpSize * random.normal();
    return gap;
}

// One regular session of minute bars from `open`; nextClose(open, sigma, shock) gives each
// minute's close. Returns the session's close.
template <typename NextClose>
double appendSession(Random& random, const CivilDate& date, double open, double minuteVolatility,
                     double dayVolume, NextClose nextClose, std::vector<Candlestick>& bars) {
    // Built on the first call and only read afterwards, so all sessions share one profile.
    static const IntradayProfile profile;
    const double sessionOpen = static_cast<double>(platform::regularSessionOpen(date));
    for (int m = 0; m < kSessionMinutes; ++m) {
        const double sigma = minuteVolatility * profile.volatility[m];
        double shock = random.normal();
        // About 0.8 such minutes fall in a session. The enlarged shock also reaches moveFactor
        // below, so the bar's volume grows with it.
        if (random.uniform() < 0.002) shock *= 4.0;  // fat tails
        const double next = nextClose(open, sigma, shock);
        const double wickUp = std::fabs(random.normal()) * 0.6 * sigma;
        const double wickDown = std::fabs(random.normal()) * 0.6 * sigma;
        // The open and close are compared again after rounding, so the high cannot end up below
        // either; the low is guarded the same way.
        const double high =
            std::max({roundCents(std::max(open, next) * std::exp(wickUp)), open, next});
        const double low =
            std::min({roundCents(std::min(open, next) * std::exp(-wickDown)), open, next});
        // A shock of 0 gives 0.6, a shock of 1 gives 1.0 and a shock of 4 gives 2.2.
        const double moveFactor = 0.6 + 0.4 * std::fabs(shock);
        // 0.045 is half of 0.3 squared, so this noise also has mean 1. A bar never reports fewer
        // than 100 shares.
        const double volume =
            std::max(100.0, std::round(dayVolume / kSessionMinutes * profile.volume[m] *
                                       moveFactor * std::exp(0.3 * random.normal() - 0.045)));
        bars.push_back(Candlestick{{}, open, high, low, next, sessionOpen + 60.0 * m, volume});
        // Each bar opens at the previous close, so within a session there are no gaps.
        open = next;
    }
    return open;
}

std::vector<Candlestick> reservedBars(std::int64_t firstDay, std::int64_t lastDay) {
    std::vector<Candlestick> bars;
    // A reversed range must reserve nothing, as its negative count would turn into a huge size.
    // The 5/7 weekday share is only an estimate; the vector can still grow.
    if (lastDay >= firstDay)
        bars.reserve(static_cast<std::size_t>((lastDay - firstDay + 1) * 5 / 7 + 1) *
                     kSessionMinutes);
    return bars;
}

// Folds a log distance from the trend back inside ±bound (a reflecting wall).
double reflected(double deviation, double bound) {
    // With a bound of 0.6, a deviation of 0.7 folds back to 0.5. One of 2.0 would fold to -0.8,
    // past the other wall, and is held at -0.6.
    if (deviation > bound) return std::max(-bound, 2.0 * bound - deviation);
    if (deviation < -bound) return std::min(bound, -2.0 * bound - deviation);
    return deviation;
}

}  // namespace

std::vector<Candlestick> generateSyntheticMinuteBars(const SyntheticHistorySpec& spec,
                                                     const CivilDate& first,
                                                     const CivilDate& last) {
    // Mixing in the symbol gives different symbols their own series under the same seed.
    Random random(spec.seed ^ symbolHash(spec.symbol));
    const std::int64_t firstDay = daysFromCivil(first.year, first.month, first.day);
    const std::int64_t lastDay = daysFromCivil(last.year, last.month, last.day);
    std::vector<Candlestick> bars = reservedBars(firstDay, lastDay);
    if (lastDay < firstDay) return bars;

    VolatilityRegime regime(spec.annualVolatility);
    // A yearly drift of 0.08 is spread over 252 * 390 minutes, about 8.1e-7 each; the overnight
    // gap carries none.
    const double drift = spec.annualDrift / (kTradingDaysPerYear * kSessionMinutes);
    const auto nextClose = [drift](double open, double sigma, double shock) {
        return roundCents(open * std::exp(drift + sigma * shock));
    };
    double close = roundCents(spec.startPrice);
    bool firstSession = true;

    for (std::int64_t d = firstDay; d <= lastDay; ++d) {
        CivilDate date = civilFromDays(d);
        if (!platform::isUsTradingDay(date)) continue;
        // The day's volume and volatility come from the variance left by earlier sessions, so
        // today's move affects only later days.
        const double dayVolume = regime.dayVolume(random, spec.averageDailyVolume);
        // The first session opens at the start price itself and takes no draws for a gap.
        const double gap =
            firstSession ? 0.0 : overnightGap(random, regime.dailyVolatility(), 0.035);
        firstSession = false;
        // Kept from before the gap, so the return given to endDay runs from close to close and an
        // overnight jump raises the next day's variance.
        const double sessionStartClose = close;
        close = appendSession(random, date, roundCents(close * std::exp(gap)),
                              regime.minuteVolatility(), dayVolume, nextClose, bars);
        regime.endDay(std::log(close / sessionStartClose));
    }
    return bars;
}

std::vector<Candlestick> generateSampleMinuteBars(const SampleHistorySpec& spec,
                                                  const CivilDate& first, const CivilDate& last) {
    Random random(spec.seed ^ symbolHash(spec.symbol));
    const std::int64_t firstDay = daysFromCivil(first.year, first.month, first.day);
    const std::int64_t lastDay = daysFromCivil(last.year, last.month, last.day);
    std::vector<Candlestick> bars = reservedBars(firstDay, lastDay);
    if (lastDay < firstDay) return bars;

    // The trend rises through the reference level at the middle of the span.
    const double midDay = 0.5 * static_cast<double>(firstDay + lastDay);
    // The year is counted in calendar days because d also steps over weekends and holidays. With a
    // drift of 0.05, a day one year past the middle has a trend 0.05 above the reference in log
    // terms.
    const double trendPerDay = spec.annualDrift / 365.25;
    const double referenceLog = std::log(spec.referencePrice);
    double trend = 0;  // the log trend of the current day
    // Pulled back toward the trend with a half-life of about two months of sessions.
    const double pullPerMinute = 1.0 / (45.0 * kSessionMinutes);
    const double bound = spec.maxLogDeviation;
    // trend is captured by reference, so each day's new value is used here and in nextClose. The
    // deviation is worked out afresh from the price and is not stored between steps.
    const auto toward = [&](double price, double step) {
        const double deviation = reflected(std::log(price) - trend + step, bound);
        return roundCents(std::exp(trend + deviation));
    };
    const auto nextClose = [&](double open, double sigma, double shock) {
        // Above the trend the pull is negative, below it positive. Each minute takes back 1/17550
        // of the deviation before the shock is added.
        return toward(open, -pullPerMinute * (std::log(open) - trend) + sigma * shock);
    };

    VolatilityRegime regime(spec.annualVolatility);
    // News jumps scale with how much the ticker moves (3.5 % for a stock of 35 % a year).
    const double jumpSize = 0.035 * spec.annualVolatility / 0.35;
    double close = 0;
    bool firstSession = true;
    for (std::int64_t d = firstDay; d <= lastDay; ++d) {
        CivilDate date = civilFromDays(d);
        if (!platform::isUsTradingDay(date)) continue;
        // This must precede the session's toward and nextClose calls, which measure against it.
        trend = referenceLog + trendPerDay * (static_cast<double>(d) - midDay);
        const double dayVolume = regime.dayVolume(random, spec.averageDailyVolume);
        // The first session opens on the trend; later ones gap from the previous close.
        if (firstSession) close = roundCents(std::exp(trend));
        // The gap passes through the same reflection as a minute's step, so a news jump cannot
        // carry the open past the wall.
        const double open =
            firstSession ? close
                         : toward(close, overnightGap(random, regime.dailyVolatility(), jumpSize));
        firstSession = false;
        const double sessionStartClose = close;
        close = appendSession(random, date, open, regime.minuteVolatility(), dayVolume, nextClose,
                              bars);
        regime.endDay(std::log(close / sessionStartClose));
    }
    return bars;
}

std::vector<Candlestick> aggregateSessionBars(const std::vector<Candlestick>& minuteBars,
                                              int minutes) {
    std::vector<Candlestick> out;
    // 390 % 60 leaves 30, so hourly bars are refused with an empty result, while 5, 15 and 30
    // divide evenly.
    if (minutes <= 0 || kSessionMinutes % minutes != 0) return out;
    out.reserve(minuteBars.size() / static_cast<std::size_t>(minutes) + 1);
    for (const Candlestick& bar : minuteBars) {
        const auto t = static_cast<std::int64_t>(bar.timestamp);
        const int minuteOfSession =
            platform::NewYorkTime::minuteOfDay(t) - platform::kRegularOpenMinute;
        // With 5-minute buckets, the 09:47 bar is minute 17 of the session; 17 % 5 = 2, so its
        // bucket starts 120 seconds earlier, at 09:45.
        const double bucketStart = bar.timestamp - 60.0 * (minuteOfSession % minutes);
        // Only the last bucket is checked, so the input must be in time order. Start times include
        // the date, so equal clock times on different days stay apart.
        if (out.empty() || out.back().timestamp != bucketStart) {
            out.push_back(
                Candlestick{{}, bar.open, bar.high, bar.low, bar.close, bucketStart, bar.volume});
            continue;
        }
        // The bucket keeps the open and start time of its first bar; later bars widen the range,
        // move the close and add volume.
        Candlestick& c = out.back();
        c.high = std::max(c.high, bar.high);
        c.low = std::min(c.low, bar.low);
        c.close = bar.close;
        c.volume += bar.volume;
    }
    return out;
}

}  // namespace quillex::marketdata
