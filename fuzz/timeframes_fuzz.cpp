// Timeframe texts (signals/Timeframes.h): any bytes as a timeframe.
//
// Properties checked:
//  - timeframeMinutes is never negative, and equal for the text and its trimmed
//    (spaces and tabs), ASCII lower-cased form;
//  - for texts up to 64 bytes it equals a slow reading of the rule with std::regex: the first
//    match of "(\d+)([mh])" in the trimmed lower-cased text, "h" counting 60 minutes; 5 when
//    nothing matches, when the digits overflow a signed 64-bit integer, or when the hours
//    overflow it once counted in minutes;
//  - requiredBaseCandleCount follows its rule: 126 for a timeframe fetched directly (not a
//    multiple of 3, or 15, 30, 60 minutes), else 126 × (m / 3) + 20 + m, saturated at the
//    64-bit maximum; the target timeframe wins over the base one when given.
// The input is the text; for the two-text calls it is cut at its first NUL.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "signals/Timeframes.h"

namespace {

using quillex::signals::requiredBaseCandleCount;
using quillex::signals::timeframeMinutes;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

std::string trimmedLowerCased(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The rule read literally: a regular expression, and the number in 128 bits.
std::int64_t referenceMinutes(std::string_view text) {
    static const std::regex pattern("([0-9]+)([mh])");
    const std::string folded = trimmedLowerCased(text);
    std::smatch match;
    if (!std::regex_search(folded, match, pattern)) return 5;
    const std::string digits = match[1].str();
    __int128 number = 0;
    for (char c : digits) {
        number = number * 10 + (c - '0');
        if (number > kInt64Max) return 5;
    }
    if (match[2].str() == "h") number *= 60;
    if (number > kInt64Max) return 5;
    return static_cast<std::int64_t>(number);
}

std::int64_t referenceBaseCandleCount(std::int64_t m) {
    if (m % 3 != 0 || m == 15 || m == 30 || m == 60) return 126;
    const __int128 count = __int128{126} * (m / 3) + 20 + m;
    return count > kInt64Max ? kInt64Max : static_cast<std::int64_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::int64_t minutes = timeframeMinutes(text);
    FUZZ_CHECK(minutes >= 0, "timeframeMinutes is negative");
    FUZZ_CHECK(timeframeMinutes(trimmedLowerCased(text)) == minutes,
               "timeframeMinutes differs for the trimmed lower-cased text");
    if (size <= 64)
        FUZZ_CHECK(minutes == referenceMinutes(text), "timeframeMinutes differs from the rule");

    FUZZ_CHECK(requiredBaseCandleCount(text) == referenceBaseCandleCount(minutes),
               "requiredBaseCandleCount differs from its rule");
    const std::size_t cut = text.find('\0');
    if (cut != std::string_view::npos) {
        const std::string_view base = text.substr(0, cut);
        const std::string_view target = text.substr(cut + 1);
        FUZZ_CHECK(requiredBaseCandleCount(base, target) ==
                       referenceBaseCandleCount(timeframeMinutes(target)),
                   "requiredBaseCandleCount does not follow the target timeframe");
    }
    return 0;
}
