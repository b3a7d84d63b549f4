// Locale-independent number texts (platform/NumberText.h).
//
// Properties checked, with the whole input as a text:
//  - parseDouble accepts only an optional "+" (not before "-"), an optional "-", then a plain
//    decimal ("1.5", ".5", "5.", "2e-3") or one of the non-finite words from_chars reads
//    ("inf", "infinity", "nan", "nan(chars)", any case); what it reads equals strtod's
//    correctly rounded value bit for bit; a plain decimal strtod reads without a range error
//    is never refused;
//  - parseInt64 accepts exactly an optional "+" (not before "-"), an optional "-" and digits
//    whose value fits 64 bits, and reads that value;
//  - whatever parses round-trips: shortestText / integerText of the value read back give the
//    same value bit for bit (any NaN reads back as a NaN), and those texts are well formed;
// and with the first 8 bytes as the bits of a double and of an integer, the 9th byte choosing
// 0…17 decimals:
//  - fixedText is "nan", "inf" or "-inf" for those values and otherwise exactly
//    -?digits(.decimals)? with the asked number of decimals, and parseDouble reads it back
//    within half a unit of the last decimal;
//  - shortestText and integerText read back to the same bits;
//  - groupedIntegerText is integerText with a "," before each group of three digits.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/NumberText.h"

namespace {

namespace p = quillex::platform;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string lowerCased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The sign prefix both parsers allow: one "+" not followed by "-", or one "-".
bool dropSign(std::string_view& t, bool& negative) {
    negative = false;
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') return false;
        return true;
    }
    if (!t.empty() && t.front() == '-') {
        t.remove_prefix(1);
        negative = true;
    }
    return true;
}

// digits [. digits] with at least one digit, then an optional exponent with digits.
bool isPlainDecimal(std::string_view t) {
    std::size_t i = 0, mantissaDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++mantissaDigits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t exponentStart = i;
        while (i < t.size() && isDigit(t[i])) ++i;
        if (i == exponentStart) return false;
    }
    return i == t.size();
}

