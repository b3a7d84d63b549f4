#include "signals/Candlestick.h"

#include <random>

namespace quillex::signals {
namespace {
// splitmix64 seeded once per thread from the system random source.
struct IdGenerator {
    std::uint64_t state;
    IdGenerator() : state((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};
}  // namespace

CandleId makeCandleId() {
    thread_local IdGenerator gen;
    CandleId id{gen.next(), gen.next()};
    id.high = (id.high & ~0xF000ULL) | 0x4000ULL;                     // version 4
    id.low = (id.low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    return id;
}

}  // namespace quillex::signals
