#include "marketdata/CandleCacheCoverage.h"

#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <span>
#include <string_view>

#include "marketdata/CandleBuffers.h"
#include "marketdata/CandleWindowFile.h"
#include "platform/FileChunks.h"
#include "platform/NumberText.h"

namespace quillex::marketdata {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCoverageMarker = "\"timestampMs\":";
constexpr std::size_t kHeadScanBytes = 8192;
constexpr std::size_t kTailScanBytes = 4096;
// The most of a window's end read for its newest candles.
constexpr std::size_t kTailReadLimit = 4 << 20;

std::optional<double> readTimestampRun(std::string_view text, std::size_t markerAt) {
    std::size_t start = markerAt + kCoverageMarker.size();
    std::size_t end = start;
    while (end < text.size()) {
        char c = text[end];
        if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+') {
            ++end;
        } else {
            break;
        }
    }
    double value = 0;
    if (!platform::parseDouble(text.substr(start, end - start), value)) return std::nullopt;
    return value;
}

bool isValidUtf8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

// The newest run of candles a chart can draw: from the newest back while prices are positive
// and times fall, oldest first.
std::vector<Candlestick> newestDrawableRun(std::span<const Candlestick> candles) {
    std::size_t first = candles.size();
    while (first > 0) {
        const Candlestick& c = candles[first - 1];
        if (!(c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0)) break;
        if (first < candles.size() && !(c.timestamp < candles[first].timestamp)) break;
        --first;
    }
    return std::vector<Candlestick>(candles.begin() + static_cast<std::ptrdiff_t>(first),
                                    candles.end());
}

}  // namespace

std::string CandleCacheCoverage::label() const {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto monthYear = [](double unixSeconds) -> std::string {
        if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1e15) return "?";
        std::time_t t = static_cast<std::time_t>(std::floor(unixSeconds));
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) return "?";
        return std::string(months[local.tm_mon]) + " " +
               platform::integerText(local.tm_year + 1900);
    };
    return "Cached " + monthYear(first) + " – " + monthYear(last);
}

namespace {
// Up to `count` bytes from `offset` of the regular file (opened so that nothing under the name
// can block), with the file's size; nothing when it is not a readable regular file.
std::optional<std::string> readSlice(const fs::path& file, bool fromEnd, std::size_t count) {
    std::uint64_t size = 0;
    const int fd = platform::openRegularFile(file, size);
    if (fd < 0) return std::nullopt;
    const std::uint64_t offset = fromEnd && size > count ? size - count : 0;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, size)), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}
}  // namespace

std::optional<double> firstCachedTimestampMs(const fs::path& file) {
    const auto head = readSlice(file, false, kHeadScanBytes);
    if (!head || head->empty() || !isValidUtf8(*head)) return std::nullopt;
    std::size_t at = head->find(kCoverageMarker);
    if (at == std::string::npos) return std::nullopt;
    return readTimestampRun(*head, at);
}

std::optional<double> lastCachedTimestampMs(const fs::path& file) {
    const auto tail = readSlice(file, true, kTailScanBytes);
    if (!tail) return std::nullopt;
    std::string_view text = *tail;
    if (!isValidUtf8(text)) {
        // The cut may fall inside a multi-byte character.
        if (text.size() < 4) return std::nullopt;
        text.remove_prefix(4);
        if (!isValidUtf8(text)) return std::nullopt;
    }
    std::size_t at = text.rfind(kCoverageMarker);
    if (at == std::string_view::npos) return std::nullopt;
    return readTimestampRun(text, at);
}

std::optional<std::vector<Candlestick>> lastCachedCandles(const fs::path& file, std::size_t count,
                                                          std::size_t firstReadBytes) {
    if (count == 0) return std::nullopt;
    // About 100 bytes a candle as written; a wider end when that was not enough.
    std::size_t want = firstReadBytes > 0 ? firstReadBytes : count * 128 + 1024;
    std::vector<Candlestick> newestFirst;
    newestFirst.reserve(count);
    bool complete = false;
    while (true) {
        const auto tail = readSlice(file, true, want);
        if (!tail) return std::nullopt;
        const bool wholeFile = tail->size() < want;
        const WrittenLayoutTail read = readWrittenLayoutTail(*tail, count, newestFirst);
        complete = read == WrittenLayoutTail::complete;
        if (complete || read == WrittenLayoutTail::elsewhere || wholeFile || want >= kTailReadLimit)
            break;
        want = std::min(want * 4, kTailReadLimit);
    }
    std::vector<Candlestick> oldestFirst;
    if (complete) {
        oldestFirst.assign(newestFirst.rbegin(), newestFirst.rend());
    } else {
        // Not the writer's layout, or not conclusive from the end: what the window reader
        // reads of the whole file, so the preview never shows what a load would refuse.
        auto window = decodeCachedWindowFile(file);
        if (!window) return std::nullopt;
        const std::size_t kept = std::min(count, window->candles.size());
        oldestFirst.assign(window->candles.end() - static_cast<std::ptrdiff_t>(kept),
                           window->candles.end());
        recycleCandleBuffer(std::move(window->candles));
    }
    auto run = newestDrawableRun(oldestFirst);
    if (run.empty()) return std::nullopt;
    return run;
}

}  // namespace quillex::marketdata