bool isNonFiniteWord(std::string_view t) {
    const std::string w = lowerCased(t);
    if (w == "inf" || w == "infinity" || w == "nan") return true;
    if (w.size() < 5 || w.compare(0, 4, "nan(") != 0 || w.back() != ')') return false;
    for (std::size_t i = 4; i + 1 < w.size(); ++i) {
        const char c = w[i];
        if (!(isDigit(c) || (c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool isIntegerText(std::string_view t) {
    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
    if (t.empty() || (t.size() > 1 && t.front() == '0')) return false;
    for (char c : t)
        if (!isDigit(c)) return false;
    return true;
}

void checkDoubleText(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    const bool signOk = dropSign(body, negative);
    const bool plain = signOk && isPlainDecimal(body);
    const bool word = signOk && isNonFiniteWord(body);

    double value = 0;
    const bool accepted = p::parseDouble(text, value);
    FUZZ_CHECK(!accepted || plain || word, "parseDouble accepted a text outside its grammar");

    if (plain) {
        // strtod in the C locale (the fuzz programs never change it) is the reference.
        const std::string copy = (negative ? "-" : "") + std::string(body);
        errno = 0;
        const double expected = std::strtod(copy.c_str(), nullptr);
        const bool rangeError = errno == ERANGE;
        if (accepted)
            FUZZ_CHECK(sameDouble(value, expected), "parseDouble differs from strtod");
        else
            FUZZ_CHECK(rangeError, "parseDouble refused a plain decimal in range");
    }
    if (accepted && word) {
        const bool nan = lowerCased(body).starts_with("nan");
        FUZZ_CHECK(nan ? std::isnan(value) : std::isinf(value) && (value < 0) == negative,
                   "parseDouble misread a non-finite word");
    }
    if (!accepted) return;

    const std::string shortest = p::shortestText(value);
    double again = 0;
    FUZZ_CHECK(p::parseDouble(shortest, again) && sameDouble(again, value),
               "shortestText of a parsed double does not read back to it");
    std::string_view shortestBody = shortest;
    FUZZ_CHECK(shortest != "-nan" && dropSign(shortestBody, negative) &&
                   (isPlainDecimal(shortestBody) || shortestBody == "inf" || shortestBody == "nan"),
               "shortestText wrote a malformed text");
}

void checkIntegerText(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    bool expectedOk = dropSign(body, negative) && !body.empty();
    __int128 magnitude = 0;
    for (char c : body) {
        if (!expectedOk) break;
        if (!isDigit(c)) {
            expectedOk = false;
            break;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > (__int128{1} << 63)) expectedOk = false;
    }
    const __int128 expected = negative ? -magnitude : magnitude;
    if (expected > INT64_MAX) expectedOk = false;

    std::int64_t value = 0;
    const bool accepted = p::parseInt64(text, value);
    FUZZ_CHECK(accepted == expectedOk, "parseInt64 accepts differently from its grammar");
    if (!accepted) return;
    FUZZ_CHECK(value == expected, "parseInt64 read a different value");
    const std::string written = p::integerText(value);
    std::int64_t again = 0;
    FUZZ_CHECK(isIntegerText(written) && p::parseInt64(written, again) && again == value,
               "integerText of a parsed integer does not read back to it");
}

void checkFixed(double value, int decimals) {
    std::string out = "x";
    p::appendFixed(out, value, decimals);
    FUZZ_CHECK(out.front() == 'x', "appendFixed changed what was there");
    const std::string_view text = std::string_view(out).substr(1);
    FUZZ_CHECK(text == p::fixedText(value, decimals), "appendFixed and fixedText differ");
    if (!std::isfinite(value)) {
        FUZZ_CHECK(text == (std::isnan(value) ? "nan"
                            : value < 0       ? "-inf"
                                              : "inf"),
                   "fixedText of a non-finite value");
        return;
    }
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    bool shaped = !whole.empty() && (decimals == 0) == (point == std::string_view::npos) &&
                  fraction.size() == static_cast<std::size_t>(decimals);
    for (char c : whole) shaped = shaped && isDigit(c);
    for (char c : fraction) shaped = shaped && isDigit(c);
    FUZZ_CHECK(shaped, "fixedText is not -digits.decimals with the asked decimals");

    double read = 0;
    FUZZ_CHECK(p::parseDouble(text, read), "parseDouble refused a fixedText");
    // The text is the value rounded to the decimals; reading it rounds once more to a double.
    const long double halfUnit = 0.5L * std::pow(10.0L, -decimals);
    const double larger = std::fmax(std::fabs(read), std::fabs(value));
    const long double slack = std::nextafter(larger, INFINITY) - larger;
    FUZZ_CHECK(std::fabs(static_cast<long double>(read) - value) <= halfUnit + slack,
               "fixedText reads back further than half a unit of its last decimal");
}

void checkNumbers(const std::uint8_t* data) {
    double value = 0;
    std::int64_t integer = 0;
    std::memcpy(&value, data, sizeof value);
    std::memcpy(&integer, data, sizeof integer);
    const int decimals = data[8] % 18;

    checkFixed(value, decimals);

    double again = 0;
    FUZZ_CHECK(p::parseDouble(p::shortestText(value), again) && sameDouble(again, value),
               "shortestText does not read back to the same double");

    const std::string written = p::integerText(integer);
    std::int64_t readInteger = 0;
    FUZZ_CHECK(
        isIntegerText(written) && p::parseInt64(written, readInteger) && readInteger == integer,
        "integerText does not read back to the same integer");

    const std::string grouped = p::groupedIntegerText(integer);
    std::string ungrouped;
    const std::size_t start = integer < 0 ? 1 : 0;
    const std::size_t digitCount = written.size() - start;
    for (std::size_t i = 0, seen = 0; i < grouped.size(); ++i) {
        if (grouped[i] == ',') {
            FUZZ_CHECK(seen > 0 && (digitCount - seen) % 3 == 0, "a comma out of place");
            continue;
        }
        if (i >= start) ++seen;
        ungrouped += grouped[i];
    }
    const std::size_t commas = grouped.size() - ungrouped.size();
    FUZZ_CHECK(ungrouped == written && commas == (digitCount - 1) / 3,
               "groupedIntegerText is not integerText in groups of three");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkDoubleText(text);
    checkIntegerText(text);
    if (size >= 9) checkNumbers(data);
    return 0;
}
