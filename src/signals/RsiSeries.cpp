#include "signals/RsiSeries.h"

#include <cstddef>

namespace quillex::signals {
namespace {

// Walks the closes once; `emit` receives every value in order. Shared by the full series and
// the last-value form so both perform the very same floating-point operations.
template <class Emit>
void walkRsi(int period, std::span<const double> closes, Emit&& emit) {
    const std::size_t count = closes.size();
    if (period < 1 || static_cast<std::size_t>(period) >= count) return;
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
    const double keep = static_cast<double>(period - 1);
    double avgGain = sumGain / periodD;
    double avgLoss = sumLoss / periodD;

    for (std::size_t i = n; i + 1 < count; ++i) {
        const double d = c[i + 1] - c[i];
        const double gain = d > 0 ? d : 0.0;
        const double loss = d > 0 ? 0.0 : -d;
        avgGain = (avgGain * keep + gain) / periodD;
        avgLoss = (avgLoss * keep + loss) / periodD;
        emit(avgLoss == 0 ? kRsiWithoutLosses : 100.0 - 100.0 / (1.0 + avgGain / avgLoss));
    }
}

}  // namespace

void rsiSeriesInto(int period, std::span<const double> closes, std::vector<double>& out) {
    out.clear();
    if (period < 1 || static_cast<std::size_t>(period) >= closes.size()) return;
    out.resize(closes.size() - 1 - static_cast<std::size_t>(period));
    double* dst = out.data();
    walkRsi(period, closes, [&dst](double v) { *dst++ = v; });
}

std::vector<double> rsiSeries(int period, std::span<const double> closes) {
    std::vector<double> out;
    rsiSeriesInto(period, closes, out);
    return out;
}

std::optional<double> lastRsiValue(int period, std::span<const double> closes) {
    std::optional<double> last;
    walkRsi(period, closes, [&last](double v) { last = v; });
    return last;
}

}  // namespace quillex::signals
