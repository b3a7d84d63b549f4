#include "marketdata/AlpacaCandleProvider.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWireFormat.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/HistoryDownloadRun.h"
#include "marketdata/LiveWaitStatus.h"
#include "marketdata/MarketDataAddress.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "platform/Cancellation.h"
#include "platform/CivilCalendar.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/ExceptionText.h"
#include "platform/MarketCalendar.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"
#include "signals/Timeframes.h"

namespace quillex::marketdata {

using platform::HttpTransportError;

namespace {

constexpr double kSecondsPerDay = 86'400;
constexpr double kCutoffLagSeconds = 960;       // the service serves bars older than 15 minutes
constexpr double kFreshCacheSeconds = 129'600;  // 36 hours
constexpr double kPageSpacingSeconds = 0.35;
constexpr int kMaxRetriesPerPage = 4;
// The longest wait a server's Retry-After is followed for.
constexpr double kMaxRetryAfterSeconds = 60;
constexpr double kRequestTimeoutSeconds = 60;
// A page that takes in under 1 KiB a second for 15 s (an answer slow to start included) is
// given up rather than trickled for the whole timeout.
constexpr std::size_t kStallBytesPerSecond = 1024;
constexpr double kStallSeconds = 15;
// Decoded bytes of one bars page: 10,000 bars are about 1 MB of JSON.
constexpr std::size_t kMaxBarsPageBytes = 32 * platform::HttpRequest::kMebibyte;
constexpr std::size_t kMinimumSavedCandles = 100;
// The service's day of bars (04:00 to 20:00 New York, extended hours included) is what its
// pages count, before the regular-session filter.
constexpr double kServiceMinutesPerDay = 960;
// A bar takes about 100 bytes of JSON; room for fat ones.
constexpr std::uint64_t kBytesPerBarBound = 256;

// ---- Console, clock and history-window helpers ----------------------------------------------

void printLine(std::string line) {
    // The market-data lines are diagnostics that stay on even during replays.
    line += '\n';
    platform::writeConsoleLine(line);
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(platform::Clock::shared().now().time_since_epoch()).count();
}

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(platform::Clock::shared().monotonicNow().time_since_epoch()).count();
}

// A wait of the download; with a run, its cancel ends the wait at once.
void sleepSeconds(double seconds, HistoryDownloadRun* run = nullptr) {
    const auto d =
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
    if (run != nullptr)
        platform::Clock::shared().sleepUnlessCancelled(d, run->cancellation());
    else
        platform::Clock::shared().sleepFor(d);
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

BarsFailure failureOf(const AlpacaError& e) {
    return {e, e.requestError()};
}
BarsFailure failureOf(CandleRequestError e) {
    return {std::nullopt, std::move(e)};
}

bool isRetryableStatus(int status) {
    switch (status) {
        case 408:
        case 425:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

bool isRetryableAlpacaFailure(const BarsFailure& f) {
    if (f.alpaca)
        return f.alpaca->kind() == AlpacaError::Case::http && isRetryableStatus(f.alpaca->status());
    return isTransientNetworkError(f.error);
}

using BarsOutcome = std::variant<std::vector<Candlestick>, BarsFailure>;

bool allPricesPositive(const std::vector<Candlestick>& candles) {
    return std::all_of(candles.begin(), candles.end(), [](const Candlestick& c) {
        return c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0;  // NaN fails too
    });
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

// ---- Transport errors -----------------------------------------------------------------------

namespace {
int urlErrorCode(HttpTransportError error) {
    int code = url_error::unknown;
    switch (error) {
        case HttpTransportError::timedOut:
        case HttpTransportError::stalled:
            code = url_error::timedOut;
            break;
        case HttpTransportError::cancelled:
            code = url_error::cancelled;
            break;
        case HttpTransportError::cannotConnect:
        case HttpTransportError::connectTimedOut:
            code = url_error::cannotConnectToHost;
            break;
        case HttpTransportError::connectionLost:
            code = url_error::networkConnectionLost;
            break;
        case HttpTransportError::cannotFindHost:
            code = url_error::dnsLookupFailed;
            break;
        case HttpTransportError::notConnectedToInternet:
            code = url_error::notConnectedToInternet;
            break;
        case HttpTransportError::secureConnectionFailed:
            code = url_error::secureConnectionFailed;
            break;
        case HttpTransportError::refusedUrl:
            code = url_error::unsupportedURL;
            break;
        case HttpTransportError::responseTooLarge:
            code = url_error::dataLengthExceedsMaximum;
            break;
        case HttpTransportError::none:
        case HttpTransportError::other:
            code = url_error::unknown;
            break;
    }
    return code;
}
}  // namespace

CandleRequestError urlError(HttpTransportError error, std::string description) {
    return CandleRequestError{std::string(kUrlErrorDomain), urlErrorCode(error),
                              std::move(description)};
}

bool isUnreachableServiceError(const CandleRequestError& error) {
    if (error.domain != kUrlErrorDomain) return false;
    // The codes the client's connect failures become: which failures those are is decided
    // once, by platform::isConnectFailure.
    for (int e = 0; e <= static_cast<int>(HttpTransportError::other); ++e) {
        const auto transport = static_cast<HttpTransportError>(e);
        if (platform::isConnectFailure(transport) && urlErrorCode(transport) == error.code)
            return true;
    }
    return false;
}

// A connection lost mid-transfer, or an answer that timed out or stalled on a connection that
// was made, is worth a retry but does not say the service is unreachable.
bool isTransientNetworkError(const CandleRequestError& error) {
    return isUnreachableServiceError(error) ||
           (error.domain == kUrlErrorDomain &&
            (error.code == url_error::networkConnectionLost || error.code == url_error::timedOut));
}

bool isUnansweredRequest(const CandleRequestError& error) {
    return error.domain == kUrlErrorDomain && error.code == url_error::timedOut;
}

bool isCancelledRequest(const CandleRequestError& error) {
    return error.domain == kUrlErrorDomain && error.code == url_error::cancelled;
}

// ---- The provider -----------------------------------------------------------------------------

struct AlpacaCandleProvider::Context {
    AlpacaKeySource credentials;
    std::shared_ptr<platform::HttpClient> session;
    std::string baseUrl;
    HistoricalCandleCache* cache = nullptr;
    MarketDataServiceHealth* health = nullptr;
    std::function<void(const std::string&, const std::string&)> cacheReadProbe;

    HistoricalCandleCache& candleCache() const {
        return cache != nullptr ? *cache : HistoricalCandleCache::shared();
    }
    MarketDataServiceHealth& serviceHealth() const {
        return health != nullptr ? *health : MarketDataServiceHealth::shared();
    }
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
    BarsDownload(const Context& ctx, std::string symbol, std::string timeframe, double start,
                 double end, HistoryDownloadRun* run, const CandleFetchStatusHandler* status)
        : ctx_(ctx),
          symbol_(std::move(symbol)),
          timeframe_(std::move(timeframe)),
          start_(start),
          end_(end),
          run_(run),
          status_(status) {}

    BarsOutcome run() {
        if (!ctx_.hasCredentials()) return failureOf(AlpacaError::missingCredentials());
        if (!(start_ < end_)) return std::vector<Candlestick>{};
        // The symbol becomes a path segment: anything but a plain ticker is refused unsent.
        if (auto problem = platform::symbolProblem(symbol_))
            return failureOf(
                CandleRequestError{std::string(kUrlErrorDomain), url_error::badURL, *problem});
        if (auto problem = baseUrlProblem(ctx_.baseUrl))
            return failureOf(urlError(HttpTransportError::refusedUrl, *problem));

        std::optional<std::string> pageToken;
        std::set<std::string> tokensSeen;
        std::uint64_t pages = 0;
        for (;;) {
            int attempt = 0;
            PageStep step;
            for (;;) {
                if (auto stop = runStop()) return failureOf(std::move(*stop));
                const double attemptStart = monotonicSeconds();
                step = handleBarsPage(requestBarsPage(pageToken), attempt);
                if (!step.retryReason) break;
                // A page given up (a stall, an error) and its back-off say nothing of how long
                // the next pages take; a wait the server asked for is its pace.
                const bool hold = run_ != nullptr && !step.retryAfter;
                if (hold) run_->noteHoldBegan(monotonicSeconds() - attemptStart);
                if (run_ != nullptr && step.retryAfter)
                    run_->notePacedWait(retryDelaySeconds(attempt, step));
                const double backOffStart = monotonicSeconds();
                scheduleAlpacaRetry(attempt, step);
                if (hold) run_->noteHoldEnded(monotonicSeconds() - backOffStart);
                ++attempt;
            }
            if (step.failure) return std::move(*step.failure);  // pages so far are dropped
            if (!step.nextPageToken) return std::move(accumulator_);
            // A server that keeps paging (its token again, or more pages or bytes than the
            // range can hold) would otherwise grow the download without end.
            ++pages;
            if (!tokensSeen.insert(*step.nextPageToken).second)
                return endlessPaging("repeated a page token");
            if (pages >= pageBound() || bytes_ > byteBound() || accumulator_.size() > barBound())
                return endlessPaging("sent more pages than the requested range can hold");
            sleepSeconds(kPageSpacingSeconds, run_);
            pageToken = std::move(step.nextPageToken);
        }
    }

private:
    // Why the run this download belongs to wants no more requests: cancelled, or offline
    // since another request found the service unreachable or failing.
    std::optional<CandleRequestError> runStop() const {
        if (run_ == nullptr) return std::nullopt;
        if (run_->isCancelled())
            return urlError(HttpTransportError::cancelled, "The download was cancelled.");
        if (auto reason = run_->offlineReason())
            return CandleRequestError{std::string(kUrlErrorDomain),
                                      url_error::notConnectedToInternet, std::move(*reason)};
        return std::nullopt;
    }

    // The most bars the range can have: every calendar day a full service day of bars.
    std::uint64_t barBound() const {
        const double days = std::ceil((end_ - start_) / kSecondsPerDay) + 1;
        const auto minutes =
            static_cast<double>(std::max<std::int64_t>(1, signals::timeframeMinutes(timeframe_)));
        const double perDay = std::ceil(kServiceMinutesPerDay / minutes);
        const double bars = std::min(days * perDay, 1e12);  // a range of centuries is bounded too
        return static_cast<std::uint64_t>(bars);
    }
    // Full pages of that many bars, twice over, and two more.
    std::uint64_t pageBound() const { return (barBound() / kBarsPerPage + 1) * 2 + 2; }
    // Fat bars, and one page at the size limit on top.
    std::uint64_t byteBound() const { return barBound() * kBytesPerBarBound + kMaxBarsPageBytes; }

    BarsFailure endlessPaging(const std::string& what) const {
        std::string description = "Alpaca " + what + " for " + symbol_ + " " + timeframe_ +
                                  "; the download was stopped and nothing was saved.";
        printLine("❌ " + description);
        return failureOf(CandleRequestError{std::string(kUrlErrorDomain),
                                            url_error::dataLengthExceedsMaximum,
                                            std::move(description)});
    }

    struct PageStep {
        std::optional<std::string> retryReason;
        int retryStatus = 0;               // the HTTP status that asked for the retry, if any
        std::optional<double> retryAfter;  // the wait the server asked for, in seconds
        std::optional<BarsFailure> failure;
        std::optional<std::string> nextPageToken;
    };

    platform::HttpResult requestBarsPage(const std::optional<std::string>& pageToken) const {
        const AlpacaKeyPair keys = ctx_.keys();  // read afresh for every request
        platform::HttpRequest request;
        request.url = alpacaBarsPageUrl(ctx_.baseUrl, symbol_, timeframe_, start_, end_, pageToken);
        request.headers = {{"APCA-API-KEY-ID", keys.keyID},
                           {"APCA-API-SECRET-KEY", keys.secretKey}};
        request.timeoutSeconds = kRequestTimeoutSeconds;
        request.maxResponseBytes = kMaxBarsPageBytes;
        request.stallBytesPerSecond = kStallBytesPerSecond;
        request.stallSeconds = kStallSeconds;
        if (run_ != nullptr) request.cancellation = &run_->cancellation();
        if (!ctx_.session) {
            platform::HttpResult none;
            none.error = HttpTransportError::other;
            none.errorDescription = "No network session is available.";
            return none;
        }
        // A page slow to answer (a stall being waited out) says so on the card meanwhile.
        const LiveWaitScope waiting(liveStatus(kAnswerWaitShownAfterSeconds, answerWaitText));
        return ctx_.session->perform(request);
    }

    PageStep handleBarsPage(const platform::HttpResult& answer, int attempt) {
        PageStep step;
        if (!answer.ok()) {
            CandleRequestError error = urlError(answer.error, answer.errorDescription);
            if (isUnreachableServiceError(error))
                ctx_.serviceHealth().noteUnreachable(error.description);
            // Within a run, an unreachable service is not waited for again: the run goes
            // offline and this request ends now.
            const bool offline = run_ != nullptr && isUnreachableServiceError(error);
            if (offline && run_->markOffline(error.description))
                printLine("📴 Market data unreachable (" + error.description + ") at " + symbol_ +
                          " " + timeframe_ + " — the rest of this run uses only cached history");
            if (!offline && !isCancelledRequest(error) && isTransientNetworkError(error) &&
                attempt < kMaxRetriesPerPage)
                step.retryReason = error.description;
            else
                step.failure = failureOf(std::move(error));
            return step;
        }
        const platform::HttpResponse& response = answer.response;
        bytes_ += response.body.size();
        MarketDataServiceHealth& health = ctx_.serviceHealth();
        health.noteReached();
        if (response.status != 200) {
            std::string message = alpacaErrorBodyText(response.body);
            if (response.status == 401 || response.status == 403) {
                health.noteKeyRefused(response.status);
                if (run_ != nullptr) run_->noteKeyRefused(response.status);
            }
            if (isRetryableStatus(response.status) && attempt < kMaxRetriesPerPage) {
                step.retryReason = "HTTP " + std::to_string(response.status);
                step.retryStatus = response.status;
                step.retryAfter = platform::retryAfterSeconds(response.headers, nowSeconds());
            } else {
                step.failure = failureOf(AlpacaError::http(response.status, std::move(message)));
            }
            return step;
        }

        std::optional<AlpacaBarsPage> page = reader_.read(response.body, accumulator_);
        if (!page) {
            step.failure = failureOf(AlpacaError::invalidResponse());
            return step;
        }
        if (run_ != nullptr) run_->notePageReceived();
        health.noteSucceeded();

        const std::size_t n = accumulator_.size();
        postStatus(
            "Downloaded " + std::to_string(n) + " " + timeframe_ + " bars for " + symbol_ + "…",
            std::min(static_cast<double>(n) / 220'000.0 + 0.05, 0.09));

        step.nextPageToken = std::move(page->nextPageToken);
        return step;
    }

    // Backs off 1.5, 3, 6, 12 s, or longer when the server asks for it (Retry-After, followed
    // up to a minute): a rate limit shared with other clients lifts only when it says.
    static double retryDelaySeconds(int attempt, const PageStep& step) {
        const double delay = std::min(1.5 * std::pow(2.0, attempt), 12.0);
        if (!step.retryAfter) return delay;
        return std::max(delay, std::min(*step.retryAfter, kMaxRetryAfterSeconds));
    }

    void scheduleAlpacaRetry(int attempt, const PageStep& step) const {
        const std::string& reason = *step.retryReason;
        const double delay = retryDelaySeconds(attempt, step);
        // One decimal with a point whatever the user's locale (printf would follow it).
        const std::string wait = platform::fixedText(delay, 1);
        const std::string n =
            std::to_string(attempt + 1) + "/" + std::to_string(kMaxRetriesPerPage);
        printLine("⏳ Alpaca retry " + n + " for " + symbol_ + " " + timeframe_ + " after " +
                  reason + " — wait " + wait + "s");
        // A rate limit's wait counts down on the card.
        std::shared_ptr<LiveWaitStatus> countdown;
        if (step.retryStatus == 429)
            countdown = liveStatus(0, rateLimitCountdown(delay));
        else
            postStatus("Alpaca busy (" + reason + ") — retry " + n + "…", 0.05);
        const LiveWaitScope waiting(std::move(countdown));
        sleepSeconds(delay, run_);
    }

    std::shared_ptr<LiveWaitStatus> liveStatus(int first, LiveWaitStatus::TextAt textAt) const {
        if (status_ == nullptr || !*status_) return nullptr;
        return LiveWaitStatus::start(platform::Clock::shared(), first, std::move(textAt),
                                     [to = *status_](std::string text) {
                                         postCandleFetchStatus(to, std::move(text), 0.05);
                                     });
    }

    void postStatus(std::string text, double fraction) const {
        if (status_ != nullptr) postCandleFetchStatus(*status_, std::move(text), fraction);
    }

    const Context& ctx_;
    std::string symbol_;
    std::string timeframe_;
    double start_;
    double end_;
    std::vector<Candlestick> accumulator_;
    std::uint64_t bytes_ = 0;  // of every answer so far
    AlpacaBarsPageReader reader_;
    HistoryDownloadRun* run_ = nullptr;  // the Run All this download belongs to, if any
    const CandleFetchStatusHandler* status_ = nullptr;  // the request's own, if any
};

BarsOutcome fetchBarsRange(const Context& ctx, const std::string& symbol,
                           const std::string& timeframe, double start, double end,
                           HistoryDownloadRun* run = nullptr,
                           const CandleFetchStatusHandler* status = nullptr) {
    return BarsDownload(ctx, symbol, timeframe, start, end, run, status).run();
}

// A throw while the cache read a window: the request fails with it, not as a bad answer.
struct CachedWindowReadFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One history request, run start to end on the work queue.
class HistoryRequest {
public:
    HistoryRequest(std::shared_ptr<const Context> ctx, std::string symbol, std::string timeframe,
                   int months, HistoryCompletion completion, CandleFetchStatusHandler status,
                   std::shared_ptr<HistoryDownloadRun> run)
        : ctx_(std::move(ctx)),
          symbol_(std::move(symbol)),
          timeframe_(std::move(timeframe)),
          months_(months),
          complete_(countedCompletion(std::move(completion), run, timeframe_, wentToNetwork_)),
          status_(std::move(status)),
          run_(std::move(run)) {}

    // On a pool thread: a cached history that needs no download (fresh, or no keys to update
    // it) is served here, so it never waits behind downloads on the work queue. Returns false
    // when the request must go on to the work queue.
    bool serveFromCache() {
        if (endIfCancelled()) return true;
        try {
            return resolveFromCache();
        } catch (const CachedWindowReadFault& fault) {
            complete_(cachedWindowReadError(fault.what()));
        } catch (...) {
            // A fault of this machine on the way to serving the window, not an answer of the
            // service: the card fails with it, as for the read itself.
            complete_(cachedWindowUseError(platform::exceptionText(std::current_exception())));
        }
        return true;
    }

    void run() {
        if (endIfCancelled()) return;
        try {
            resolveHistory();
        } catch (const CachedWindowReadFault& fault) {
            complete_(cachedWindowReadError(fault.what()));
        } catch (const std::exception&) {
            // Out of memory or a failing parser must still end the request.
        }
        if (!complete_.done()) complete_(AlpacaError::invalidResponse().requestError());
    }

private:
    // The run counts how each of its windows ended, downloaded or not.
    static HistoryCompletion countedCompletion(HistoryCompletion completion,
                                               const std::shared_ptr<HistoryDownloadRun>& run,
                                               const std::string& timeframe,
                                               const std::shared_ptr<bool>& wentToNetwork) {
        if (!run) return completion;
        return [run, timeframe, wentToNetwork,
                completion = std::move(completion)](CandleResult<CandleHistory> result) {
            run->noteWindowEnded(timeframe, *wentToNetwork);
            if (completion) completion(std::move(result));
        };
    }

    // `pages`: about what the range takes, for the run's estimate, with the share of the
    // window's span it covers (windows of other timeframes need about the same share).
    BarsOutcome fetchBars(double start, double end, std::int64_t pages, bool wholeWindow) {
        *wentToNetwork_ = true;
        if (run_) {
            const double windowStart = subtractMonths(end, months_).value_or(start);
            const double span = end - windowStart;
            run_->noteWindowFetches(timeframe_, pages, wholeWindow,
                                    span > 0 ? std::clamp((end - start) / span, 0.0, 1.0) : -1);
        }
        BarsOutcome outcome =
            fetchBarsRange(*ctx_, symbol_, timeframe_, start, end, run_.get(), &status_);
        if (run_) noteServiceOutcome(outcome);
        return outcome;
    }

    // A window that failed on server errors, or on answers that never came, after its retries
    // counts towards the run's finding the service failing; one it served starts the count
    // again.
    void noteServiceOutcome(const BarsOutcome& outcome) {
        const auto* failure = std::get_if<BarsFailure>(&outcome);
        if (failure == nullptr) return run_->noteServiceAnswered();
        if (!failure->alpaca && isUnansweredRequest(failure->error)) {
            if (!run_->noteNoAnswer(failure->error.description)) return;
            ctx_->serviceHealth().noteNotAnswering(failure->error.description);
            printLine("📴 Alpaca not answering (" + failure->error.description + ") at " + symbol_ +
                      " " + timeframe_ + " — the rest of this run uses only cached history");
            return;
        }
        if (!failure->alpaca || failure->alpaca->kind() != AlpacaError::Case::http) return;
        const int status = failure->alpaca->status();
        if (status < 500 || status > 599 || !run_->noteServerFailure(status)) return;
        ctx_->serviceHealth().noteFailing(status);
        printLine("📴 Alpaca failing (HTTP " + std::to_string(status) + ") at " + symbol_ + " " +
                  timeframe_ + " — the rest of this run uses only cached history");
    }

    // A cancelled run's requests end at once, whatever step they are at.
    bool endIfCancelled() {
        if (!run_ || !run_->isCancelled()) return false;
        complete_(urlError(HttpTransportError::cancelled, "The download was cancelled."));
        return true;
    }

    bool isRunOffline() const { return run_ && run_->isOffline(); }

    bool isServiceFailing() const {
        return run_ && run_->problem() == HistoryDownloadRun::Problem::failing;
    }
    bool isServiceSilent() const {
        return run_ && run_->problem() == HistoryDownloadRun::Problem::notAnswering;
    }

    // The run found the service unreachable, failing or silent: the stale cache is used as it
    // is, and the card keeps saying so.
    void completeOfflineFromCache(std::vector<Candlestick> cached) {
        const bool failing = isServiceFailing() || isServiceSilent();
        std::string why = "Offline";
        if (isServiceSilent())
            why = "Alpaca not answering";
        else if (failing)
            why = "Alpaca failing (" + run_->offlineReason().value_or("") + ")";
        printLine("📴 " + why + " — using cached history for " + symbol_ + " " + timeframe_ +
                  " · thru " + consoleDateDescription(cached.back().timestamp));
        std::string text = (failing ? why : "Alpaca offline") + " — using cached history";
        postStatus(text, 0.1);
        CandleHistory served{std::move(cached), true, false, false};
        served.notUpdated = true;
        served.cacheRepairText = std::move(text);
        complete_(std::move(served));
    }

    // The run found the service unreachable or failing and there is nothing cached to use.
    void completeOfflineWithoutCache() {
        const std::string reason = run_->offlineReason().value_or("no connection");
        const std::string missing =
            ", and there is no cached " + symbol_ + " " + timeframe_ + " history.";
        if (isServiceSilent())
            return complete_(CandleRequestError{
                std::string(kUrlErrorDomain), url_error::notConnectedToInternet,
                "Alpaca not answering (" + reason +
                    ") — the market-data service took requests and did not answer them in this "
                    "run" +
                    missing});
        if (isServiceFailing())
            return complete_(CandleRequestError{
                std::string(kUrlErrorDomain), url_error::notConnectedToInternet,
                "Alpaca failing (" + reason +
                    ") — the market-data service kept failing in this run" + missing});
        complete_(CandleRequestError{
            std::string(kUrlErrorDomain), url_error::notConnectedToInternet,
            "Offline — the market-data service could not be reached in this run (" + reason + ")" +
                missing});
    }

    bool resolveFromCache() {
        const double now = nowSeconds();
        postStatus("Checking " + symbol_ + " " + timeframe_ + " cache…", 0.04);

        // The shipped sample windows are generated, not market data: they stand in only while
        // there are no keys. With keys they count as absent, so the request downloads real
        // history instead of serving a sample or appending real bars to one.
        const bool withKeys = ctx_->hasCredentials();
        bool fromSample = false;
        std::optional<std::vector<Candlestick>> cached;
        try {
            cached = ctx_->candleCache().loadCachedCandles(
                symbol_, timeframe_, months_,
                withKeys ? SampleWindowUse::skip : SampleWindowUse::allow, &repair_, &fromSample);
        } catch (const std::exception& e) {
            throw CachedWindowReadFault(e.what());
        }
        cacheRead_ = true;
        if (ctx_->cacheReadProbe) ctx_->cacheReadProbe(symbol_, timeframe_);
        if (repair_ == CachedWindowRepair::restored) postStatus(repairText(), 0.04);
        if (!cached || cached->empty()) return false;

        const double last = cached->back().timestamp;
        const std::string count = std::to_string(cached->size());
        if (now - last <= kFreshCacheSeconds) {
            printLine("📦 Candle cache hit: " + symbol_ + " " + timeframe_ + " · " + count +
                      " candles · thru " + consoleDateDescription(last));
            postStatus("Cache hit · " + count + " candles", 0.1);
            complete_(history(std::move(*cached), true, false, fromSample));
            return true;
        }
        if (!withKeys) {
            printLine("📦 Using cached history without Alpaca key: " + symbol_ + " " + timeframe_ +
                      " · thru " + consoleDateDescription(last));
            postStatus("Cached history · add Alpaca key to update", 0.1);
            complete_(history(std::move(*cached), true, false, fromSample));
            return true;
        }
        cached_ = std::move(cached);
        return false;
    }

    void resolveHistory() {
        if (!cacheRead_ && resolveFromCache()) return;
        // The end of every download of this request.
        const double cutoff = nowSeconds() - kCutoffLagSeconds;
        if (!cached_) return downloadFullHistory(cutoff);
        std::optional<std::vector<Candlestick>> cached = std::exchange(cached_, std::nullopt);
        if (isRunOffline()) return completeOfflineFromCache(std::move(*cached));
        const double last = cached->back().timestamp;
        printLine("🔄 Candle cache stale for " + symbol_ + " " + timeframe_ + " — gap-fill after " +
                  consoleDateDescription(last));
        postStatus("Cache stale — downloading newer bars…", 0.05);
        BarsOutcome outcome =
            fetchBars(last + 1, cutoff,
                      HistoryDownloadPages::expectedRangePages(timeframe_, cutoff - last), false);
        finishGapFill(std::move(outcome), std::move(*cached), cutoff);
    }

    void finishGapFill(BarsOutcome outcome, std::vector<Candlestick> cached, double cutoff) {
        if (auto* failure = std::get_if<BarsFailure>(&outcome)) {
            // Nothing of a cancelled download is kept, and nothing more is asked for.
            if (endIfCancelled()) return;
            if (isRunOffline()) return completeOfflineFromCache(std::move(cached));
            if (!isRetryableAlpacaFailure(*failure)) return downloadFullHistory(cutoff);
            printLine("⚠️ Gap-fill failed (" + failure->error.description +
                      ") — using stale cache for " + symbol_ + " " + timeframe_);
            postStatus("Alpaca busy — using cached history", 0.1);
            CandleHistory served = history(std::move(cached), true, false, false);
            served.notUpdated = true;
            return complete_(std::move(served));
        }
        auto& fresh = std::get<std::vector<Candlestick>>(outcome);
        if (fresh.empty()) {
            printLine("ℹ️ No new bars since cache for " + symbol_ + " " + timeframe_ +
                      " — using cached history");
            postStatus("Cache still current · " + std::to_string(cached.size()) + " candles", 0.1);
            return complete_(history(std::move(cached), true, false, false));
        }
        std::vector<Candlestick> trimmed =
            trimCandlesToMonths(mergeCandlesByTime(cached, fresh), months_);
        if (trimmed.size() < kMinimumSavedCandles || !allPricesPositive(trimmed))
            return downloadFullHistory(cutoff);
        ctx_->candleCache().saveCachedCandles(symbol_, timeframe_, months_, trimmed);
        printLine("💾 Gap-filled cache: " + symbol_ + " " + timeframe_ + " · +" +
                  std::to_string(fresh.size()) + " bars · " + std::to_string(trimmed.size()) +
                  " total");
        complete_(history(std::move(trimmed), false, true, false));
    }

    void downloadFullHistory(double end) {
        const double start = subtractMonths(end, months_).value_or(end);
        postStatus("Downloading " + std::to_string(months_) + "M of " + symbol_ + " " + timeframe_ +
                       " from Alpaca…",
                   0.05);
        if (!ctx_->hasCredentials()) {
            CandleRequestError error = AlpacaError::missingCredentials().requestError();
            // Said instead of "no cached bars": the history was there until it was found damaged.
            if (repair_ == CachedWindowRepair::setAside)
                error.description = "The cached " + symbol_ + " " + timeframe_ +
                                    " history was damaged and has been set aside. Add an Alpaca "
                                    "API key to download it again.";
            return complete_(std::move(error));
        }
        if (!(start < end)) return complete_(AlpacaError::noData(symbol_).requestError());
        if (isRunOffline()) return completeOfflineWithoutCache();
        finishFullDownload(fetchBars(
            start, end, HistoryDownloadPages::expectedWindowPages(timeframe_, months_), true));
    }

    void finishFullDownload(BarsOutcome outcome) {
        if (auto* failure = std::get_if<BarsFailure>(&outcome)) {
            if (endIfCancelled()) return;
            if (isRunOffline()) return completeOfflineWithoutCache();
            return complete_(std::move(failure->error));
        }
        // The caller gets exactly the window that is saved, so the next run (a cache hit)
        // replays the same candles as this one.
        std::vector<Candlestick> window =
            trimCandlesToMonths(std::move(std::get<std::vector<Candlestick>>(outcome)), months_);
        if (window.empty()) return complete_(AlpacaError::noData(symbol_).requestError());
        ctx_->candleCache().saveCachedCandles(symbol_, timeframe_, months_, window);
        printLine("💾 Cached " + std::to_string(window.size()) + " candles: " + symbol_ + " " +
                  timeframe_);
        complete_(CandleHistory{std::move(window), false, false, false});
    }

    // To this request's own card only: every request of a Run All is in flight at once.
    void postStatus(std::string text, double fraction) const {
        postCandleFetchStatus(status_, std::move(text), fraction);
    }

    std::string repairText() const {
        return "Cached " + symbol_ + " " + timeframe_ +
               " history was damaged — restored the shipped copy";
    }

    CandleHistory history(std::vector<Candlestick> candles, bool fromCache, bool gapFilled,
                          bool fromSample) const {
        CandleHistory served{std::move(candles), fromCache, gapFilled, fromSample};
        if (repair_ == CachedWindowRepair::restored) served.cacheRepairText = repairText();
        return served;
    }

    std::shared_ptr<const Context> ctx_;
    std::string symbol_;
    std::string timeframe_;
    int months_;
    std::shared_ptr<bool> wentToNetwork_ = std::make_shared<bool>(false);
    OnceCompletion<CandleResult<CandleHistory>> complete_;
    CandleFetchStatusHandler status_;
    bool cacheRead_ = false;  // serveFromCache read the cache (into cached_ when stale)
    CachedWindowRepair repair_ = CachedWindowRepair::none;
    std::optional<std::vector<Candlestick>> cached_;
    std::shared_ptr<HistoryDownloadRun> run_;  // its Run All's, or its own
};

}  // namespace

AlpacaKeySource keySourceOf(AlpacaCredentialsStore& store) {
    return [&store] {
        const auto pair = store.credentials();  // both keys from one moment
        return pair ? AlpacaKeyPair{pair->first.toStdString(), pair->second.toStdString()}
                    : AlpacaKeyPair{};
    };
}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaCredentialsStore& credentials,
                                           std::shared_ptr<platform::HttpClient> session)
    : AlpacaCandleProvider(keySourceOf(credentials), std::move(session), Options{}) {}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaCredentialsStore& credentials,
                                           std::shared_ptr<platform::HttpClient> session,
                                           Options options)
    : AlpacaCandleProvider(keySourceOf(credentials), std::move(session), std::move(options)) {}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaKeySource credentials,
                                           std::shared_ptr<platform::HttpClient> session)
    : AlpacaCandleProvider(std::move(credentials), std::move(session), Options{}) {}

std::shared_ptr<AlpacaCandleProvider> makeAlpacaCandleProvider() {
    // Every card's provider talks through the one pooled client (a loopback stand-in of the
    // service, when one is named, over plain http).
    AlpacaCandleProvider::Options options;
    options.baseUrl = marketDataBaseUrl();
    return std::make_shared<AlpacaCandleProvider>(AlpacaCredentialsStore::shared(),
                                                  marketDataHttpClient(), std::move(options));
}

AlpacaCandleProvider::AlpacaCandleProvider(AlpacaKeySource credentials,
                                           std::shared_ptr<platform::HttpClient> session,
                                           Options options) {
    auto ctx = std::make_shared<Context>();
    ctx->credentials = std::move(credentials);
    ctx->session = std::move(session);
    ctx->baseUrl = std::move(options.baseUrl);
    ctx->cache = options.cache;
    ctx->health = options.health;
    ctx->cacheReadProbe = std::move(options.cacheReadProbeForTesting);
    context_ = std::move(ctx);
}

platform::SerialQueue& AlpacaCandleProvider::workQueue() {
    // Never destroyed: work queued late at exit must not meet a dead queue.
    static auto* queue = new platform::SerialQueue("com.fenx9.alpaca.candles");
    return *queue;
}

void AlpacaCandleProvider::fetchRecentCandles(const std::string& symbol,
                                              const std::string& timeframe, int count,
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
            if (auto* failure = std::get_if<BarsFailure>(&outcome))
                return complete(std::move(failure->error));
            auto& candles = std::get<std::vector<Candlestick>>(outcome);
            const std::size_t keep =
                std::min(candles.size(), static_cast<std::size_t>(std::max(count, 0)));
            candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(keep));
            complete(std::move(candles));
        } catch (const std::exception&) {
        }
        if (!complete.done()) complete(AlpacaError::invalidResponse().requestError());
    });
}

void AlpacaCandleProvider::fetchHistory(const std::string& symbol, const std::string& timeframe,
                                        int months, HistoryCompletion completion,
                                        CandleFetchStatusHandler status) {
    // Outside a Run All the request is a run of its own (its card's, when the card made one to
    // cancel it by), so an unreachable service ends it at once in the same way.
    std::shared_ptr<HistoryDownloadRun> run = currentHistoryDownloadRun();
    if (!run) run = HistoryDownloadRunScope::current();
    if (!run) run = std::make_shared<HistoryDownloadRun>();
    auto request =
        std::make_shared<HistoryRequest>(context_, symbol, timeframe, months, std::move(completion),
                                         std::move(status), std::move(run));
    // Cache reads run side by side on the pool; downloads keep the queue and its pacing.
    platform::GlobalQueue::userInitiated().async([request] {
        if (!request->serveFromCache()) workQueue().async([request] { request->run(); });
    });
}

}  // namespace quillex::marketdata
