#include "marketdata/MarketDataAddress.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "marketdata/AlpacaCandleProvider.h"
#include "platform/ConsoleLog.h"
#include "platform/HttpClient.h"

namespace quillex::marketdata {
namespace {

// Says once per value that it is ignored, however often the address is asked for. The value
// itself is not repeated: an address may carry a user name and password.
void tellRefused(std::string_view value) {
    static std::mutex mutex;
    static std::string told;
    {
        std::lock_guard lock(mutex);
        if (told == value) return;
        told = value;
    }
    platform::writeConsoleLine(std::string("⚠️ ") + kMarketDataUrlVariable +
                               " is ignored: only a plain http address on this machine "
                               "(http://127.0.0.1:<port>) can stand in for the market-data "
                               "service; requests go to " +
                               std::string(AlpacaCandleProvider::kDefaultBaseUrl) + "\n");
}

std::string loopbackOverride() {
    const char* value = std::getenv(kMarketDataUrlVariable);
    if (value == nullptr || *value == '\0') return {};
    const std::string_view text(value);
    // Plain http to this machine only: a remote host, even over https, is no override.
    if (!platform::isSecureOrLoopbackBaseUrl(text, /*allowLoopbackHttp=*/true) ||
        platform::isSecureOrLoopbackBaseUrl(text, /*allowLoopbackHttp=*/false)) {
        tellRefused(text);
        return {};
    }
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
