#include "marketdata/ShippedSampleTickers.h"

#include <algorithm>
#include <string>

namespace quillex::marketdata {

const std::vector<SampleHistorySpec>& shippedSampleTickers() {
    // Triple-leveraged index funds move about three times their index (the Nasdaq-100 about
    // 22 % a year, the S&P 500 and the Dow about 17 %; the walk's gaps, jumps and fat tails add
    // to the figure given here); levels and volumes are of the order these funds trade at. The
    // paths themselves are random.
    static const std::vector<SampleHistorySpec> tickers = {
        {"TQQQ", 45.0, 0.56, 0.05, 6.5e7, 0x7a51},
        {"SPXL", 95.0, 0.44, 0.05, 4.5e6, 0x5e3c},
        {"UDOW", 70.0, 0.42, 0.04, 2.5e6, 0x0d07},
        {"UPRO", 65.0, 0.44, 0.05, 4.0e6, 0x0b90},
    };
    return tickers;
}

bool hasShippedSample(std::string_view symbol, std::string_view granularity) {
    const auto& tickers = shippedSampleTickers();
    const bool sampled =
        std::any_of(tickers.begin(), tickers.end(),
                    [&](const SampleHistorySpec& s) { return s.symbol == symbol; });
    return sampled &&
           std::any_of(std::begin(kShippedSampleTimeframes), std::end(kShippedSampleTimeframes),
                       [&](int minutes) { return std::to_string(minutes) + "m" == granularity; });
}

}  // namespace quillex::marketdata
