#pragma once
// A 128-bit UUID value: ids of trade events and ledger rows. Its text is the 36-character
// upper-case form with hyphens ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); parsing takes either
// case. The nil UUID (all zeros) is a valid value.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

struct Uuid {
    std::uint64_t high = 0;  // the first 8 bytes, big-endian
    std::uint64_t low = 0;   // the last 8 bytes, big-endian

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

    bool isNil() const { return high == 0 && low == 0; }

    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper-case hexadecimal.
    std::string text() const;
    void appendText(std::string& out) const;

    // Exactly 36 characters: hexadecimal digits of either case with hyphens after the 8th,
    // 12th, 16th and 20th digit. Nothing for any other text.
    static std::optional<Uuid> fromText(std::string_view text);
};

// A fresh random (version 4) UUID from a fast per-thread generator: a replay makes one per
// trade, far too many for the system random source.
Uuid makeUuid();

}  // namespace quillex::platform

template <>
struct std::hash<quillex::platform::Uuid> {
    std::size_t operator()(const quillex::platform::Uuid& id) const noexcept {
        // Random ids are already well mixed; the fold still spreads hand-made ones.
        return static_cast<std::size_t>(id.low ^ (id.high * 0x9e3779b97f4a7c15ULL));
    }
};
