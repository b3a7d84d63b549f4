#include "marketdata/CandleCacheCoverage.h"

#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <string_view>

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

// The number after "key": inside a flat object, whatever the member order and spacing.
std::optional<double> memberNumber(std::string_view object, std::string_view key) {
    std::size_t at = 0;
    while ((at = object.find(key, at)) != std::string_view::npos) {
        const bool quoted = at > 0 && object[at - 1] == '"' && at + key.size() < object.size() &&
                            object[at + key.size()] == '"';
        at += key.size();
        if (!quoted) continue;
        std::size_t i = at + 1;
        while (i < object.size() &&
               (object[i] == ' ' || object[i] == '\n' || object[i] == '\t' || object[i] == '\r'))
            ++i;
        if (i >= object.size() || object[i] != ':') continue;
        ++i;
        while (i < object.size() &&
               (object[i] == ' ' || object[i] == '\n' || object[i] == '\t' || object[i] == '\r'))
            ++i;
        std::size_t end = i;
        while (end < object.size() &&
               ((object[end] >= '0' && object[end] <= '9') || object[end] == '.' ||
                object[end] == 'e' || object[end] == 'E' || object[end] == '+' ||
                object[end] == '-'))
            ++end;
        double value = 0;
        if (!platform::parseDouble(object.substr(i, end - i), value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<Candlestick> flatCandle(std::string_view object) {
    double v[6];
    constexpr std::string_view keys[] = {"timestampMs", "open", "high", "low", "close", "volume"};
    for (int k = 0; k < 6; ++k) {
        auto value = memberNumber(object, keys[k]);
        if (!value || !std::isfinite(*value)) return std::nullopt;
        v[k] = *value;
    }
    if (!(v[1] > 0 && v[2] > 0 && v[3] > 0 && v[4] > 0)) return std::nullopt;
    return Candlestick{makeCandleId(), v[1], v[2], v[3], v[4], v[0] / 1000.0, v[5]};
}

// Candles from the end of `text` backwards, newest first, up to `count`.
std::vector<Candlestick> candlesFromEnd(std::string_view text, std::size_t count) {
    std::vector<Candlestick> newestFirst;
    std::size_t close = text.rfind('}');
    while (close != std::string_view::npos && newestFirst.size() < count) {
        // A flat object: the nearest "{" before this "}" with no other "}" between them.
        const std::size_t open = text.find_last_of("{}", close == 0 ? 0 : close - 1);
        if (open == std::string_view::npos || close == 0) break;
        if (text[open] == '}') {
            // Not flat (the root's closing brace): go on from the inner one.
            close = open;
            continue;
        }
        auto candle = flatCandle(text.substr(open, close - open + 1));
        if (!candle) {
            if (newestFirst.empty() && open > 0) {
                // Not a candle (a member after the list): keep looking further back.
                close = text.rfind('}', open - 1);
                continue;
            }
            break;
        }
        if (!newestFirst.empty() && !(candle->timestamp < newestFirst.back().timestamp)) break;
        newestFirst.push_back(*candle);
        if (open == 0) break;
        close = text.rfind('}', open - 1);
    }
    return newestFirst;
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

std::optional<std::vector<Candlestick>> lastCachedCandles(const fs::path& file, std::size_t count) {
    if (count == 0) return std::nullopt;
    // About 100 bytes a candle as written; a wider tail when spacing made them longer.
    std::size_t want = count * 128 + 1024;
    std::vector<Candlestick> newestFirst;
    while (true) {
        const auto tail = readSlice(file, true, want);
        if (!tail || tail->empty()) return std::nullopt;
        const bool wholeFile = tail->size() < want;
        std::string_view text = *tail;
        // The cut may fall inside an object: the first one is read only when whole.
        if (!wholeFile) {
            const std::size_t firstOpen = text.find('{');
            if (firstOpen == std::string_view::npos) return std::nullopt;
            text.remove_prefix(firstOpen);
        }
        newestFirst = candlesFromEnd(text, count);
        if (newestFirst.size() >= count || wholeFile || want >= kTailReadLimit) break;
        want *= 4;
    }
    if (newestFirst.empty()) return std::nullopt;
    return std::vector<Candlestick>(newestFirst.rbegin(), newestFirst.rend());
}

}  // namespace quillex::marketdata
