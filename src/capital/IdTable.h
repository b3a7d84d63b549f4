#pragma once
// Numbers the distinct texts of a list (bracket ids) 0, 1, 2 … in order of first sight, so
// the passes keep per-id state in flat arrays instead of maps keyed by text. The table only
// views the texts: their storage must outlive it and never move.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillex::capital {

class IdTable {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    void reserve(std::size_t count);
    // The text's number, given a new one on first sight.
    std::uint32_t intern(std::string_view text) { return intern(text, hashOf(text)); }
    // The same with the text's hash given (see hashOf).
    std::uint32_t intern(std::string_view text, std::uint64_t hash);
    static std::uint64_t hashOf(std::string_view text);
    // Hints the cache about the slot a hash will probe first (the table must not grow before).
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    // Whether n more texts fit without growing.
    bool hasRoomFor(std::size_t n) const { return (texts_.size() + n) * 2 <= slots_.size(); }
    // The text's number, or kNone.
    std::uint32_t find(std::string_view text) const;
    std::size_t size() const { return texts_.size(); }
    std::string_view text(std::uint32_t number) const { return texts_[number]; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t number = kNone;
    };
    void grow();

    std::vector<Slot> slots_;  // open addressing, power-of-two size
    std::vector<std::string_view> texts_;
};

}  // namespace quillex::capital
