// The window file reader of the candle cache (decodeCachedWindow, marketdata/CandleWindowFile.h).
//
// Properties checked, on any text:
//  - a text the reader accepts is well-formed JSON (as nlohmann's strict reader sees it) nested
//    at most kCachedWindowMaxDepth levels deep;
//  - every number of an accepted window is finite;
//  - an accepted window written again by the encoder reads back as the same window: symbol
//    (which the encoder writes upper-cased), granularity, months, savedAt and every candle price
//    and volume bit for bit, timestamps within one part in 10^15 (the file holds milliseconds, the
//    candle seconds);
//  - what the encoder writes is accepted again;
//  - on the text grown longer than a file chunk (filler candles in the writer's layout put in
//    front of its own candles, so they fall across the first chunk's end at an offset the
//    input picks), the one-pass reader reading the file chunk by chunk accepts only what the
//    general parser accepts, with the same candles bit for bit (where it gives up, the file's
//    decode is the parser's): the same candles, or the same refusal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "JsonText.h"
#include "marketdata/CandleWindowFile.h"
#include "platform/SymbolGuard.h"

namespace {

using quillex::marketdata::decodeCachedWindow;
using quillex::marketdata::DecodedCachedWindow;
using quillex::marketdata::encodeCachedWindow;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool closeTimestamps(double a, double b) {
    return a == b || std::fabs(a - b) <= 1e-15 * std::fmax(std::fabs(a), std::fabs(b));
}

void checkWindowsMatch(const DecodedCachedWindow& a, const DecodedCachedWindow& b) {
    FUZZ_CHECK(a.symbol == b.symbol && a.granularity == b.granularity && a.months == b.months,
               "the header changed on a round trip");
    FUZZ_CHECK(sameBits(a.savedAt, b.savedAt), "savedAt changed on a round trip");
    FUZZ_CHECK(a.candles.size() == b.candles.size(), "the candle count changed on a round trip");
    for (std::size_t i = 0; i < a.candles.size(); ++i) {
        const auto& x = a.candles[i];
        const auto& y = b.candles[i];
        FUZZ_CHECK(sameBits(x.open, y.open) && sameBits(x.high, y.high) && sameBits(x.low, y.low) &&
                       sameBits(x.close, y.close) && sameBits(x.volume, y.volume),
                   "a candle's prices or volume changed on a round trip");
        FUZZ_CHECK(closeTimestamps(x.timestamp, y.timestamp),
                   "a candle's time moved on a round trip");
    }
}

bool sameWindow(const DecodedCachedWindow& a, const DecodedCachedWindow& b) {
    if (a.symbol != b.symbol || a.granularity != b.granularity || a.months != b.months ||
        !sameBits(a.savedAt, b.savedAt) || a.candles.size() != b.candles.size())
        return false;
    for (std::size_t i = 0; i < a.candles.size(); ++i) {
        const auto& x = a.candles[i];
        const auto& y = b.candles[i];
        if (!sameBits(x.open, y.open) || !sameBits(x.high, y.high) || !sameBits(x.low, y.low) ||
            !sameBits(x.close, y.close) || !sameBits(x.volume, y.volume) ||
            !sameBits(x.timestamp, y.timestamp))
            return false;
    }
    return true;
}

// The file chunk of the reader (platform/FileChunks.cpp) and the room around its end that the
// filler places the input's own candles in.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kSpread = 3 * 4096;

void checkLongerThanAChunk(std::string_view text) {
    constexpr std::string_view marker = "\"candles\":[";
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return;
    const std::size_t insert = at + marker.size();
    const std::string_view rest = text.substr(insert);
    const bool emptyList = !rest.empty() && rest.front() == ']';
    // Where the input's candles begin: somewhere across the first chunk's end, by the input.
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    const std::size_t target = kChunkBytes - kSpread / 2 + static_cast<std::size_t>(h % kSpread);

    std::string longer(text.substr(0, insert));
    longer.reserve(target + text.size() + 128);
    std::uint64_t n = 0;
    while (longer.size() < target) {
        longer += "{\"timestampMs\":";
        longer += std::to_string(1'600'000'000'000ULL + 60'000 * n++);
        longer += ",\"open\":101.25,\"high\":102,\"low\":100.5,\"close\":101.5,\"volume\":1200},";
    }
    if (emptyList) longer.pop_back();  // no comma before the list's end
    longer += rest;

    const auto file = quillex::fuzz::runFolder() / "window.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(longer.data(), static_cast<std::streamsize>(longer.size()));
        FUZZ_CHECK(out.good(), "cannot write the long window file");
    }
    const auto parsed = quillex::marketdata::decodeWithGeneralParser(longer);
    const auto chunked = quillex::marketdata::decodeWrittenLayoutFile(file);
    // Where the one-pass reader gives up, the file's decode is the parser's own.
    if (chunked)
        FUZZ_CHECK(parsed && sameWindow(*chunked, *parsed),
                   "the one-pass reader read a long file other than the parser reads its text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkLongerThanAChunk(text);
    const auto window = decodeCachedWindow(text);
    if (!window) return 0;

    FUZZ_CHECK(nlohmann::json::accept(text.begin(), text.end()),
               "the reader accepted text that is not JSON");
    FUZZ_CHECK(quillex::fuzz::nestingDepth(text) <= quillex::marketdata::kCachedWindowMaxDepth,
               "the reader accepted text nested too deep");
    FUZZ_CHECK(std::isfinite(window->savedAt), "savedAt is not finite");
    for (const auto& c : window->candles)
        FUZZ_CHECK(std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) &&
                       std::isfinite(c.close) && std::isfinite(c.volume) &&
                       std::isfinite(c.timestamp),
                   "a candle number is not finite");

    // savedAt is stored in the 2001 epoch; the encoder takes Unix seconds.
    const double savedAtUnix = window->savedAt + quillex::marketdata::kReferenceDateOffsetSeconds;
    std::string again;
    if (!encodeCachedWindow(again, window->symbol, window->granularity, window->months, savedAtUnix,
                            window->candles))
        return 0;  // a timestamp near the double range overflows in milliseconds
    const auto reread = decodeCachedWindow(again);
    FUZZ_CHECK(reread.has_value(), "the reader refused what the encoder wrote");
    // savedAt passes through an addition and a subtraction of the epoch offset.
    DecodedCachedWindow expected = *window;
    expected.savedAt = savedAtUnix - quillex::marketdata::kReferenceDateOffsetSeconds;
    expected.symbol = quillex::platform::upperCasedSymbol(expected.symbol);
    checkWindowsMatch(expected, *reread);
    return 0;
}
