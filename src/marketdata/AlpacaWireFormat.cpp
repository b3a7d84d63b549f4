/*
 * Builds the bars request URL and reads the answer back into candles, doing no I/O of its own. A
 * request turns its timeframe and times into the service's text forms, then appends the
 * percent-encoded page token when one is given. A reply goes through the page reader, which checks
 * each bar's time, prices and session before appending it and then returns the token for the next
 * page. Times are Unix seconds in UTC throughout; New York time matters just for the session test.
 */
#include "marketdata/AlpacaWireFormat.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/CivilCalendar.h"
#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"
#include "platform/SymbolGuard.h"
#include "signals/Timeframes.h"

namespace quillex::marketdata {
namespace {

constexpr double kSecondsPerDay = 86'400;

// Dates far outside any market history are clamped so the arithmetic stays defined.
double clampTime(double t) {
    constexpr double limit = 253'402'300'799.0;  // 9999-12-31T23:59:59Z
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so NaN and the
    // infinities become 0, the epoch.
    if (!std::isfinite(t)) return 0;
    return std::clamp(t, -limit, limit);
}

std::string formatTime(double unixSeconds, bool forRequest) {
    // Floor, not truncation, keeps times before 1970 in the right second: -0.5 becomes -1, which
    // is 1969-12-31 23:59:59.
    const auto whole = static_cast<std::int64_t>(std::floor(clampTime(unixSeconds)));
    const auto [day, second] = platform::splitDays(whole);
    const platform::CivilDate d = platform::civilFromDays(day);
    const int hour = static_cast<int>(second / 3600);
    const int minute = static_cast<int>(second / 60 % 60);
    const int sec = static_cast<int>(second % 60);
    char buf[48];
    if (forRequest)
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", d.year, d.month, d.day,
                      hour, minute, sec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d +0000", d.year, d.month,
                      d.day, hour, minute, sec);
    return buf;
}

std::string trimmedText(std::string_view s) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Nothing for a bar without a readable time or all four prices, or outside the session. The caller
// skips such a bar and goes on with the page.
std::optional<Candlestick> parseAlpacaBar(const simdjson::dom::object& bar) {
    std::string_view t;
    if (bar["t"].get(t) != simdjson::SUCCESS) return std::nullopt;
    const std::optional<double> time = parseAlpacaTimestamp(t);
    if (!time) return std::nullopt;
    double o, h, l, c;
    if (bar["o"].get(o) != simdjson::SUCCESS || bar["h"].get(h) != simdjson::SUCCESS ||
        bar["l"].get(l) != simdjson::SUCCESS || bar["c"].get(c) != simdjson::SUCCESS)
        return std::nullopt;
    if (!isRegularSessionBar(*time)) return std::nullopt;
    double v = 0;
    // The volume is optional: a missing, null or non-numeric one counts as 0 and the bar is kept.
    if (bar["v"].get(v) != simdjson::SUCCESS) v = 0;
    return Candlestick::make(o, h, l, c, *time, v);
}

}  // namespace

std::string alpacaTimeframeParameter(std::string_view timeframe) {
    const std::int64_t m = signals::timeframeMinutes(timeframe);
    // Minutes that do not make whole hours stay minutes: 90 gives "90Min", while 120 gives
    // "2Hour".
    if (m < 60 || m % 60 != 0) return std::to_string(m) + "Min";
    return std::to_string(m / 60) + "Hour";
}

