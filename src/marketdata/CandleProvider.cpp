/*
 * Builds the error values of candle requests, answers requests when no source is configured, and
 * holds three replaceable process-wide functions behind one mutex. A getter copies its function
 * under the lock and the caller runs the copy after the lock is released, so a hook may itself
 * read or set hooks without deadlock. Setting an empty function restores the default, so what a
 * getter returns can be called without a check. Progress texts bypass the hooks and are posted to
 * the main thread.
 */
#include "marketdata/CandleProvider.h"

#include <mutex>

#include "platform/MainThread.h"

namespace quillex::marketdata {

std::string_view describe(CandleProviderError error) {
    switch (error) {
        case CandleProviderError::notConfigured:
            return "No candle provider is configured for this product.";
    }
    // Reached only by a value outside the enumerators, which still gets a readable text.
    return "No candle provider is configured for this product.";
}

CandleRequestError CandleRequestError::from(CandleProviderError error) {
    // The code is the enumerator's own number, 0 for notConfigured, so reordering the enumerators
    // would change the codes that error comparisons see.
    return CandleRequestError{std::string(kCandleProviderErrorDomain), static_cast<int>(error),
                              std::string(describe(error))};
}

CandleRequestError cachedWindowReadError(std::string_view reason) {
    // Code 1 marks a fault while reading and 2 one while using the window; isCandleCacheFault
    // looks at the domain alone, so it accepts both.
    return CandleRequestError{std::string(kCandleCacheErrorDomain), 1,
                              "Reading the cached window failed: " + std::string(reason)};
}

CandleRequestError cachedWindowUseError(std::string_view reason) {
    return CandleRequestError{std::string(kCandleCacheErrorDomain), 2,
                              "Using the cached window failed: " + std::string(reason)};
}

void UnavailableCandleProvider::fetchRecentCandles(const std::string&, const std::string&, int,
                                                   RecentCandlesCompletion completion) {
    // Runs before this call returns. An empty completion is skipped, because calling an empty
    // std::function throws.
    if (completion) completion(CandleRequestError::from(CandleProviderError::notConfigured));
}

// The status handler is left unnamed because a request refused at once has no progress to report.
void UnavailableCandleProvider::fetchHistory(const std::string&, const std::string&, int,
                                             HistoryCompletion completion,
                                             CandleFetchStatusHandler) {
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
};

Hooks& hooks() {
    static Hooks* instance = new Hooks();  // never destroyed: queued posts may outlive main
    return *instance;
}

}  // namespace

CandleProviderFactory candleProviderFactory() {
    std::lock_guard lock(hooks().mutex);
    // The copy is made before the guard unlocks, so a concurrent set cannot change it midway.
    return hooks().factory;
}

void setCandleProviderFactory(CandleProviderFactory factory) {
    std::lock_guard lock(hooks().mutex);
    hooks().factory = factory ? std::move(factory) : defaultFactory();
}

std::shared_ptr<CandleProvider> makeCandleProvider(const std::string& symbol,
                                                   const std::string& timeframe) {
    // The factory runs on the returned copy with the mutex free, so a slow one does not hold up
    // other hook users.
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

void postCandleFetchStatus(const CandleFetchStatusHandler& to, std::string text, double fraction) {
    if (!to) return;
    // The handler is copied and the text moved into the task, since the caller's own may be gone
    // by the time the main thread runs it.
    platform::postToMain([to, text = std::move(text), fraction] { to(text, fraction); });
}

void resetCandleProviderHooksForTesting() {
    // One hold of the lock covers all three resets, so no getter runs between them.
    std::lock_guard lock(hooks().mutex);
    hooks().factory = defaultFactory();
    hooks().lookup = defaultLookup();
    hooks().credentials = defaultCredentials();
}

}  // namespace quillex::marketdata
