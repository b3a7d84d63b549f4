/*
 * Checks symbols and timeframes, and rewrites text for use in names and requests. Both checks stop
 * at the first rule broken and return its message, so an empty optional means the text passed.
 * Refused text reaches a message only through printable. upperCasedSymbol and percentEncode change
 * their input without checking it, so passing through them does not make a symbol valid.
 */
#include "platform/SymbolGuard.h"

namespace quillex::platform {
namespace {
bool isAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// The text for a message: control characters as '?', cut after 41 bytes with "…". The cut
// backs up to the start of a UTF-8 character, so the message stays valid text.
std::string printable(std::string_view s) {
    constexpr std::size_t kMaxBytes = 41;
    std::size_t keep = s.size();
    if (keep > kMaxBytes) {
        keep = kMaxBytes;
        // keep is below s.size() here, so s[keep] exists. Three steps back are enough because a
        // UTF-8 character has at most four bytes: when a two-byte character fills bytes 40 and 41,
        // s[41] is its second byte and keep drops to 40.
        for (int back = 0;
             back < 3 && keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80; ++back)
            --keep;  // s[keep] continues a character: leave all of it out
    }
    std::string out;
    for (char c : s.substr(0, keep)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            out += '?';
        else
            out += c;
    }
    if (keep < s.size()) out += "…";
    return out;
}
}  // namespace

std::optional<std::string> symbolProblem(std::string_view symbol) {
    // front() below needs a non-empty view, so this test has to come first.
    if (symbol.empty()) return "The symbol is empty.";
    if (symbol.size() > 15) return "The symbol \"" + printable(symbol) + "\" is too long.";
    if (!isAlnum(symbol.front()))
        return "The symbol \"" + printable(symbol) + "\" must start with a letter or digit.";
    for (char c : symbol) {
        if (!(isAlnum(c) || c == '.' || c == '-' || c == '_'))
            return "The symbol \"" + printable(symbol) +
                   "\" contains a character that is not allowed.";
    }
    return std::nullopt;
}

std::optional<std::string> timeframeProblem(std::string_view timeframe) {
    if (timeframe.empty()) return "The timeframe is empty.";
    if (timeframe.size() > 10) return "The timeframe \"" + printable(timeframe) + "\" is too long.";
    for (char c : timeframe) {
        if (!isAlnum(c))
            return "The timeframe \"" + printable(timeframe) +
                   "\" contains a character that is not allowed.";
    }
    return std::nullopt;
}

std::string upperCasedSymbol(std::string_view symbol) {
    std::string out(symbol);
    for (char& c : out) c = upperCasedSymbolChar(c);
    return out;
}

std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (isAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // c is unsigned, so a byte from 0x80 up gives an index of 8 to 15, not a negative one:
            // 0xC3 becomes "%C3".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace quillex::platform
