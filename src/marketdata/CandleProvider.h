#pragma once
// The seam between the card engines and the sources of historical candles: the provider
// interface, its result shapes, the fallback provider, the process-wide hooks installed at
// start-up and the posting of a request's fetch progress to the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marketdata/MarketCandles.h"
#include "platform/Result.h"

namespace quillex::marketdata {

// The provider's own error: no source of candles is configured.
enum class CandleProviderError { notConfigured };

// "No candle provider is configured for this product."
std::string_view describe(CandleProviderError error);

// Why a candle request failed, as the card shows it. Every source of failure (this
// provider error, the Alpaca error, transport failures) arrives in this one shape: the error
// family, its case within the family, and the user-facing description.
struct CandleRequestError {
    std::string domain;       // "CandleProviderError", "AlpacaError", "URLError", …
    int code = 0;             // the case within the domain
    std::string description;  // shown to the user after "Fetch failed: "

    static CandleRequestError from(CandleProviderError error);
    bool operator==(const CandleRequestError&) const = default;
};

inline constexpr std::string_view kCandleProviderErrorDomain = "CandleProviderError";

// A fault of this machine's own cache, not of a source of candles: the history may well be
// there, so the card fails with the fault named ("Reading the cached window failed: …"), not
// as a card without history.
inline constexpr std::string_view kCandleCacheErrorDomain = "CandleCacheError";
inline bool isCandleCacheFault(const CandleRequestError& error) {
    return error.domain == kCandleCacheErrorDomain;
}
CandleRequestError cachedWindowReadError(std::string_view reason);
// A fault past the read, on the way to serving the cached window: "Using the cached window
// failed: …".
CandleRequestError cachedWindowUseError(std::string_view reason);

// Either a value or the error of a request; completions receive exactly one.
template <typename T>
using CandleResult = platform::Result<T, CandleRequestError>;

// The success value of a history request. The two flags are never both true; a fresh full
// download has both false.
struct CandleHistory {
    std::vector<Candlestick> candles;  // oldest first
    bool fromCache = false;  // served from the disk cache without any newly downloaded bar
    bool gapFilled = false;  // newer bars were downloaded, merged and the merged series saved
    bool generatedSamples = false;  // served from a window seeded from the shipped samples
    // Something the user should read about how the history was served: the cached window was
    // found damaged and the shipped copy put back, or the service could not be used so the
    // cache was taken as it is. The card keeps it in view until the run's outcome. Empty when
    // there is nothing to say.
    std::string cacheRepairText = {};
    // A stale cached window served as it was: the service could not be reached, kept failing
    // or was busy, so the window was not brought up to date.
    bool notUpdated = false;
};

using RecentCandlesCompletion = std::function<void(CandleResult<std::vector<Candlestick>>)>;
using HistoryCompletion = std::function<void(CandleResult<CandleHistory>)>;
// Receives the progress texts of one history request, (text, fraction), on the main thread.
using CandleFetchStatusHandler = std::function<void(const std::string& text, double fraction)>;

// A source of candles. Callers keep a shared reference to one provider object. Each
// completion is called exactly once, possibly before the call returns, possibly later on
// any thread; callers hop to the main thread themselves.
class CandleProvider {
public:
    virtual ~CandleProvider() = default;
    virtual void fetchRecentCandles(const std::string& symbol, const std::string& timeframe,
                                    int count, RecentCandlesCompletion completion) = 0;
    // `status` (may be empty) hears this request's progress texts and no other's, each
    // posted before the completion is called.
    virtual void fetchHistory(const std::string& symbol, const std::string& timeframe, int months,
                              HistoryCompletion completion, CandleFetchStatusHandler status) = 0;
};

// Answers every request at once, on the caller's thread, with notConfigured.
class UnavailableCandleProvider final : public CandleProvider {
public:
    void fetchRecentCandles(const std::string& symbol, const std::string& timeframe, int count,
                            RecentCandlesCompletion completion) override;
    void fetchHistory(const std::string& symbol, const std::string& timeframe, int months,
                      HistoryCompletion completion, CandleFetchStatusHandler status) override;
};

// ---- Process-wide hooks -------------------------------------------------------------------
// Each hook holds its default until start-up installs the real one; reading a hook returns a
// copy, so a caller never races an installation.

using CandleProviderFactory = std::function<std::shared_ptr<CandleProvider>(
    const std::string& symbol, const std::string& timeframe)>;
using TickerDisplayNameLookup =
    std::function<std::optional<std::string>(const std::string& symbol)>;
struct AlpacaKeyPair {
    std::string keyID;
    std::string secretKey;
    bool operator==(const AlpacaKeyPair&) const = default;
};
using AlpacaCredentialsGetter = std::function<std::optional<AlpacaKeyPair>()>;

// Default: a new UnavailableCandleProvider for any arguments.
CandleProviderFactory candleProviderFactory();
void setCandleProviderFactory(CandleProviderFactory factory);
// Convenience: calls the installed factory.
std::shared_ptr<CandleProvider> makeCandleProvider(const std::string& symbol,
                                                   const std::string& timeframe);

// Default: no display name for any symbol.
TickerDisplayNameLookup tickerDisplayNameLookup();
void setTickerDisplayNameLookup(TickerDisplayNameLookup lookup);

// Default: no credentials.
AlpacaCredentialsGetter alpacaCredentialsGetter();
void setAlpacaCredentialsGetter(AlpacaCredentialsGetter getter);

// Returns at once from any thread. On the main thread, in posting order, `to` receives
// (text, fraction); an empty handler drops the status.
void postCandleFetchStatus(const CandleFetchStatusHandler& to, std::string text, double fraction);

// Tests: put all three hooks back to their defaults.
void resetCandleProviderHooksForTesting();

}  // namespace quillex::marketdata
