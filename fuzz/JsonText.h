#pragma once
// JSON texts built from fuzz bytes, with what a correct reader must get from them, for the
// structured halves of the response-reader fuzz programs.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/NumberText.h"

namespace quillex::fuzz {

// A JSON string of random bytes: printable ASCII as is, everything else as \u00XX (so bytes
// from 0x80 stand for U+0080…U+00FF). Returns the text the reader must decode.
inline std::string appendJsonString(std::string& out, FuzzedDataProvider& input,
                                    std::size_t maxLength) {
    static const char* hex = "0123456789abcdef";
    const std::string raw = input.ConsumeRandomLengthString(maxLength);
    std::string decoded;
    out += '"';
    for (unsigned char c : raw) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            decoded += static_cast<char>(c);
            continue;
        }
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
        if (c < 0x80) {
            decoded += static_cast<char>(c);
        } else {
            decoded += static_cast<char>(0xc0 | (c >> 6));
            decoded += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    out += '"';
    return decoded;
}

// A JSON number: a finite double in shortest form, a small integer, or one of the edge
// literals. `value` is what it stands for (strtod's reading); `inRange` is false for a literal
// too large for a double, which a JSON reader refuses.
struct JsonNumber {
    std::string text;
    double value = 0;
    bool inRange = true;
};

inline JsonNumber pickJsonNumber(FuzzedDataProvider& input) {
    static const char* const kEdges[] = {"0",
                                         "-0",
                                         "-0.0",
                                         "1e-400",
                                         "4.9e-324",
                                         "1e308",
                                         "99999999999999999999",
                                         "18446744073709551615",
                                         "-9223372036854775808",
                                         "1e400",
                                         "-1e400"};
    JsonNumber n;
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            double d = input.ConsumeFloatingPoint<double>();
            if (!std::isfinite(d)) d = 1;
            n.text = platform::shortestText(d);
            break;
        }
        case 1:
            n.text = platform::integerText(input.ConsumeIntegralInRange<std::int64_t>(-20, 20));
            break;
        default:
            n.text = input.PickValueInArray(kEdges);
            break;
    }
    n.value = std::strtod(n.text.c_str(), nullptr);
    n.inRange = std::isfinite(n.value);
    return n;
}

// How many arrays and objects lie inside one another at the deepest point of a JSON text (a
// top-level array counts one); only meaningful for text that parses. The JSON reader takes a
// NUL byte for the end of the text, so nothing after one counts.
inline int nestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (c == '\0') break;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Equal JSON values of the same kinds: an integer is not a float of the same value, and
// floats compare bit for bit (so -0.0 is not 0.0). Signed and unsigned integers are one kind
// ("-0" reads as a signed 0, "0" as an unsigned one).
inline bool sameJson(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    if (a.type() != b.type()) return false;
    if (a.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameJson(it.value(), *other)) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace quillex::fuzz
