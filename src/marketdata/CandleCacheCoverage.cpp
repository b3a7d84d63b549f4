#include "marketdata/CandleCacheCoverage.h"

#include <simdjson.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <string_view>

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

std::optional<double> firstCachedTimestampMs(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(kHeadScanBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.empty() || !isValidUtf8(head)) return std::nullopt;
    std::size_t at = head.find(kCoverageMarker);
    if (at == std::string::npos) return std::nullopt;
    return readTimestampRun(head, at);
}

std::optional<double> lastCachedTimestampMs(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::streamoff from = size < static_cast<std::streamoff>(kTailScanBytes)
                              ? 0
                              : size - static_cast<std::streamoff>(kTailScanBytes);
    in.seekg(from);
    if (!in) return std::nullopt;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    std::string_view text = tail;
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
