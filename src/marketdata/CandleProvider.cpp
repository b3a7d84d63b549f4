#include "marketdata/CandleProvider.h"

#include <mutex>

#include "platform/MainThread.h"

namespace quillex::marketdata {

std::string_view describe(CandleProviderError error) {
    switch (error) {
        case CandleProviderError::notConfigured:
            return "No candle provider is configured for this product.";
    }
    return "No candle provider is configured for this product.";
}

CandleRequestError CandleRequestError::from(CandleProviderError error) {
    return CandleRequestError{std::string(kCandleProviderErrorDomain), static_cast<int>(error),
                              std::string(describe(error))};
}

void UnavailableCandleProvider::fetchRecentCandles(const std::string&, const std::string&, int,
                                                   RecentCandlesCompletion completion) {
    if (completion) completion(CandleRequestError::from(CandleProviderError::notConfigured));
}

void UnavailableCandleProvider::fetchHistory(const std::string&, const std::string&, int,
                                             HistoryCompletion completion) {
    if (completion) completion(CandleRequestError::from(CandleProviderError::notConfigured));
}

namespace {

CandleProviderFactory defaultFactory() {
    return [](const std::string&, const std::string&) -> std::shared_ptr<CandleProvider> {
        return std::make_shared<UnavailableCandleProvider>();
    };
}
TickerDisplayNameLookup defaultLookup() {
    return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}
AlpacaCredentialsGetter defaultCredentials() {
    return []() -> std::optional<AlpacaKeyPair> { return std::nullopt; };
}

// One lock for all hooks: they are read far more often than set, and never on a hot path.
struct Hooks {
    std::mutex mutex;
    CandleProviderFactory factory = defaultFactory();
    TickerDisplayNameLookup lookup = defaultLookup();
    AlpacaCredentialsGetter credentials = defaultCredentials();
    std::optional<CandleFetchStatusHandler> statusHandler;
};

Hooks& hooks() {
    static Hooks* instance = new Hooks();  // never destroyed: queued posts may outlive main
    return *instance;
}

}  // namespace

CandleProviderFactory candleProviderFactory() {
    std::lock_guard lock(hooks().mutex);
    return hooks().factory;
}

void setCandleProviderFactory(CandleProviderFactory factory) {
    std::lock_guard lock(hooks().mutex);
    hooks().factory = factory ? std::move(factory) : defaultFactory();
}

std::shared_ptr<CandleProvider> makeCandleProvider(const std::string& symbol,
                                                   const std::string& timeframe) {
    return candleProviderFactory()(symbol, timeframe);
}

TickerDisplayNameLookup tickerDisplayNameLookup() {
    std::lock_guard lock(hooks().mutex);
    return hooks().lookup;
}

void setTickerDisplayNameLookup(TickerDisplayNameLookup lookup) {
    std::lock_guard lock(hooks().mutex);
    hooks().lookup = lookup ? std::move(lookup) : defaultLookup();
}

AlpacaCredentialsGetter alpacaCredentialsGetter() {
    std::lock_guard lock(hooks().mutex);
    return hooks().credentials;
}

void setAlpacaCredentialsGetter(AlpacaCredentialsGetter getter) {
    std::lock_guard lock(hooks().mutex);
    hooks().credentials = getter ? std::move(getter) : defaultCredentials();
}

std::optional<CandleFetchStatusHandler> candleFetchStatusHandler() {
    std::lock_guard lock(hooks().mutex);
    return hooks().statusHandler;
}

void setCandleFetchStatusHandler(std::optional<CandleFetchStatusHandler> handler) {
    if (handler && !*handler) handler.reset();
    std::lock_guard lock(hooks().mutex);
    hooks().statusHandler = std::move(handler);
}

void postCandleFetchStatus(std::string text, double fraction) {
    platform::postToMain([text = std::move(text), fraction] {
        // Read the hook when the task runs: a handler cleared meanwhile drops the status,
        // one installed meanwhile receives it. Called outside the lock so the handler may
        // itself install or clear the hook.
        if (auto handler = candleFetchStatusHandler()) (*handler)(text, fraction);
    });
}

void resetCandleProviderHooksForTesting() {
    std::lock_guard lock(hooks().mutex);
    hooks().factory = defaultFactory();
    hooks().lookup = defaultLookup();
    hooks().credentials = defaultCredentials();
    hooks().statusHandler.reset();
}

}  // namespace quillex::marketdata
