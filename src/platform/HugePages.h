#pragma once
// Large fresh buffers (lists of hundreds of thousands of records, their indexes) are faulted
// in page by page as they are first written; with 4 KiB pages that costs several times more
// than the writing itself. Advising huge pages before the first write avoids most of it.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace quillex::platform {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages.
// Does nothing for buffers under a few MiB; harmless where huge pages are not available.
void adviseHugePages(void* data, std::size_t bytes);
// The same for a block already aligned to 2 MiB, whatever its size.
void adviseWholeHugePages(void* data, std::size_t bytes);

// An allocator for buffers that grow into the megabytes and are read at random (hash
// tables): from 2 MiB on, blocks are aligned to and advised as whole huge pages, so even a
// buffer of a few MiB is faulted in a few pages and read without TLB misses.
template <class T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePageBytes) return std::allocator<T>().allocate(n);
        const std::size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        void* block = std::aligned_alloc(kHugePageBytes, rounded);
        if (block == nullptr) throw std::bad_alloc();
        adviseWholeHugePages(block, rounded);
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < kHugePageBytes)
            std::allocator<T>().deallocate(p, n);
        else
            std::free(p);
    }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace quillex::platform
