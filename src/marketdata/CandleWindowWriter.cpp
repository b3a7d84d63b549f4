#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/CandleWindowFile.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

namespace quillex::marketdata {

namespace {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Appends a JSON number; false for NaN or infinity, which JSON cannot hold. Whole numbers
// below 2^53 are written without a fraction or exponent (timestamps, volumes), everything
// else in the shortest text that reads back to the same double.
inline bool appendNumber(char*& p, double value) {
    if (!std::isfinite(value)) return false;
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        auto r = std::to_chars(p, p + 32, static_cast<std::int64_t>(value));
        p = r.ptr;
        return true;
    }
    // Prices are mostly whole cents. When cents / 100 rounds back to exactly this double, the
    // two-decimal text is the shortest one that reads back to it: write it directly, which
    // is several times faster than the general shortest-text search.
    if (std::fabs(value) < 1e13) {
        const double cents = std::round(value * 100.0);
        if (cents / 100.0 == value) {
            auto whole = static_cast<std::int64_t>(cents);
            if (whole < 0) {
                *p++ = '-';
                whole = -whole;
            }
            auto r = std::to_chars(p, p + 24, whole / 100);
            p = r.ptr;
            const int fraction = static_cast<int>(whole % 100);
            *p++ = '.';
            *p++ = static_cast<char>('0' + fraction / 10);
            if (fraction % 10 != 0) *p++ = static_cast<char>('0' + fraction % 10);
            return true;
        }
    }
    auto r = std::to_chars(p, p + 32, value);
    p = r.ptr;
    return true;
}

inline void appendLiteral(char*& p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
}

}  // namespace

bool encodeCachedWindow(std::string& out, std::string_view symbol, std::string_view granularity,
                        std::int64_t months, double savedAtUnixSeconds,
                        const std::vector<Candlestick>& candles) {
    out.clear();
    out += "{\"symbol\":";
    appendJsonString(out, platform::upperCasedSymbol(symbol));
    out += ",\"granularity\":";
    appendJsonString(out, granularity);
    out += ",\"months\":";
    platform::appendInteger(out, months);
    out += ",\"savedAt\":";
    {
        double savedAt = savedAtUnixSeconds - kReferenceDateOffsetSeconds;
        if (!std::isfinite(savedAt)) return false;
        char buf[40];
        char* p = buf;
        appendNumber(p, savedAt);
        out.append(buf, p);
    }
    out += ",\"candles\":[";
    // Candles are written in blocks into a scratch buffer through a raw pointer (no bounds
    // checks per character) and appended; the output is reserved for about 100 bytes a candle
    // so it seldom grows, and nothing is zero-filled in advance.
    constexpr std::size_t maxPerCandle = 6 * 32 + 70;  // six numbers and the keys
    constexpr std::size_t blockCandles = 1024;
    out.reserve(out.size() + candles.size() * 104 + 16);
    auto block = std::make_unique_for_overwrite<char[]>(blockCandles * maxPerCandle);
    bool first = true;
    for (std::size_t start = 0; start < candles.size(); start += blockCandles) {
        const std::size_t end = std::min(candles.size(), start + blockCandles);
        char* p = block.get();
        for (std::size_t i = start; i < end; ++i) {
            const Candlestick& c = candles[i];
            if (!first) *p++ = ',';
            first = false;
            appendLiteral(p, "{\"timestampMs\":");
            if (!appendNumber(p, c.timestamp * 1000.0)) return false;
            appendLiteral(p, ",\"open\":");
            if (!appendNumber(p, c.open)) return false;
            appendLiteral(p, ",\"high\":");
            if (!appendNumber(p, c.high)) return false;
            appendLiteral(p, ",\"low\":");
            if (!appendNumber(p, c.low)) return false;
            appendLiteral(p, ",\"close\":");
            if (!appendNumber(p, c.close)) return false;
            appendLiteral(p, ",\"volume\":");
            if (!appendNumber(p, c.volume)) return false;
            *p++ = '}';
        }
        out.append(block.get(), p);
    }
    out += "]}";
    return true;
}

}  // namespace quillex::marketdata
