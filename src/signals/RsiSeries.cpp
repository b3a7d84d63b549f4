#include "signals/RsiSeries.h"

#include <cstddef>

namespace quillex::signals {
namespace {

// Two doubles handled as one: lane 0 is the gain side, lane 1 the loss side. Each lane is
// rounded exactly as scalar arithmetic would be, so results are bit-identical to the plain
// formula; the pairing only halves the divisions the smoothing chain issues.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

// Values are produced in blocks: the smoothing chain (inherently sequential) fills the
// averages of a block, then the RSI of the whole block is computed two at a time, off the
// chain's critical path.
constexpr std::size_t kBlock = 256;

struct RsiWalker {
    const double* closes;
    std::size_t count;
    Pair average;      // {avgGain, avgLoss}
    Pair keep;         // period − 1, both lanes
    Pair divisor;      // period, both lanes
    std::size_t next;  // index of the next difference to smooth in

    static bool seed(int period, std::span<const double> closes, RsiWalker& walker) {
        if (period < 1 || static_cast<std::size_t>(period) >= closes.size()) return false;
        const std::size_t n = static_cast<std::size_t>(period);
        const double* c = closes.data();
        double sumGain = 0;
        double sumLoss = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = c[i + 1] - c[i];
            if (d > 0) {
                sumGain += d;
            } else {
                sumLoss += -d;
            }
        }
        const double periodD = static_cast<double>(period);
        const double keepD = static_cast<double>(period - 1);
        walker = RsiWalker{c,
                           closes.size(),
                           Pair{sumGain / periodD, sumLoss / periodD},
                           Pair{keepD, keepD},
                           Pair{periodD, periodD},
                           n};
        return true;
    }

    std::size_t remaining() const { return count - 1 - next; }

    // Smooths in the next `length` differences, leaving each step's averages in gains/losses.
    void smooth(std::size_t length, double* gains, double* losses) {
        Pair avg = average;
        const double* c = closes + next;
        for (std::size_t j = 0; j < length; ++j) {
            // {d, 0} for a rise, {0, −d} otherwise, selected without a branch: the direction
            // of a close is a coin flip the branch predictor cannot learn.
            const double d = c[j + 1] - c[j];
            const PairMask rise = Pair{d, d} > Pair{0.0, 0.0};
            const Pair change = (rise ^ PairMask{0, -1}) ? Pair{d, -d} : Pair{0.0, 0.0};
            avg = (avg * keep + change) / divisor;
            gains[j] = avg[0];
            losses[j] = avg[1];
        }
        average = avg;
        next += length;
    }
};

double rsiValue(double avgGain, double avgLoss) {
    return avgLoss == 0 ? kRsiWithoutLosses : 100.0 - 100.0 / (1.0 + avgGain / avgLoss);
}

// The RSI of `length` averages, two lanes at a time. A zero loss gives an infinite or NaN
// ratio in its lane, which the select then discards.
void rsiValues(const double* gains, const double* losses, std::size_t length, double* out) {
    std::size_t j = 0;
    const Pair hundred{100.0, 100.0};
    const Pair one{1.0, 1.0};
    const Pair fixed{kRsiWithoutLosses, kRsiWithoutLosses};
    const Pair zero{0.0, 0.0};
    for (; j + 2 <= length; j += 2) {
        const Pair g{gains[j], gains[j + 1]};
        const Pair l{losses[j], losses[j + 1]};
        const Pair value = hundred - hundred / (one + g / l);
        const Pair chosen = l == zero ? fixed : value;
        out[j] = chosen[0];
        out[j + 1] = chosen[1];
    }
    for (; j < length; ++j) out[j] = rsiValue(gains[j], losses[j]);
}

}  // namespace

void rsiSeriesInto(int period, std::span<const double> closes, std::vector<double>& out) {
    out.clear();
    RsiWalker walker;
    if (!RsiWalker::seed(period, closes, walker)) return;
    out.resize(walker.remaining());
    double* dst = out.data();
    double gains[kBlock];
    double losses[kBlock];
    while (const std::size_t left = walker.remaining()) {
        const std::size_t length = left < kBlock ? left : kBlock;
        walker.smooth(length, gains, losses);
        rsiValues(gains, losses, length, dst);
        dst += length;
    }
}

std::vector<double> rsiSeries(int period, std::span<const double> closes) {
    std::vector<double> out;
    rsiSeriesInto(period, closes, out);
    return out;
}

std::optional<double> lastRsiValue(int period, std::span<const double> closes) {
    RsiWalker walker;
    if (!RsiWalker::seed(period, closes, walker) || walker.remaining() == 0) return std::nullopt;
    double gains[kBlock];
    double losses[kBlock];
    double gain = 0;
    double loss = 0;
    while (const std::size_t left = walker.remaining()) {
        const std::size_t length = left < kBlock ? left : kBlock;
        walker.smooth(length, gains, losses);
        gain = gains[length - 1];
        loss = losses[length - 1];
    }
    return rsiValue(gain, loss);
}

}  // namespace quillex::signals
