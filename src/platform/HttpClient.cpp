#include "platform/HttpClient.h"

#include <algorithm>

namespace quillex::platform {

bool isSecureOrLoopbackBaseUrl(std::string_view baseUrl, bool allowLoopbackHttp) {
    auto startsWith = [&](std::string_view prefix) {
        return baseUrl.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), baseUrl.begin(), [](char p, char c) {
                   return p == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
               });
    };
    if (startsWith("https://")) return baseUrl.size() > 8;
    if (!allowLoopbackHttp) return false;
    for (std::string_view loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (startsWith(loopback)) {
            const std::string_view rest = baseUrl.substr(loopback.size());
            if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
        }
    }
    return false;
}

}  // namespace quillex::platform
