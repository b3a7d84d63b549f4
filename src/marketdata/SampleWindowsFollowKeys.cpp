/*
 * Turns the presence of credentials into a cache setting, once at the call and again on each
 * change signal.
 */
#include "marketdata/SampleWindowsFollowKeys.h"

#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"

namespace quillex::marketdata {

void followKeysForSampleWindows(HistoricalCandleCache& cache, AlpacaCredentialsStore& credentials,
                                QObject* context) {
    // Holds references, so the cache must outlive the connection, which ends with the context or
    // the store.
    auto follow = [&cache, &credentials] {
        cache.setSampleWindowUse(credentials.hasCredentials() ? SampleWindowUse::skip
                                                              : SampleWindowUse::allow);
    };
    QObject::connect(&credentials, &AlpacaCredentialsStore::hasCredentialsChanged, context, follow);
    follow();
}

}  // namespace quillex::marketdata
