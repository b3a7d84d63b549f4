#include "marketdata/MarketDataAddress.h"

#include <cstdlib>
#include <string_view>

#include "marketdata/AlpacaCandleProvider.h"
#include "platform/HttpClient.h"

namespace quillex::marketdata {
namespace {

std::string loopbackOverride() {
    const char* value = std::getenv(kMarketDataUrlVariable);
    if (value == nullptr) return {};
    const std::string_view text(value);
    // Plain http to this machine only: a remote host, even over https, is no override.
    if (!platform::isSecureOrLoopbackBaseUrl(text, /*allowLoopbackHttp=*/true) ||
        platform::isSecureOrLoopbackBaseUrl(text, /*allowLoopbackHttp=*/false))
        return {};
    return std::string(text);
}

}  // namespace

std::string marketDataBaseUrl() {
    std::string override = loopbackOverride();
    return override.empty() ? std::string(AlpacaCandleProvider::kDefaultBaseUrl) : override;
}

bool marketDataGoesToLoopback() {
    return !loopbackOverride().empty();
}

std::shared_ptr<platform::HttpClient> marketDataHttpClient() {
    if (!marketDataGoesToLoopback()) return platform::sharedHttpClient();
    static const std::shared_ptr<platform::HttpClient> loopback =
        platform::makeCurlHttpClient({.allowLoopbackHttp = true});
    return loopback;
}

}  // namespace quillex::marketdata
