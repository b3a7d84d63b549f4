#pragma once
// The buy-and-hold benchmark beside a strategy's return curve: daily closes of "SPY" from the
// chart service (one request covers twelve years), cached per symbol for a day in
// "BenchmarkCache/<SYMBOL>_daily.json", turned into percent returns since the close on or
// before the strategy's first point and aligned onto the strategy's own times. Every failure
// simply leaves the benchmark out; nothing is logged or shown.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Result.h"
#include "platform/SerialQueue.h"
#include "signals/EquityCurvePoint.h"

namespace quillex::marketdata {
using EquityCurvePoint = ::quillex::signals::EquityCurvePoint;
}

namespace quillex::marketdata {

// One trading day's close, dated at the start of its calendar day in the user's time zone.
struct DailyClose {
    double date = 0;  // Unix seconds
    double close = 0;
    bool operator==(const DailyClose&) const = default;
};

struct BenchmarkIndexSeries {
    std::string symbol;
    std::vector<EquityCurvePoint> points;  // percent return since the base close
    double finalReturnPercent = 0;
    double lowPointReturnPercent = 0;  // never above 0: the first point is 0
    bool operator==(const BenchmarkIndexSeries&) const = default;
};

struct BenchmarkComparison {
    std::string symbol;
    double benchmarkReturnPercent = 0;
    double strategyReturnPercent = 0;
    double benchmarkLowPointReturnPercent = 0;
    double strategyLowPointReturnPercent = 0;
    bool operator==(const BenchmarkComparison&) const = default;
};

// Why daily closes could not be fetched, in the URL-loading error terms.
enum class BenchmarkFetchError { badURL, badServerResponse, cannotDecodeContentData, transport };

struct BenchmarkFetchFailure {
    BenchmarkFetchError kind = BenchmarkFetchError::transport;
    std::string transportDescription;  // transport: the HTTP client's description
};
// The closes (possibly none), or why they could not be fetched.
using DailyClosesResult = platform::Result<std::vector<DailyClose>, BenchmarkFetchFailure>;

struct CachedCloses {
    double savedAt = 0;  // Unix seconds
    std::vector<DailyClose> closes;
};

class BenchmarkIndexCurve {
public:
    BenchmarkIndexCurve() = delete;

    static constexpr double kFreshSeconds = 86400;
    static constexpr double kRequestTimeoutSeconds = 60;
    // Decoded bytes of one chart answer; decades of daily closes take well under 1 MB.
    static constexpr std::size_t kMaxResponseBytes = 16 * platform::HttpRequest::kMebibyte;
    static constexpr const char* kDefaultChartServiceBaseUrl = "https://query1.finance.yahoo.com";

    // What the benchmark talks to. Plain http is refused unless allowLoopbackHttp (tests),
    // and then only to the loopback interface.
    struct Configuration {
        std::string chartServiceBaseUrl = kDefaultChartServiceBaseUrl;  // no trailing slash
        std::shared_ptr<platform::HttpClient> http;  // empty: a libcurl client made on first use
        platform::Clock* clock = nullptr;            // empty: Clock::shared()
        bool allowLoopbackHttp = false;
    };
    static void configure(Configuration configuration);
    static Configuration configuration();

    static const std::vector<std::string>& benchmarkSymbols();  // {"SPY"}
    // The serial queue "BenchmarkIndexCurve" through which every cache file access goes.
    static platform::SerialQueue& queue();
    // Waits until queued cache writes have run (tests, shutdown).
    static void waitForCacheWrites();

    struct LoadResult {
        std::vector<BenchmarkIndexSeries> series;
        std::vector<BenchmarkComparison> comparisons;
    };
    // Blocks the calling (background) thread until every benchmark symbol is served or has
    // failed; a cache write may still be pending when it returns. Never fails.
    static LoadResult load(double start, double end, double strategyFinalReturnPercent,
                           double strategyLowPointReturnPercent);

    // One benchmark value per strategy time (both lists ascending): the last benchmark value
    // at or before it, 0 before the first. Linear.
    static std::vector<EquityCurvePoint> alignedPoints(
        const std::vector<EquityCurvePoint>& benchmark, const std::vector<double>& strategyTimes);

    // ---- Steps of a load, public for tests ----
    struct SymbolResult {
        std::string symbol;
        std::optional<BenchmarkIndexSeries> series;
        std::optional<BenchmarkComparison> comparison;
    };
    static SymbolResult loadSymbol(const std::string& symbol, double start, double end,
                                   double strategyFinalReturnPercent,
                                   double strategyLowPointReturnPercent);
    static DailyClosesResult dailyCloses(const std::string& symbol);
    static std::optional<CachedCloses> readCache(const std::string& symbol);
    static void writeCache(const std::string& symbol, const std::vector<DailyClose>& closes);
    static DailyClosesResult fetchDailyCloses(const std::string& symbol);
    static std::optional<BenchmarkIndexSeries> makeSeries(const std::string& symbol,
                                                          const std::vector<DailyClose>& closes,
                                                          double start, double end);
    static std::optional<DailyClose> closeOnOrBefore(const std::vector<DailyClose>& closes,
                                                     double time);

    // "<app folder>/BenchmarkCache/SPY_daily.json"; nothing when the symbol cannot name a file.
    static std::optional<std::filesystem::path> cacheFile(const std::string& symbol);
    // The closes of a chart-service body; nothing when it does not have the expected shape.
    static std::optional<std::vector<DailyClose>> parseChartResponse(std::string_view body);
    // The start of the calendar day (user's time zone) that holds the time.
    static double startOfLocalDay(double unixSeconds);
};

}  // namespace quillex::marketdata