std::optional<double> parseAlpacaTimestamp(std::string_view s) {
    // yyyy-MM-ddTHH:mm:ss[.f…](Z|±HH:mm)
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        // The length check comes before the characters are read, so a short text fails instead of
        // reading past its end; `out` is set just on success.
        if (pos + n > s.size()) return false;
        int v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        out = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    // Twenty characters are the shortest valid form, 19 of date and time plus a "Z". Testing the
    // size first makes the fixed positions below, and s[19] after them, valid to read.
    if (s.size() < 20 || !digits(0, 4, year) || s[4] != '-' || !digits(5, 2, month) ||
        s[7] != '-' || !digits(8, 2, day) || s[10] != 'T' || !digits(11, 2, hour) || s[13] != ':' ||
        !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > platform::daysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    if (s[pos] == '.') {
        ++pos;
        double scale = 0.1;
        const std::size_t first = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point needs at least one digit after it, so "14:30:00.Z" is refused.
        if (pos == first) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        // The bound on pos + 3 is tested before the colon is read, because the text may end right
        // after the offset's hours.
        if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is local time minus UTC, so it is subtracted at the end: 09:30 at "-05:00"
        // has -18000 and becomes 14:30 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;  // a local time names no instant
    }
    // Text left after the zone makes the whole timestamp malformed.
    if (pos != s.size()) return std::nullopt;
    const double days = static_cast<double>(
        platform::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
    // For "2024-03-01T14:30:00Z" this is 19783 days * 86400 + 52200 = 1709303400.
    return days * kSecondsPerDay + hour * 3600.0 + minute * 60.0 + second + fraction -
           offsetSeconds;
}

bool isRegularSessionBar(double unixSeconds) {
    if (!std::isfinite(unixSeconds)) return false;
    // The minute comes from New York local time, so the session keeps its local hours across
    // daylight saving changes although its UTC hours shift.
    const int m = platform::NewYorkTime::minuteOfDay(
        static_cast<std::int64_t>(std::floor(clampTime(unixSeconds))));
    return platform::isRegularSessionMinute(m);
}

std::string alpacaRequestTime(double unixSeconds) {
    return formatTime(unixSeconds, true);
}
std::string consoleDateDescription(double unixSeconds) {
    return formatTime(unixSeconds, false);
}

std::string alpacaBarsPageUrl(std::string_view baseUrl, std::string_view symbol,
                              std::string_view timeframe, double start, double end,
                              const std::optional<std::string>& pageToken) {
    std::string base(baseUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + "/v2/stocks/" +
                      platform::percentEncode(platform::upperCasedSymbol(symbol)) + "/bars";
    url += "?timeframe=" + alpacaTimeframeParameter(timeframe);
    url += "&start=" + alpacaRequestTime(start);
    url += "&end=" + alpacaRequestTime(end);
    url += "&limit=" + std::to_string(kBarsPerPage) + "&adjustment=all&feed=sip&sort=asc";
    // Tokens are opaque base64-like texts: "+", "/" and "=" must reach the server intact.
    if (pageToken) url += "&page_token=" + platform::percentEncode(*pageToken);
    return url;
}

std::string alpacaErrorBodyText(const std::string& body) {
    // The check covers the raw body before trimming, so one malformed byte anywhere gives the
    // empty text.
    return simdjson::validate_utf8(body.data(), body.size()) ? trimmedText(body) : std::string();
}

AlpacaBarsPageReader::AlpacaBarsPageReader() : parser_(std::make_unique<simdjson::dom::parser>()) {}
// Defined here, where simdjson's parser is a complete type; the header just declares it, and the
// unique_ptr could not delete it there.
AlpacaBarsPageReader::~AlpacaBarsPageReader() = default;

std::optional<AlpacaBarsPage> AlpacaBarsPageReader::read(const std::string& body,
                                                         std::vector<Candlestick>& bars) {
    simdjson::dom::element root;
    // The parsed elements and the string views taken from them live in parser_'s buffers until the
    // next parse, so whatever outlives this call is copied out.
    if (parser_->parse(body).get(root) != simdjson::SUCCESS || !root.is_object())
        return std::nullopt;
    const simdjson::dom::object top = root.get_object().value_unsafe();

    simdjson::dom::array items;
    if (top["bars"].get(items) == simdjson::SUCCESS) {
        // `bars` may already hold earlier pages, so the rollback below has to return to this size
        // and not to empty.
        const std::size_t before = bars.size();
        for (simdjson::dom::element item : items) {
            simdjson::dom::object bar;
            if (item.get(bar) != simdjson::SUCCESS) {
                // One item that is not an object drops what this page added: after [bar, 5] the
                // list is as it was before the call. The token is still read, so paging can go on.
                bars.resize(before);
                break;
            }
            if (auto candle = parseAlpacaBar(bar)) bars.push_back(*candle);
        }
    }

    AlpacaBarsPage page;
    std::string_view token;
    // A null, missing or empty token fails this test and leaves nextPageToken unset, which ends
    // the paging.
    if (top["next_page_token"].get(token) == simdjson::SUCCESS && !token.empty())
        page.nextPageToken = std::string(token);
    return page;
}

}  // namespace quillex::marketdata
