#pragma once
// Keeps a cache's counting of the shipped sample windows in step with the stored keys.
#include <QObject>

namespace quillex::marketdata {

class AlpacaCredentialsStore;
class HistoricalCandleCache;

// Sets the cache's sample-window use now and whenever the keys change, for as long as
// `context` lives: with a key pair stored the samples are re-downloaded, so the header's
// count and the card badges leave them out; without one they are the history there is.
// Main thread.
void followKeysForSampleWindows(HistoricalCandleCache& cache, AlpacaCredentialsStore& credentials,
                                QObject* context);

}  // namespace quillex::marketdata
