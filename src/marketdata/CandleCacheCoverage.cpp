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

}  // namespace quillex::marketdata
