#pragma once
// Counts every allocation of the program through a global operator new, for benchmarks whose
// target is "no allocation". It replaces the global operators: include it from one file of a
// benchmark program only.
#include <atomic>
#include <cstdlib>
#include <new>

namespace quillex::bench {

inline std::atomic<long long> gAllocations{0};

// Allocations so far; a benchmark reads it before and after its timed loop.
inline long long allocationCount() {
    return gAllocations.load();
}

}  // namespace quillex::bench

void* operator new(std::size_t size) {
    quillex::bench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
