/*
 * Loads the daily closes of the benchmark symbols and turns them into percent-return curves to set
 * beside a strategy's result. load() takes each symbol through dailyCloses(), which answers from a
 * fresh cache file or fetches from the chart service and queues a write, and then through
 * makeSeries(), which measures the closes against the one at or before the start. Cache reads and
 * writes share one serial queue, and the configuration sits behind a mutex and is handed out by
 * copy. Closes are dated at local midnight, and the lookups rely on their ascending order.
 * alignedPoints() resamples a finished curve at the strategy's times.
 */
#include "marketdata/BenchmarkIndexCurve.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/LocalCalendar.h"
#include "platform/NumberText.h"
#include "platform/OutsideFileRead.h"
#include "platform/OutsideJson.h"
#include "platform/SymbolGuard.h"

namespace quillex::marketdata {
namespace {

using nlohmann::json;

constexpr double kReferenceDateOffset = 978'307'200.0;  // 1970 → 2001-01-01 UTC

// Guards the object in storedConfiguration(), which returns a bare reference: hold this lock for
// as long as that reference is used.
std::mutex gConfigMutex;
BenchmarkIndexCurve::Configuration& storedConfiguration() {
    static BenchmarkIndexCurve::Configuration config;
    return config;
}

double unixNow(const BenchmarkIndexCurve::Configuration& config) {
    platform::Clock& clock = config.clock != nullptr ? *config.clock : platform::Clock::shared();
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

std::shared_ptr<platform::HttpClient> httpClient(const BenchmarkIndexCurve::Configuration& config) {
    if (config.http) return config.http;
    // Made on the first call without a configured client and then shared by later ones;
    // initialization of a function-local static is thread-safe.
    static const std::shared_ptr<platform::HttpClient> client = platform::makeCurlHttpClient();
    return client;
}

bool isAllowedBaseUrl(const BenchmarkIndexCurve::Configuration& config) {
    return platform::isSecureOrLoopbackBaseUrl(config.chartServiceBaseUrl,
                                               config.allowLoopbackHttp);
}

DailyClosesResult failure(BenchmarkFetchError error, std::string description = {}) {
    return BenchmarkFetchFailure{error, std::move(description)};
}

std::optional<std::int64_t> wholeSeconds(double t) {
    // The bound keeps the cast to a 64-bit integer defined, with room left for the calendar
    // arithmetic done on the result.
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(t));
}

// Compares calendar days in the local zone, not a distance of 24 hours. A time that wholeSeconds()
// refuses matches no day, not even its own.
bool sameLocalDay(double a, double b) {
    const auto wa = wholeSeconds(a), wb = wholeSeconds(b);
    return wa && wb &&
           platform::LocalCalendar::dayNumber(*wa) == platform::LocalCalendar::dayNumber(*wb);
}

}  // namespace

void BenchmarkIndexCurve::configure(Configuration configuration) {
    std::lock_guard lock(gConfigMutex);
    storedConfiguration() = std::move(configuration);
}

BenchmarkIndexCurve::Configuration BenchmarkIndexCurve::configuration() {
    std::lock_guard lock(gConfigMutex);
    // Returns a copy made under the lock, so a fetch that has taken its configuration keeps it
    // when configure() runs meanwhile.
    return storedConfiguration();
}

const std::vector<std::string>& BenchmarkIndexCurve::benchmarkSymbols() {
    static const std::vector<std::string> symbols = {"SPY"};
    return symbols;
}

platform::SerialQueue& BenchmarkIndexCurve::queue() {
    // Held by pointer and not deleted, so no static destructor takes the queue away while the
    // process exits.
    static platform::SerialQueue* q =
        new platform::SerialQueue("BenchmarkIndexCurve");  // process lifetime
    return *q;
}

void BenchmarkIndexCurve::waitForCacheWrites() {
    // The queue runs its tasks in order, so this empty one finishes after the writes queued before
    // it.
    queue().sync([] {});
}

double BenchmarkIndexCurve::startOfLocalDay(double unixSeconds) {
    const auto t = wholeSeconds(unixSeconds);
    // A time that cannot be put on the calendar comes back unchanged, so callers must not take the
    // result for a midnight in that case.
    if (!t) return unixSeconds;
    const std::int64_t day = platform::LocalCalendar::dayNumber(*t);
    // Day number times 86400 is midnight in local seconds, which is then converted back to UTC. In
    // a zone at UTC-5, 93600 (02:00 UTC on 2 January 1970) is still day 0 locally and gives 18000,
    // that day's midnight.
    return static_cast<double>(platform::LocalCalendar::fromLocalSeconds(day * 86400));
}

// ---- Load -------------------------------------------------------------------------------

BenchmarkIndexCurve::LoadResult BenchmarkIndexCurve::load(double start, double end,
                                                          double strategyFinal,
                                                          double strategyLow) {
    // The symbols load one after another on this (background) thread, so the results are
    // already in benchmarkSymbols() order.
    LoadResult result;
    for (const auto& symbol : benchmarkSymbols()) {
        SymbolResult r = loadSymbol(symbol, start, end, strategyFinal, strategyLow);
        // A symbol that could not be loaded has neither part and is left out of both lists, so one
        // failure does not stop the others.
        if (r.series) result.series.push_back(std::move(*r.series));
        if (r.comparison) result.comparisons.push_back(std::move(*r.comparison));
    }
    return result;
}

BenchmarkIndexCurve::SymbolResult BenchmarkIndexCurve::loadSymbol(const std::string& symbol,
                                                                  double start, double end,
                                                                  double strategyFinal,
                                                                  double strategyLow) {
    SymbolResult out{symbol, std::nullopt, std::nullopt};
    const DailyClosesResult closes = dailyCloses(symbol);
    if (!closes.ok()) return out;
    auto series = makeSeries(symbol, closes.value(), start, end);
    if (!series) return out;
    // The comparison reads the series and therefore has to be filled before the series is moved
    // into `out`.
    out.comparison = BenchmarkComparison{symbol, series->finalReturnPercent, strategyFinal,
                                         series->lowPointReturnPercent, strategyLow};
    out.series = std::move(series);
    return out;
}

DailyClosesResult BenchmarkIndexCurve::dailyCloses(const std::string& symbol) {
    std::optional<CachedCloses> cached;
    // Reading on the queue puts this after the writes already waiting there, so closes fetched a
    // moment ago are found instead of fetched again.
    queue().sync([&] { cached = readCache(symbol); });
    const Configuration config = configuration();
    // A saved time in the future counts as fresh.
    if (cached && unixNow(config) - cached->savedAt < kFreshSeconds)
        return std::move(cached->closes);
    // A stale copy is never a fallback: a failed fetch leaves the file as it was.
    DailyClosesResult fetched = fetchDailyCloses(symbol);
    if (!fetched.ok()) return fetched;
    // The task gets its own copy of the closes because `fetched` goes back to the caller, who does
    // not wait for the disk.
    queue().async([symbol, closes = fetched.value()] { writeCache(symbol, closes); });
    return fetched;
}

// ---- Cache ------------------------------------------------------------------------------

std::optional<std::filesystem::path> BenchmarkIndexCurve::cacheFile(const std::string& symbol) {
    // Upper-casing first lets "spy" and "SPY" share the file SPY_daily.json, and it is the
    // upper-cased text that is checked before it becomes part of a path.
    const std::string upper = platform::upperCasedSymbol(symbol);
    if (platform::symbolProblem(upper)) return std::nullopt;  // never a path outside the folder
    const auto folder = platform::applicationSubfolder("BenchmarkCache");
    if (!folder) return std::nullopt;
    return *folder / (upper + "_daily.json");
}

// Nothing for a missing, unreadable or malformed file; dailyCloses() treats these alike and
// fetches. Runs on the queue.
std::optional<CachedCloses> BenchmarkIndexCurve::readCache(const std::string& symbol) {
    const auto path = cacheFile(symbol);
    if (!path) return std::nullopt;
    // Daily closes: about 40 bytes a trading day, a century of them in 1 MB.
    constexpr std::uint64_t kMaximumCacheFileBytes = std::uint64_t{16} << 20;
    const auto text = platform::readOutsideFile(*path, kMaximumCacheFileBytes, "The index cache",
                                                "; it is fetched again")
                          .text;
    if (!text) return std::nullopt;
    const json doc = platform::parseOutsideJson(*text);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto savedAt = doc.find("savedAt");
    const auto rows = doc.find("closes");
    if (savedAt == doc.end() || !savedAt->is_number() || rows == doc.end() || !rows->is_array())
        return std::nullopt;
    CachedCloses out;
    // The file counts seconds from 2001 and the rest of the code from 1970: a stored 0 becomes
    // 978307200. writeCache() subtracts the same offset, so the two must change together.
    out.savedAt = savedAt->get<double>() + kReferenceDateOffset;
    out.closes.reserve(rows->size());
    for (const auto& row : *rows) {
        // One bad row rejects the whole file, since dropping just that row would leave a gap in
        // the closes that nobody notices until the copy expires.
        if (!row.is_object()) return std::nullopt;
        const auto day = row.find("day");
        const auto close = row.find("close");
        if (day == row.end() || !day->is_number() || close == row.end() || !close->is_number())
            return std::nullopt;
        out.closes.push_back({day->get<double>() + kReferenceDateOffset, close->get<double>()});
    }
    return out;
}

void BenchmarkIndexCurve::writeCache(const std::string& symbol,
                                     const std::vector<DailyClose>& closes) {
    const auto path = cacheFile(symbol);  // creates the folder; a failure leaves no file
    if (!path) return;
    std::string text = "{\"savedAt\":";
    // Freshness counts from the moment this write runs on the queue, by the configured clock that
    // dailyCloses() also compares against.
    platform::appendShortest(text, unixNow(configuration()) - kReferenceDateOffset);
    text += ",\"closes\":[";
    for (std::size_t i = 0; i < closes.size(); ++i) {
        // JSON has no NaN or infinity: such a list is not written at all.
        if (!std::isfinite(closes[i].date) || !std::isfinite(closes[i].close)) return;
        if (i > 0) text += ',';
        text += "{\"day\":";
        platform::appendShortest(text, closes[i].date - kReferenceDateOffset);
        text += ",\"close\":";
        platform::appendShortest(text, closes[i].close);
        text += '}';
    }
    text += "]}";
    platform::writeFileAtomically(*path, text);  // failures are ignored: the closes are still used
}

// ---- Fetch ------------------------------------------------------------------------------

std::optional<std::vector<DailyClose>> BenchmarkIndexCurve::parseChartResponse(
    std::string_view body) {
    const json doc = platform::parseOutsideJson(body);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto chart = doc.find("chart");
    if (chart == doc.end() || !chart->is_object()) return std::nullopt;
    const auto results = chart->find("result");
    if (results == chart->end() || !results->is_array() || results->empty() ||
        !(*results)[0].is_object())
        return std::nullopt;
    // The index needs the emptiness check above: on a const array nlohmann's operator[] does not
    // check its range.
    const json& result = (*results)[0];
    const auto timestamps = result.find("timestamp");
    const auto indicators = result.find("indicators");
    if (timestamps == result.end() || !timestamps->is_array() || indicators == result.end() ||
        !indicators->is_object())
        return std::nullopt;
    const auto quotes = indicators->find("quote");
    if (quotes == indicators->end() || !quotes->is_array() || quotes->empty() ||
        !(*quotes)[0].is_object())
        return std::nullopt;
    const auto closes = (*quotes)[0].find("close");
    if (closes == (*quotes)[0].end() || !closes->is_array()) return std::nullopt;
    // A time above the signed 64-bit range would wrap to a date before 1970.
    for (const auto& t : *timestamps)
        if (!t.is_number_integer() ||
            (t.is_number_unsigned() &&
             t.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
            return std::nullopt;

    std::vector<DailyClose> out;
    out.reserve(timestamps->size());
    // Times and closes are paired by index, so entries beyond the shorter of the two arrays are
    // ignored.
    for (std::size_t i = 0; i < timestamps->size() && i < closes->size(); ++i) {
        const json& close = (*closes)[i];
        if (!close.is_number()) continue;  // null: no close that day
        const double value = close.get<double>();
        if (!std::isfinite(value)) continue;
        const auto t = static_cast<double>((*timestamps)[i].get<std::int64_t>());
        // The service's time is moved to local midnight, the form that closeOnOrBefore() compares
        // with. With New York as the local zone, a stamp of 09:30 becomes 00:00 of the same day.
        out.push_back({startOfLocalDay(t), value});
    }
    return out;
}

DailyClosesResult BenchmarkIndexCurve::fetchDailyCloses(const std::string& symbol) {
    const Configuration config = configuration();
    // Read once, so that both ends of the requested window come from the same moment.
    const double now = unixNow(config);
    const std::string upper = platform::upperCasedSymbol(symbol);
    // Both checks come before the request is built, so a refused symbol or base URL causes no
    // network traffic.
    if (platform::symbolProblem(upper) || !isAllowedBaseUrl(config))
        return failure(BenchmarkFetchError::badURL);
    const auto nowWhole = wholeSeconds(now);
    if (!nowWhole) return failure(BenchmarkFetchError::badURL);
    // Twelve years back, counted as 144 calendar months. When that date cannot be computed, the
    // window starts at the present second and is empty.
    const std::int64_t windowStart =
        platform::LocalCalendar::addingMonths(*nowWhole, -12 * 12).value_or(*nowWhole);

    platform::HttpRequest request;
    request.url = config.chartServiceBaseUrl + "/v8/finance/chart/" +
                  platform::percentEncode(upper) +
                  "?period1=" + platform::integerText(windowStart) +
                  "&period2=" + platform::integerText(*nowWhole) + "&interval=1d";
    request.headers = {{"User-Agent", "Mozilla/5.0"}};
    request.timeoutSeconds = kRequestTimeoutSeconds;
    request.maxResponseBytes = kMaxResponseBytes;
    // Blocks the calling thread until the answer or the failure is there, which is why load()
    // belongs on a background thread.
    const platform::HttpResult response = httpClient(config)->perform(request);
    if (!response.ok()) {
        if (response.error == platform::HttpTransportError::refusedUrl)
            return failure(BenchmarkFetchError::badURL);
        return failure(BenchmarkFetchError::transport, response.errorDescription);
    }
    // Any other status fails before the body is parsed, so an error page is reported as a bad
    // server response and not as undecodable data.
    if (response.response.status != 200) return failure(BenchmarkFetchError::badServerResponse);
    auto closes = parseChartResponse(response.response.body);
    if (!closes) return failure(BenchmarkFetchError::cannotDecodeContentData);
    return std::move(*closes);
}

// ---- Series -----------------------------------------------------------------------------

std::optional<DailyClose> BenchmarkIndexCurve::closeOnOrBefore(
    const std::vector<DailyClose>& closes, double time) {
    // Closes are dated at midnight, so the time is moved there too. The close of the same day then
    // counts even when the time is early that morning.
    const double day = startOfLocalDay(time);
    std::optional<DailyClose> found;
    for (const auto& c : closes) {
        // Stopping here needs `closes` in ascending order. With closes on Friday and Monday, a
        // Sunday gives Friday's; a time before the first close gives nothing.
        if (c.date > day) break;
        found = c;
    }
    return found;
}

std::optional<BenchmarkIndexSeries> BenchmarkIndexCurve::makeSeries(
    const std::string& symbol, const std::vector<DailyClose>& closes, double start, double end) {
    const auto base = closeOnOrBefore(closes, start);
    if (!base) return std::nullopt;
    const auto last = closeOnOrBefore(closes, end);
    if (!last) return std::nullopt;
    // Written as a negation so that NaN is refused along with zero and negative prices; the base
    // is the divisor of every return below.
    if (!(base->close > 0)) return std::nullopt;

    BenchmarkIndexSeries series;
    series.symbol = symbol;
    // The curve opens at the exact start time with 0, so it begins where the strategy does and not
    // at that day's midnight.
    series.points.push_back(EquityCurvePoint::make(start, 0.0));
    for (const auto& c : closes) {
        // Closes outside the base-to-last range are dropped, as is the one of the start's own day,
        // which the opening point already stands for.
        if (c.date < base->date || c.date > last->date || sameLocalDay(c.date, start)) continue;
        // Keep the curve in time order: the base close of a start on a day without trading
        // (a weekend) lies before the first point and would only repeat its value of 0.
        if (c.date < start) continue;
        // Percent change from the base close: with a base of 400, a close of 420 gives 5 and one
        // of 380 gives -5.
        series.points.push_back(EquityCurvePoint::make(c.date, (c.close / base->close - 1) * 100));
    }
    // The opening point alone makes no curve, as when start and end fall on the same day.
    if (series.points.size() < 2) return std::nullopt;
    series.finalReturnPercent = (last->close / base->close - 1) * 100;
    // Starts at 0, the value at the opening point, so a benchmark that stays above its base has a
    // low of 0 and not its smallest gain.
    series.lowPointReturnPercent = 0;
    for (const auto& p : series.points)
        series.lowPointReturnPercent = std::min(series.lowPointReturnPercent, p.cumulativePnL);
    return series;
}

// Gives the benchmark one point per strategy time, holding the latest value reached without
// interpolating. Benchmark times 10, 20, 30 with values 0, 5, 3 and strategy times 5, 20, 25, 40
// give 0, 5, 5, 3.
std::vector<EquityCurvePoint> BenchmarkIndexCurve::alignedPoints(
    const std::vector<EquityCurvePoint>& benchmark, const std::vector<double>& strategyTimes) {
    std::vector<EquityCurvePoint> out;
    if (benchmark.empty() || strategyTimes.empty()) return out;
    out.reserve(strategyTimes.size());
    // The index moves forward only, so one pass serves both lists; both must be in ascending time
    // order.
    std::size_t i = 0;
    double v = 0;
    for (const double s : strategyTimes) {
        while (i + 1 < benchmark.size() && benchmark[i + 1].timestamp <= s) {
            ++i;
            v = benchmark[i].cumulativePnL;
        }
        // The loop above looks at the points after the current one, so the first point's value is
        // taken here. Strategy times before it get the initial 0.
        if (benchmark[i].timestamp <= s) v = benchmark[i].cumulativePnL;
        out.push_back(EquityCurvePoint::make(s, v));
    }
    return out;
}

}  // namespace quillex::marketdata
