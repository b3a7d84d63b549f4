/*
 * Makes random UUIDs and converts them to and from 36-character text. A value is two 64-bit words:
 * high holds the first 16 hex digits and low the last 16, and both conversions walk the text with
 * a digit counter that skips hyphens. Parsing takes either letter case but writing uses upper
 * case, so lower-case input does not come back unchanged.
 */
#include "platform/Uuid.h"

#include <random>

namespace quillex::platform {
namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// splitmix64 seeded once per thread from the system random source.
struct UuidGenerator {
    std::uint64_t state;
    UuidGenerator()
        : state((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                std::random_device{}()) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};
}  // namespace

void Uuid::appendText(std::string& out) const {
    const std::size_t start = out.size();
    out.resize(start + 36);
    char* p = out.data() + start;
    std::size_t digit = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isHyphenPosition(i)) {
            p[i] = '-';
            continue;
        }
        const std::uint64_t word = digit < 16 ? high : low;
        // The highest four bits come first: digit 0 shifts by 60, digit 15 by 0, and digit 16
        // starts again at 60 in low.
        const unsigned shift = static_cast<unsigned>(60 - 4 * (digit % 16));
        p[i] = kHexDigits[(word >> shift) & 0xF];
        ++digit;
    }
}

std::string Uuid::text() const {
    std::string out;
    appendText(out);
    return out;
}

std::optional<Uuid> Uuid::fromText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    std::size_t digit = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        std::uint64_t& word = digit < 16 ? id.high : id.low;
        // Sixteen such shifts fill a word exactly, leaving its first digit in the top bits, where
        // appendText looks for it.
        word = (word << 4) | static_cast<std::uint64_t>(v);
        ++digit;
    }
    return id;
}

Uuid makeUuid() {
    // Each thread has its own state, so drawing needs no lock.
    thread_local UuidGenerator gen;
    Uuid id{gen.next(), gen.next()};
    // Bits 12 to 15 of high are digit 12 of the text, which therefore reads 4.
    id.high = (id.high & ~0xF000ULL) | 0x4000ULL;                       // version 4
    id.low = (id.low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    return id;
}

}  // namespace quillex::platform
