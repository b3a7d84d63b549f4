/*
 * Holds the HTTP decisions that need no connection: which failures count as never having
 * connected, how long a response asks to wait, and which base addresses are acceptable. The
 * functions share no state, and the current time is passed in.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillex::platform {

bool isConnectFailure(HttpTransportError error) {
    switch (error) {
        case HttpTransportError::cannotConnect:
        case HttpTransportError::cannotFindHost:
        case HttpTransportError::notConnectedToInternet:
        case HttpTransportError::connectTimedOut:
            return true;
        default:
            return false;
    }
}

std::optional<double> retryAfterSeconds(const HttpHeaders& headers, double nowUnixSeconds) {
    for (const auto& [name, raw] : headers) {
        // Header names are compared without case, and the first match decides: if its value is
        // unreadable, later ones are not tried.
        if (strcasecmp(name.c_str(), "Retry-After") != 0) continue;
        std::string value = raw;
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.pop_back();
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
        if (value.empty()) return std::nullopt;
        // A leading digit selects the seconds form, which must be digits to the end: "120" gives
        // 120, while "120s" gives nothing. Everything else is tried as a date.
        if (std::isdigit(static_cast<unsigned char>(value.front()))) {
            long long seconds = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // A number too large for long long still means a long wait, so it becomes 365 days
            // instead of counting as unreadable.
            if (ec == std::errc::result_out_of_range) return 86'400.0 * 365;  // absurdly long
            if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
            return static_cast<double>(seconds);
        }
        // libcurl reads all three HTTP date forms (RFC 1123, RFC 850 and asctime).
        const time_t at = curl_getdate(value.c_str(), nullptr);
        if (at == -1) return std::nullopt;
        // A date 60 seconds ahead of nowUnixSeconds gives 60; one already past gives 0, never a
        // negative wait.
        return std::max(0.0, static_cast<double>(at) - nowUnixSeconds);
    }
    return std::nullopt;
}

bool isSecureOrLoopbackBaseUrl(std::string_view baseUrl, bool allowLoopbackHttp) {
    auto startsWith = [&](std::string_view prefix) {
        return baseUrl.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), baseUrl.begin(), [](char p, char c) {
                   // Only the address is lowered, so the prefixes passed in must be lower case.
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
