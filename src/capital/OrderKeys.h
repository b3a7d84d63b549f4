#pragma once
// Numeric sort keys for the total orders of the passes: a time as an unsigned number in the
// order of the times (0 and -0 alike, a NaN after every number) and the first 24 bytes of a
// text in character-code order, so most comparisons never touch the texts themselves.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillex::capital::detail {

inline std::uint64_t timeKey(double t) {
    if (std::isnan(t)) return UINT64_MAX;
    if (t == 0) t = 0;  // -0 sorts as 0
    const auto bits = std::bit_cast<std::uint64_t>(t);
    return (bits & 0x8000000000000000ULL) ? ~bits : bits | 0x8000000000000000ULL;
}

// Bytes [offset, offset + 8) of the text, big-endian, zero past its end.
inline std::uint64_t textWord(std::string_view text, std::size_t offset) {
    if (offset + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + offset, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    unsigned char bytes[8] = {};
    if (offset < text.size())
        std::memcpy(bytes, text.data() + offset, std::min<std::size_t>(8, text.size() - offset));
    std::uint64_t word = 0;
    for (unsigned char b : bytes) word = (word << 8) | b;
    return word;
}

// Orders texts by their first 24 bytes; equal prefixes need the full comparison.
struct TextPrefix {
    std::uint64_t words[3] = {};

    static TextPrefix of(std::string_view text) {
        return {{textWord(text, 0), textWord(text, 8), textWord(text, 16)}};
    }
    // <0, 0 or >0; 0 means "compare the texts". The first 16 bytes compare as one 128-bit
    // number: mostly decided there, without a branch per word.
    int compare(const TextPrefix& o) const {
        using Wide = unsigned __int128;
        const Wide a = (Wide{words[0]} << 64) | words[1];
        const Wide b = (Wide{o.words[0]} << 64) | o.words[1];
        if (a != b) return a < b ? -1 : 1;
        if (words[2] != o.words[2]) return words[2] < o.words[2] ? -1 : 1;
        return 0;
    }
};

// A position with its text prefix, so a run of equal times sorts within a small local buffer.
struct PrefixedPosition {
    TextPrefix prefix;
    std::uint32_t position;
};

}  // namespace quillex::capital::detail
