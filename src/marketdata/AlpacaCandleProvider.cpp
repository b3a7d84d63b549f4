#include "marketdata/AlpacaCandleProvider.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/CivilCalendar.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"
#include "signals/Timeframes.h"

namespace quillex::marketdata {

using platform::HttpTransportError;

namespace {

constexpr double kSecondsPerDay = 86'400;
constexpr double kCutoffLagSeconds = 960;         // the service serves bars older than 15 minutes
constexpr double kFreshCacheSeconds = 129'600;    // 36 hours
constexpr double kPageSpacingSeconds = 0.35;
constexpr int kMaxRetriesPerPage = 4;
constexpr double kRequestTimeoutSeconds = 60;
constexpr std::size_t kMinimumSavedCandles = 100;

// ---- Small text and time helpers ------------------------------------------------------------

void printLine(std::string line) {
    // The market-data lines are diagnostics that stay on even during replays.
    line += '\n';
    platform::writeConsoleLine(line);
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(platform::Clock::shared().now().time_since_epoch()).count();
}

void sleepSeconds(double seconds) {
    platform::Clock::shared().sleepFor(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
}

// Dates far outside any market history are clamped so the arithmetic stays defined.
double clampTime(double t) {
    constexpr double limit = 253'402'300'799.0;  // 9999-12-31T23:59:59Z
    if (!std::isfinite(t)) return 0;
    return std::clamp(t, -limit, limit);
}

std::string formatTime(double unixSeconds, bool forRequest) {
    const auto whole = static_cast<std::int64_t>(std::floor(clampTime(unixSeconds)));
    const auto [day, second] = platform::splitDays(whole);
    const platform::CivilDate d = platform::civilFromDays(day);
    const int hour = static_cast<int>(second / 3600);
    const int minute = static_cast<int>(second / 60 % 60);
    const int sec = static_cast<int>(second % 60);
    char buf[48];
    if (forRequest)
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", d.year, d.month, d.day, hour, minute, sec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d +0000", d.year, d.month, d.day, hour, minute,
                      sec);
    return buf;
}

// `months` calendar months before t (the day clamped to the shorter month, the time of day
// kept); nothing when the date cannot be formed.
std::optional<double> subtractMonths(double t, std::int64_t months) {
    if (!std::isfinite(t) || months < -120'000 || months > 120'000) return std::nullopt;
    const auto [day, second] = platform::splitDays(static_cast<std::int64_t>(std::floor(t)));
    const platform::CivilDate d = platform::addingMonths(platform::civilFromDays(day), -months);
    if (d.year < -9999 || d.year > 9999) return std::nullopt;
    const double dayStart = static_cast<double>(platform::daysFromCivil(d)) * kSecondsPerDay;
    const double fraction = t - std::floor(t);
    // Whole numbers below 2^53 add exactly, so the fraction is added last.
    return dayStart + static_cast<double>(second) + fraction;
}

// ---- Failures of one bars download ------------------------------------------------------------

struct BarsFailure {
    std::optional<AlpacaError> alpaca;  // set for the service's own errors
    CandleRequestError error;           // what the caller receives
};

BarsFailure failureOf(const AlpacaError& e) { return {e, e.requestError()}; }
BarsFailure failureOf(CandleRequestError e) { return {std::nullopt, std::move(e)}; }

bool isRetryableStatus(int status) {
    switch (status) {
        case 408: case 425: case 429: case 500: case 502: case 503: case 504: return true;
        default: return false;
    }
}

bool isRetryableAlpacaFailure(const BarsFailure& f) {
    if (f.alpaca) return f.alpaca->kind() == AlpacaError::Case::http && isRetryableStatus(f.alpaca->status());
    return isTransientNetworkError(f.error);
}

using BarsOutcome = std::variant<std::vector<Candlestick>, BarsFailure>;

bool allPricesPositive(const std::vector<Candlestick>& candles) {
    return std::all_of(candles.begin(), candles.end(), [](const Candlestick& c) {
        return c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0;  // NaN fails too
    });
}

std::string trimmedText(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Calls a completion at most once, whatever path a request ends on.
template <typename Result>
class OnceCompletion {
public:
    explicit OnceCompletion(std::function<void(Result)> f) : f_(std::move(f)) {}
    void operator()(Result r) {
        if (done_) return;
        done_ = true;
        if (f_) f_(std::move(r));
    }
    bool done() const { return done_; }

private:
    std::function<void(Result)> f_;
    bool done_ = false;
};

}  // namespace

// ---- Public helpers ---------------------------------------------------------------------------

CandleRequestError urlError(HttpTransportError error, std::string description) {
    int code = url_error::unknown;
    switch (error) {
        case HttpTransportError::timedOut: code = url_error::timedOut; break;
        case HttpTransportError::cannotConnect: code = url_error::cannotConnectToHost; break;
        case HttpTransportError::connectionLost: code = url_error::networkConnectionLost; break;
        case HttpTransportError::cannotFindHost: code = url_error::dnsLookupFailed; break;
        case HttpTransportError::notConnectedToInternet: code = url_error::notConnectedToInternet; break;
        case HttpTransportError::secureConnectionFailed: code = url_error::secureConnectionFailed; break;
        case HttpTransportError::refusedUrl: code = url_error::unsupportedURL; break;
        case HttpTransportError::none:
        case HttpTransportError::other: code = url_error::unknown; break;
    }
    return CandleRequestError{std::string(urlErrorDomain), code, std::move(description)};
}

bool isTransientNetworkError(const CandleRequestError& error) {
    if (error.domain != urlErrorDomain) return false;
    switch (error.code) {
        case url_error::timedOut:
        case url_error::cannotConnectToHost:
        case url_error::networkConnectionLost:
        case url_error::dnsLookupFailed:
        case url_error::notConnectedToInternet: return true;
        default: return false;
    }
}

std::string alpacaTimeframeParameter(std::string_view timeframe) {
    const std::int64_t m = signals::timeframeMinutes(timeframe);
    if (m < 60 || m % 60 != 0) return std::to_string(m) + "Min";
    return std::to_string(m / 60) + "Hour";
}

std::optional<double> parseAlpacaTimestamp(std::string_view s) {
    // yyyy-MM-ddTHH:mm:ss[.f…](Z|±HH:mm)
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        if (pos + n > s.size()) return false;
        int v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        out = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (s.size() < 20 || !digits(0, 4, year) || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
        !digits(8, 2, day) || s[10] != 'T' || !digits(11, 2, hour) || s[13] != ':' || !digits(14, 2, minute) ||
        s[16] != ':' || !digits(17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > platform::daysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    if (s[pos] == '.') {
        ++pos;
        double scale = 0.1;
        const std::size_t first = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;  // a local time names no instant
    }
    if (pos != s.size()) return std::nullopt;
    const double days = static_cast<double>(
        platform::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
    return days * kSecondsPerDay + hour * 3600.0 + minute * 60.0 + second + fraction - offsetSeconds;
}

bool isRegularSessionBar(double unixSeconds) {
    if (!std::isfinite(unixSeconds)) return false;
    const int m = platform::NewYorkTime::minuteOfDay(static_cast<std::int64_t>(std::floor(clampTime(unixSeconds))));
    return platform::isRegularSessionMinute(m);
}

std::string alpacaRequestTime(double unixSeconds) { return formatTime(unixSeconds, true); }
std::string consoleDateDescription(double unixSeconds) { return formatTime(unixSeconds, false); }

// ---- The provider -----------------------------------------------------------------------------

struct AlpacaCandleProvider::Context {
    AlpacaKeySource credentials;
    std::shared_ptr<platform::HttpClient> session;
    std::string baseUrl;
    HistoricalCandleCache* cache = nullptr;

    HistoricalCandleCache& candleCache() const { return cache != nullptr ? *cache : HistoricalCandleCache::shared(); }
    AlpacaKeyPair keys() const { return credentials ? credentials() : AlpacaKeyPair{}; }
    bool hasCredentials() const {
        const AlpacaKeyPair k = keys();
        return !k.keyID.empty() && !k.secretKey.empty();
    }
};

namespace {

using Context = AlpacaCandleProvider::Context;

// Keys go only to https, or to plain http on this machine (where the HTTP client must also
// allow it); a base URL with a path prefix or trailing slash is accepted.
std::optional<std::string> baseUrlProblem(std::string_view base) {
    if (platform::isSecureOrLoopbackBaseUrl(base, /*allowLoopbackHttp=*/true)) return std::nullopt;
    return "The market-data address must use https.";
}

// One bars download: every page of one range, strictly one after another.
class BarsDownload {
public:
    BarsDownload(const Context& ctx, std::string symbol, std::string timeframe, double start, double end)
        : ctx_(ctx), symbol_(std::move(symbol)), timeframe_(std::move(timeframe)), start_(start), end_(end) {}

    BarsOutcome run() {
        if (!ctx_.hasCredentials()) return failureOf(AlpacaError::missingCredentials());
        if (!(start_ < end_)) return std::vector<Candlestick>{};
        // The symbol becomes a path segment: anything but a plain ticker is refused unsent.
        if (auto problem = platform::symbolProblem(symbol_))
            return failureOf(CandleRequestError{std::string(urlErrorDomain), url_error::badURL, *problem});
        if (auto problem = baseUrlProblem(ctx_.baseUrl))
            return failureOf(urlError(HttpTransportError::refusedUrl, *problem));

        std::optional<std::string> pageToken;
        for (;;) {
            int attempt = 0;
            PageStep step;
            for (;;) {
                step = handleBarsPage(requestBarsPage(pageToken), attempt);
                if (!step.retryReason) break;
                scheduleAlpacaRetry(attempt, *step.retryReason);
                ++attempt;
            }
            if (step.failure) return std::move(*step.failure);  // pages so far are dropped
            if (!step.nextPageToken) return std::move(accumulator_);
            sleepSeconds(kPageSpacingSeconds);
            pageToken = std::move(step.nextPageToken);
        }
    }

private:
    struct PageStep {
        std::optional<std::string> retryReason;
        std::optional<BarsFailure> failure;
        std::optional<std::string> nextPageToken;
    };

    std::string pageUrl(const std::optional<std::string>& pageToken) const {
        std::string base = ctx_.baseUrl;
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string url = base + "/v2/stocks/" + platform::percentEncode(platform::upperCasedSymbol(symbol_)) + "/bars";
        url += "?timeframe=" + alpacaTimeframeParameter(timeframe_);
        url += "&start=" + alpacaRequestTime(start_);
        url += "&end=" + alpacaRequestTime(end_);
        url += "&limit=10000&adjustment=all&feed=sip&sort=asc";
        // Tokens are opaque base64-like texts: "+", "/" and "=" must reach the server intact.
        if (pageToken) url += "&page_token=" + platform::percentEncode(*pageToken);
        return url;
    }

    platform::HttpResult requestBarsPage(const std::optional<std::string>& pageToken) const {
        const AlpacaKeyPair keys = ctx_.keys();  // read afresh for every request
        platform::HttpRequest request;
        request.url = pageUrl(pageToken);
        request.headers = {{"APCA-API-KEY-ID", keys.keyID}, {"APCA-API-SECRET-KEY", keys.secretKey}};
        request.timeoutSeconds = kRequestTimeoutSeconds;
        if (!ctx_.session) {
            platform::HttpResult none;
            none.error = HttpTransportError::other;
            none.errorDescription = "No network session is available.";
            return none;
        }
        return ctx_.session->perform(request);
    }

    PageStep handleBarsPage(const platform::HttpResult& answer, int attempt) {
        PageStep step;
        if (!answer.ok()) {
            CandleRequestError error = urlError(answer.error, answer.errorDescription);
            if (isTransientNetworkError(error) && attempt < kMaxRetriesPerPage)
                step.retryReason = error.description;
            else
                step.failure = failureOf(std::move(error));
            return step;
        }
        const platform::HttpResponse& response = answer.response;
        if (response.status != 200) {
            const std::string& body = response.body;
            std::string message =
                simdjson::validate_utf8(body.data(), body.size()) ? trimmedText(body) : std::string();
            if (isRetryableStatus(response.status) && attempt < kMaxRetriesPerPage)
                step.retryReason = "HTTP " + std::to_string(response.status);
            else
                step.failure = failureOf(AlpacaError::http(response.status, std::move(message)));
            return step;
        }

        simdjson::dom::element root;
        if (parser_.parse(response.body).get(root) != simdjson::SUCCESS || !root.is_object()) {
            step.failure = failureOf(AlpacaError::invalidResponse());
            return step;
        }
        const simdjson::dom::object top = root.get_object().value_unsafe();
        appendBars(top);

        const std::size_t n = accumulator_.size();
        postCandleFetchStatus("Downloaded " + std::to_string(n) + " " + timeframe_ + " bars for " + symbol_ + "…",
                              std::min(static_cast<double>(n) / 220'000.0 + 0.05, 0.09));

        std::string_view token;
        if (top["next_page_token"].get(token) == simdjson::SUCCESS && !token.empty())
            step.nextPageToken = std::string(token);
        return step;
    }

    // Appends the page's usable bars in server order. A "bars" member that is not an array
    // of objects counts as no bars at all.
    void appendBars(const simdjson::dom::object& top) {
        simdjson::dom::array bars;
        if (top["bars"].get(bars) != simdjson::SUCCESS) return;
        const std::size_t before = accumulator_.size();
        for (simdjson::dom::element item : bars) {
            simdjson::dom::object bar;
            if (item.get(bar) != simdjson::SUCCESS) {
                accumulator_.resize(before);
                return;
            }
            if (auto candle = parseAlpacaBar(bar)) accumulator_.push_back(*candle);
        }
    }

    static std::optional<Candlestick> parseAlpacaBar(const simdjson::dom::object& bar) {
        std::string_view t;
        if (bar["t"].get(t) != simdjson::SUCCESS) return std::nullopt;
        const std::optional<double> time = parseAlpacaTimestamp(t);
        if (!time) return std::nullopt;
        double o, h, l, c;
        if (bar["o"].get(o) != simdjson::SUCCESS || bar["h"].get(h) != simdjson::SUCCESS ||
            bar["l"].get(l) != simdjson::SUCCESS || bar["c"].get(c) != simdjson::SUCCESS)
            return std::nullopt;
        if (!isRegularSessionBar(*time)) return std::nullopt;
        double v = 0;
        if (bar["v"].get(v) != simdjson::SUCCESS) v = 0;
        return Candlestick::make(o, h, l, c, *time, v);
    }

    void scheduleAlpacaRetry(int attempt, const std::string& reason) const {
        const double delay = std::min(1.5 * std::pow(2.0, attempt), 12.0);
        // One decimal with a point whatever the user's locale (printf would follow it).
        const std::string wait = platform::fixedText(delay, 1);
        const std::string n = std::to_string(attempt + 1) + "/" + std::to_string(kMaxRetriesPerPage);
        printLine("⏳ Alpaca retry " + n + " for " + symbol_ + " " + timeframe_ + " after " + reason + " — wait " +
                  wait + "s");
        postCandleFetchStatus("Alpaca busy (" + reason + ") — retry " + n + "…", 0.05);
        sleepSeconds(delay);
    }

    const Context& ctx_;
    std::string symbol_;
    std::string timeframe_;
    double start_;
    double end_;
    std::vector<Candlestick> accumulator_;
    simdjson::dom::parser parser_;
};

BarsOutcome fetchBarsRange(const Context& ctx, const std::string& symbol, const std::string& timeframe,
                           double start, double end) {
    return BarsDownload(ctx, symbol, timeframe, start, end).run();
}

// One history request, run start to end on the work queue.
class HistoryRequest {
public:
    HistoryRequest(std::shared_ptr<const Context> ctx, std::string symbol, std::string timeframe, int months,
                   HistoryCompletion completion)
        : ctx_(std::move(ctx)),
          symbol_(std::move(symbol)),
          timeframe_(std::move(timeframe)),
          months_(months),
          complete_(std::move(completion)) {}

    void run() {
        try {
            resolveHistory();
        } catch (const std::exception&) {
            // Out of memory or a failing parser must still end the request.
        }
        if (!complete_.done()) complete_(AlpacaError::invalidResponse().requestError());
    }

private:
    void resolveHistory() {
        const double now = nowSeconds();
        const double cutoff = now - kCutoffLagSeconds;  // the end of every download of this request
        postCandleFetchStatus("Checking " + symbol_ + " " + timeframe_ + " cache…", 0.04);

        // The shipped sample windows are generated, not market data: they stand in only while
        // there are no keys. With keys they count as absent, so the request downloads real
        // history instead of serving a sample or appending real bars to one.
        const bool withKeys = ctx_->hasCredentials();
        std::optional<std::vector<Candlestick>> cached = ctx_->candleCache().loadCachedCandles(
            symbol_, timeframe_, months_, withKeys ? SampleWindowUse::skip : SampleWindowUse::allow);
        if (!cached || cached->empty()) return downloadFullHistory(cutoff);

        const double last = cached->back().timestamp;
        const std::string count = std::to_string(cached->size());
        if (now - last <= kFreshCacheSeconds) {
            printLine("📦 Candle cache hit: " + symbol_ + " " + timeframe_ + " · " + count + " candles · thru " +
                      consoleDateDescription(last));
            postCandleFetchStatus("Cache hit · " + count + " candles", 0.1);
            return complete_(CandleHistory{std::move(*cached), true, false});
        }
        if (!withKeys) {
            printLine("📦 Using cached history without Alpaca key: " + symbol_ + " " + timeframe_ + " · thru " +
                      consoleDateDescription(last));
            postCandleFetchStatus("Cached history · add Alpaca key to update", 0.1);
            return complete_(CandleHistory{std::move(*cached), true, false});
        }
        printLine("🔄 Candle cache stale for " + symbol_ + " " + timeframe_ + " — gap-fill after " +
                  consoleDateDescription(last));
        postCandleFetchStatus("Cache stale — downloading newer bars…", 0.05);
        BarsOutcome outcome = fetchBarsRange(*ctx_, symbol_, timeframe_, last + 1, cutoff);
        finishGapFill(std::move(outcome), std::move(*cached), cutoff);
    }

    void finishGapFill(BarsOutcome outcome, std::vector<Candlestick> cached, double cutoff) {
        if (auto* failure = std::get_if<BarsFailure>(&outcome)) {
            if (!isRetryableAlpacaFailure(*failure)) return downloadFullHistory(cutoff);
            printLine("⚠️ Gap-fill failed (" + failure->error.description + ") — using stale cache for " + symbol_ +
                      " " + timeframe_);
            postCandleFetchStatus("Alpaca busy — using cached history", 0.1);
            return complete_(CandleHistory{std::move(cached), true, false});
        }
        auto& fresh = std::get<std::vector<Candlestick>>(outcome);
        if (fresh.empty()) {
            printLine("ℹ️ No new bars since cache for " + symbol_ + " " + timeframe_ + " — using cached history");
            postCandleFetchStatus("Cache still current · " + std::to_string(cached.size()) + " candles", 0.1);
            return complete_(CandleHistory{std::move(cached), true, false});
        }
        std::vector<Candlestick> trimmed = trimCandlesToMonths(mergeCandlesByTime(cached, fresh), months_, nowSeconds());
        if (trimmed.size() < kMinimumSavedCandles || !allPricesPositive(trimmed)) return downloadFullHistory(cutoff);
        ctx_->candleCache().saveCachedCandles(symbol_, timeframe_, months_, trimmed);
        printLine("💾 Gap-filled cache: " + symbol_ + " " + timeframe_ + " · +" + std::to_string(fresh.size()) +
                  " bars · " + std::to_string(trimmed.size()) + " total");
        complete_(CandleHistory{std::move(trimmed), false, true});
    }

    void downloadFullHistory(double end) {
        const double start = subtractMonths(end, months_).value_or(end);
        postCandleFetchStatus("Downloading " + std::to_string(months_) + "M of " + symbol_ + " " + timeframe_ +
                                  " from Alpaca…",
                              0.05);
        if (!ctx_->hasCredentials()) return complete_(AlpacaError::missingCredentials().requestError());
        if (!(start < end)) return complete_(AlpacaError::noData(symbol_).requestError());
        finishFullDownload(fetchBarsRange(*ctx_, symbol_, timeframe_, start, end));
    }

    void finishFullDownload(BarsOutcome outcome) {
        if (auto* failure = std::get_if<BarsFailure>(&outcome)) return complete_(std::move(failure->error));
        // The caller gets exactly the window that is saved, so the next run (a cache hit)
        // replays the same candles as this one.
        std::vector<Candlestick> window =
            trimCandlesToMonths(std::move(std::get<std::vector<Candlestick>>(outcome)), months_, nowSeconds());
        if (window.empty()) return complete_(AlpacaError::noData(symbol_).requestError());
        ctx_->candleCache().saveCachedCandles(symbol_, timeframe_, months_, window);
        printLine("💾 Cached " + std::to_string(window.size()) + " candles: " + symbol_ + " " + timeframe_);
        complete_(CandleHistory{std::move(window), false, false});
    }

    std::shared_ptr<const Context> ctx_;
    std::string symbol_;
    std::string timeframe_;
    int months_;
    OnceCompletion<CandleResult<CandleHistory>> complete_;
};

}  // namespace

AlpacaKeySource keySourceOf(AlpacaCredentialsStore& store) {
    return [&store] {
        const auto pair = store.credentials();  // both keys from one moment
        return pair ? AlpacaKeyPair{pair->first.toStdString(), pair->second.toStdString()} : AlpacaKeyPair{};
    };
}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaCredentialsStore& credentials,
                                           std::shared_ptr<platform::HttpClient> session)
    : AlpacaCandleProvider(keySourceOf(credentials), std::move(session), Options{}) {}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaCredentialsStore& credentials,
                                           std::shared_ptr<platform::HttpClient> session, Options options)
    : AlpacaCandleProvider(keySourceOf(credentials), std::move(session), std::move(options)) {}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaKeySource credentials, std::shared_ptr<platform::HttpClient> session)
    : AlpacaCandleProvider(std::move(credentials), std::move(session), Options{}) {}

std::shared_ptr<AlpacaCandleProvider> makeAlpacaCandleProvider() {
    return std::make_shared<AlpacaCandleProvider>(AlpacaCredentialsStore::shared(), platform::makeCurlHttpClient());
}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaKeySource credentials, std::shared_ptr<platform::HttpClient> session,
                                           Options options) {
    auto ctx = std::make_shared<Context>();
    ctx->credentials = std::move(credentials);
    ctx->session = std::move(session);
    ctx->baseUrl = std::move(options.baseUrl);
    ctx->cache = options.cache;
    context_ = std::move(ctx);
}

platform::SerialQueue& AlpacaCandleProvider::workQueue() {
    // Never destroyed: work queued late at exit must not meet a dead queue.
    static auto* queue = new platform::SerialQueue("com.fenx9.alpaca.candles");
    return *queue;
}

void AlpacaCandleProvider::fetchRecentCandles(const std::string& symbol, const std::string& timeframe, int count,
                                              RecentCandlesCompletion completion) {
    const double minutes = static_cast<double>(signals::timeframeMinutes(timeframe));
    const double wanted = std::max(count, 0);
    const double days = minutes * wanted / platform::kRegularSessionMinutes * 2.5;
    const double end = nowSeconds() - kCutoffLagSeconds;
    const double start = end - std::max(days, 5.0) * kSecondsPerDay;
    workQueue().async([ctx = context_, symbol, timeframe, count, start, end,
                       completion = std::move(completion)]() mutable {
        OnceCompletion<CandleResult<std::vector<Candlestick>>> complete(std::move(completion));
        try {
            BarsOutcome outcome = fetchBarsRange(*ctx, symbol, timeframe, start, end);
            if (auto* failure = std::get_if<BarsFailure>(&outcome)) return complete(std::move(failure->error));
            auto& candles = std::get<std::vector<Candlestick>>(outcome);
            const std::size_t keep = std::min(candles.size(), static_cast<std::size_t>(std::max(count, 0)));
            candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(keep));
            complete(std::move(candles));
        } catch (const std::exception&) {
        }
        if (!complete.done()) complete(AlpacaError::invalidResponse().requestError());
    });
}

void AlpacaCandleProvider::fetchHistory(const std::string& symbol, const std::string& timeframe, int months,
                                        HistoryCompletion completion) {
    auto request = std::make_shared<HistoryRequest>(context_, symbol, timeframe, months, std::move(completion));
    workQueue().async([request] { request->run(); });
}

}  // namespace quillex::marketdata
