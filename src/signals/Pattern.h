#pragma once
// The signals a bot can trade. Settings, run logs and activity records store the raw values,
// so they never change. The enumeration, its texts and lists are header-only constants; only
// the dispatch to the detectors needs the signals library.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillex::signals {

struct Candlestick;
class TradingLogic;

enum class Pattern : std::int64_t {
    testerSmoke = 1,
    five = 5,
    six = 6,
    seven = 7,
    eight = 8,
    nine = 9,
    ten = 10,
    eleven = 11,
    twelve = 12,
    thirteen = 13,
    fourteen = 14,
    fifteen = 15,
    sixteen = 16,
    seventeen = 17,
    eighteen = 18,
    nineteen = 19,
    twenty = 20,
    twentyOne = 21,
    hammer = 101,
    engulfing = 102,
    morningStar = 103,
    harami = 104,
    piercingLine = 105,
    threeSoldiers = 106,
};

namespace detail {
inline constexpr std::array<Pattern, 24> allPatternCases{
    Pattern::testerSmoke, Pattern::five,      Pattern::six,          Pattern::seven,
    Pattern::eight,       Pattern::nine,      Pattern::ten,          Pattern::eleven,
    Pattern::twelve,      Pattern::thirteen,  Pattern::fourteen,     Pattern::fifteen,
    Pattern::sixteen,     Pattern::seventeen, Pattern::eighteen,     Pattern::nineteen,
    Pattern::twenty,      Pattern::twentyOne, Pattern::hammer,       Pattern::engulfing,
    Pattern::morningStar, Pattern::harami,    Pattern::piercingLine, Pattern::threeSoldiers,
};
}  // namespace detail

constexpr std::int64_t rawValue(Pattern p) {
    return static_cast<std::int64_t>(p);
}

// The case with that raw value; none for the gaps (2–4, 22–100, above 106) and below 1.
constexpr std::optional<Pattern> patternFromRawValue(std::int64_t raw) {
    if (raw == 1 || (raw >= 5 && raw <= 21) || (raw >= 101 && raw <= 106))
        return static_cast<Pattern>(raw);
    return std::nullopt;
}

// The paired patterns' family names, as the activity pane and the pattern guide title them;
// absent for the others.
constexpr std::optional<std::string_view> familyName(Pattern p) {
    switch (p) {
        case Pattern::hammer:
            return "Hammer / Shooting Star";
        case Pattern::engulfing:
            return "Engulfing";
        case Pattern::morningStar:
            return "Morning / Evening Star";
        case Pattern::harami:
            return "Harami";
        case Pattern::piercingLine:
            return "Piercing / Dark Cloud";
        case Pattern::threeSoldiers:
            return "Soldiers / Crows";
        default:
            return std::nullopt;
    }
}

// The case name, as the log lines, status texts and the pattern guide show it.
constexpr std::string_view description(Pattern p) {
    switch (p) {
        case Pattern::testerSmoke:
            return "testerSmoke";
        case Pattern::five:
            return "five";
        case Pattern::six:
            return "six";
        case Pattern::seven:
            return "seven";
        case Pattern::eight:
            return "eight";
        case Pattern::nine:
            return "nine";
        case Pattern::ten:
            return "ten";
        case Pattern::eleven:
            return "eleven";
        case Pattern::twelve:
            return "twelve";
        case Pattern::thirteen:
            return "thirteen";
        case Pattern::fourteen:
            return "fourteen";
        case Pattern::fifteen:
            return "fifteen";
        case Pattern::sixteen:
            return "sixteen";
        case Pattern::seventeen:
            return "seventeen";
        case Pattern::eighteen:
            return "eighteen";
        case Pattern::nineteen:
            return "nineteen";
        case Pattern::twenty:
            return "twenty";
        case Pattern::twentyOne:
            return "twentyOne";
        case Pattern::hammer:
            return "hammer";
        case Pattern::engulfing:
            return "engulfing";
        case Pattern::morningStar:
            return "morningStar";
        case Pattern::harami:
            return "harami";
        case Pattern::piercingLine:
            return "piercingLine";
        case Pattern::threeSoldiers:
            return "threeSoldiers";
    }
    return {};
}

// Every case in declaration order.
constexpr std::span<const Pattern> allPatterns() {
    return detail::allPatternCases;
}
// five … twentyOne: the 17 multi-candle sequences.
constexpr std::span<const Pattern> proPatterns() {
    return allPatterns().subspan(1, 17);
}
// hammer … threeSoldiers.
constexpr std::span<const Pattern> traditionalPatterns() {
    return allPatterns().subspan(18, 6);
}
// Every case a user may enable: all but testerSmoke.
constexpr std::span<const Pattern> selectablePatterns() {
    return allPatterns().subspan(1);
}

constexpr bool isProPattern(Pattern p) {
    return rawValue(p) >= 5 && rawValue(p) <= 21;
}
constexpr bool isTraditionalPattern(Pattern p) {
    return rawValue(p) >= 101;
}

// True when the pattern's long-side (bullish) or short-side (bearish) detector fires on the
// candle window (oldest first, the newest last). Each side gets its own detector object so the
// name a detector records stays per side. A pro pattern asks TradingLogic::detect with its
// side's shape and exception allowance from PatternShapes.h. A traditional pattern with too
// few candles answers false without calling its detector.
bool detectBullish(Pattern p, TradingLogic& logic, std::span<const Candlestick> candles);
bool detectBearish(Pattern p, TradingLogic& logic, std::span<const Candlestick> candles);

}  // namespace quillex::signals
