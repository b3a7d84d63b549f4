#pragma once
// Where the application's market-data requests (bars and corporate actions) go. Normally the
// Alpaca host; for measuring and testing against a stand-in of the service on this machine,
// the environment variable QUILLEX_MARKET_DATA_URL may name a loopback address
// ("http://127.0.0.1:8089"). Any other value is ignored, so keys never leave for a host the
// user did not choose; one console line says so.
#include <memory>
#include <string>

#include "platform/HttpClient.h"

namespace quillex::marketdata {

inline constexpr const char* kMarketDataUrlVariable = "QUILLEX_MARKET_DATA_URL";

// The base address the process-wide market-data clients use.
std::string marketDataBaseUrl();
// Whether that address is a loopback stand-in (its HTTP client must then allow plain http).
bool marketDataGoesToLoopback();
// The one pooled client the market-data requests share (plain http only for a loopback
// stand-in).
std::shared_ptr<platform::HttpClient> marketDataHttpClient();

}  // namespace quillex::marketdata
