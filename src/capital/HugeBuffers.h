#pragma once
// Room for n items in a vector, advised onto huge pages before anything is written: the
// passes fill buffers of millions of items once per run, and faulting them in 4 KiB at a time
// costs more than filling them.
#include <cstddef>
#include <vector>

#include "platform/HugePages.h"

namespace quillex::capital::detail {

template <typename T>
void reserveHuge(std::vector<T>& v, std::size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(n);
    platform::adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// A vector of n value-initialized items on huge pages.
template <typename T>
std::vector<T> hugeVector(std::size_t n) {
    std::vector<T> v;
    reserveHuge(v, n);
    v.resize(n);
    return v;
}

}  // namespace quillex::capital::detail
