#pragma once
// Validation of outside text before it becomes a file name, a URL path or a query value.
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

// A ticker: 1–15 characters of A–Z, a–z, 0–9, '.', '-' or '_', starting with a letter or digit
// (so "BRK.B", "BRK-B" and "BRK_B" pass; "", "../x", "A/B", "." and NUL do not).
// Returns the reason when the text is refused.
std::optional<std::string> symbolProblem(std::string_view symbol);
// A timeframe text such as "5m", "1h" or "1Min": 1–10 letters and digits.
std::optional<std::string> timeframeProblem(std::string_view timeframe);
inline bool isSafeSymbol(std::string_view s) {
    return !symbolProblem(s).has_value();
}
inline bool isSafeTimeframe(std::string_view s) {
    return !timeframeProblem(s).has_value();
}

// The one spelling of a symbol in cache keys, file names and request paths: a–z made upper
// case, every other byte kept, whatever the process locale.
constexpr char upperCasedSymbolChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string upperCasedSymbol(std::string_view symbol);

// Percent-encodes everything but the unreserved characters (so "+" becomes "%2B").
std::string percentEncode(std::string_view text);

}  // namespace quillex::platform
