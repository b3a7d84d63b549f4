#pragma once
// The product's candle provider: intraday stock bars from the Alpaca market-data service with
// the disk candle cache in front. A fresh cache is served as is, a stale one is brought up to
// date by downloading only the missing tail, and only a missing or unusable cache leads to a
// full download. Downloads are paged, paced 0.35 s apart, retried with back-off on transient
// failures and filtered to the regular session. What goes over the wire (URLs, times, the
// bars page) is read and written in AlpacaWireFormat.
//
// All work runs on one serial queue shared by every provider, "com.fenx9.alpaca.candles",
// and HTTP is blocking on that queue; waits (pacing, back-off) go through the shared Clock so
// tests advance a FakeClock instead of sleeping. Completions run on that queue.
//
// A history request made while a Run All runs belongs to its HistoryDownloadRun (a card's own
// request gets one of its own, the card's when it made one): the run's cancel stops its
// download and retry waits at once (nothing partial is saved), and once the service is found
// unreachable, failing or silent the run's requests use their cached history as it is, or fail
// saying why, without retries. What the
// requests learn of the service goes to a MarketDataServiceHealth (the dashboard's badge).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "marketdata/AlpacaError.h"
#include "marketdata/CandleProvider.h"
#include "platform/HttpClient.h"
#include "platform/SerialQueue.h"

namespace quillex::marketdata {

class AlpacaCredentialsStore;
class HistoricalCandleCache;
class MarketDataServiceHealth;

// Transport failures reach callers as URL-loading errors of this domain with these codes.
inline constexpr std::string_view kUrlErrorDomain = "URLError";
namespace url_error {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;  // the run that made the request was cancelled
inline constexpr int badURL = -1000;    // the request could not be built (an invalid symbol)
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;  // refused by the client's address policy
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int dataLengthExceedsMaximum = -1103;  // the answer passed its size limit
inline constexpr int secureConnectionFailed = -1200;
}  // namespace url_error

CandleRequestError urlError(platform::HttpTransportError error, std::string description);
// Time-outs and stalls, refused and lost connections, DNS failures and being offline: worth a
// retry.
bool isTransientNetworkError(const CandleRequestError& error);
// The service could not be reached at all: refused connections, no route, DNS failures, no
// connection in time. A run that meets one stops asking the network (HistoryDownloadRun). A
// time-out or a stall after the connection was made is not one: that page is retried.
bool isUnreachableServiceError(const CandleRequestError& error);
// A request the service took and did not answer in time (a stall or a read time-out).
bool isUnansweredRequest(const CandleRequestError& error);
bool isCancelledRequest(const CandleRequestError& error);

// Reads the stored key pair at the moment of the call (both texts empty when none is stored).
using AlpacaKeySource = std::function<AlpacaKeyPair()>;
// Reads the store's pair at each call; the store must outlive every provider bound to it.
AlpacaKeySource keySourceOf(AlpacaCredentialsStore& store);

class AlpacaCandleProvider final : public CandleProvider {
public:
    static constexpr std::string_view kDefaultBaseUrl = "https://data.alpaca.markets";

    struct Options {
        // The market-data host. Keys are sent only to https, or to a loopback http address
        // when the HTTP client allows it (tests).
        std::string baseUrl = std::string(kDefaultBaseUrl);
        // The disk cache in front of the service; the shared cache when null.
        HistoricalCandleCache* cache = nullptr;
        // Told what the requests learn of the service; the shared one when null.
        MarketDataServiceHealth* health = nullptr;
        // Called on the request's thread right after its cache read (fault tests: a probe may
        // throw, as a fault on the way to serving the window would).
        std::function<void(const std::string& symbol, const std::string& timeframe)>
            cacheReadProbeForTesting;
    };

    // The product's binding: the key store is asked before every download and read for every
    // page request.
    AlpacaCandleProvider(AlpacaCredentialsStore& credentials,
                         std::shared_ptr<platform::HttpClient> session);
    AlpacaCandleProvider(AlpacaCredentialsStore& credentials,
                         std::shared_ptr<platform::HttpClient> session, Options options);
    AlpacaCandleProvider(AlpacaKeySource credentials,
                         std::shared_ptr<platform::HttpClient> session);
    AlpacaCandleProvider(AlpacaKeySource credentials, std::shared_ptr<platform::HttpClient> session,
                         Options options);

    // The last `count` regular-session bars (at most), from a window of about
    // count × minutes / 390 × 2.5 days (at least 5) ending 16 minutes ago.
    void fetchRecentCandles(const std::string& symbol, const std::string& timeframe, int count,
                            RecentCandlesCompletion completion) override;
    // The last `months` of candles through the cache (hit, gap fill or full download). With
    // keys stored, windows seeded from the shipped samples count as absent: real history is
    // downloaded in full rather than served or gap-filled from a generated one.
    void fetchHistory(const std::string& symbol, const std::string& timeframe, int months,
                      HistoryCompletion completion, CandleFetchStatusHandler status) override;

    // The serial queue all providers share.
    static platform::SerialQueue& workQueue();

    struct Context;

private:
    std::shared_ptr<const Context> context_;
};

// What the start-up factory makes for every card: a provider over the shared key store and a
// new libcurl client (60-second requests, https only) against the Alpaca host.
std::shared_ptr<AlpacaCandleProvider> makeAlpacaCandleProvider();

}  // namespace quillex::marketdata
