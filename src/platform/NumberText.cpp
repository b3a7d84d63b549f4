/*
 * Turns numbers into text and back with std::to_chars and std::from_chars, which ignore the
 * locale. The append functions do the formatting on a stack buffer and add to the caller's string;
 * the text functions run them on an empty one. Floating-point values go through appendNonFinite
 * first, so the later steps see finite numbers only.
 */
#include "platform/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quillex::platform {
namespace {
// True means the text is already written and the caller must stop. The sign of a NaN is dropped.
bool appendNonFinite(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}
}  // namespace

void appendFixed(std::string& out, double value, int decimals) {
    if (appendNonFinite(out, value)) return;
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec == std::errc()) {
        out.append(buf, res.ptr);
        return;
    }
    // Too long for the buffer (up to 309 integer digits plus the decimals): write in place.
    const std::size_t start = out.size();
    // 312 leaves room for a sign, 309 digits and the point. A negative count formats with 6
    // decimals, hence the minimum.
    out.resize(start + 312 + static_cast<std::size_t>(std::max(decimals, 6)));
    res = std::to_chars(out.data() + start, out.data() + out.size(), value,
                        std::chars_format::fixed, decimals);
    // Cuts the unused tail, or restores the old text on failure.
    out.resize(res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - out.data()) : start);
}

std::string fixedText(double value, int decimals) {
    std::string s;
    appendFixed(s, value, decimals);
    return s;
}

void appendShortest(std::string& out, double value) {
    if (appendNonFinite(out, value)) return;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string shortestText(double value) {
    std::string s;
    appendShortest(s, value);
    return s;
}

void appendShortestDecimal(std::string& out, double value) {
    if (appendNonFinite(out, value)) return;
    constexpr double kFixedFrom = 1e-4;
    constexpr double kFixedBelow = 9007199254740992.0;  // 2^53
    const double magnitude = std::fabs(value);
    // Zero needs its own test because it lies below kFixedFrom.
    const bool fixed = magnitude == 0 || (magnitude >= kFixedFrom && magnitude < kFixedBelow);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value,
                             fixed ? std::chars_format::fixed : std::chars_format::scientific);
    out.append(buf, res.ptr);
    // 1600 comes out as "1600" and gains ".0"; 1600.5 already has its point.
    if (fixed && std::find(buf, res.ptr, '.') == res.ptr) out += ".0";
}

std::string shortestDecimalText(double value) {
    std::string s;
    appendShortestDecimal(s, value);
    return s;
}

void appendInteger(std::string& out, std::int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string integerText(std::int64_t value) {
    std::string s;
    appendInteger(s, value);
    return s;
}

std::string groupedIntegerText(std::int64_t value) {
    std::string digits = integerText(value);
    std::size_t start = (value < 0) ? 1 : 0;
    std::string out = digits.substr(0, start);
    std::size_t n = digits.size() - start;
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes in where a multiple of three digits remains: for 1234567 at i = 1 (6 left)
        // and i = 4 (3 left). The sign is outside the count.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[start + i];
    }
    return out;
}

namespace {
// from_chars takes no "+"; one is allowed, but not in front of a "-".
bool dropPlusSign(std::string_view& text) {
    if (text.empty() || text.front() != '+') return true;
    text.remove_prefix(1);
    // A lone "+" passes here as empty text, which from_chars then rejects.
    return text.empty() || text.front() != '-';
}
}  // namespace

bool parseDouble(std::string_view text, double& out) {
    if (!dropPlusSign(text)) return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be used up: "1.5x" fails, though out then already holds 1.5.
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

bool parseInt64(std::string_view text, std::int64_t& out) {
    if (!dropPlusSign(text)) return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace quillex::platform
