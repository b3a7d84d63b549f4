#include "platform/HttpClient.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/CivilCalendar.h"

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

namespace {

// "Wed, 21 Oct 2015 07:28:00 GMT", the one date form servers send today.
std::optional<double> httpDateSeconds(const std::string& text) {
    char weekday[4] = {};
    char monthName[4] = {};
    char zone[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", weekday, &day, monthName, &year,
                    &hour, &minute, &second, zone) != 8 ||
        std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (std::strcmp(monthName, kMonths[i]) == 0) month = i + 1;
    if (month == 0 || day < 1 || day > 31 || year < 1970 || year > 9999 || hour > 23 ||
        minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const auto days = daysFromCivil(year, month, static_cast<unsigned>(day));
    return static_cast<double>(days) * 86'400 + hour * 3'600 + minute * 60 + second;
}

}  // namespace

std::optional<double> retryAfterSeconds(const HttpHeaders& headers, double nowUnixSeconds) {
    for (const auto& [name, raw] : headers) {
        if (strcasecmp(name.c_str(), "Retry-After") != 0) continue;
        std::string value = raw;
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.pop_back();
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
        if (value.empty()) return std::nullopt;
        if (std::isdigit(static_cast<unsigned char>(value.front()))) {
            long long seconds = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (ec == std::errc::result_out_of_range) return 86'400.0 * 365;  // absurdly long
            if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
            return static_cast<double>(seconds);
        }
        const auto at = httpDateSeconds(value);
        if (!at) return std::nullopt;
        return std::max(0.0, *at - nowUnixSeconds);
    }
    return std::nullopt;
}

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
