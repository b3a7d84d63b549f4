/*
 * Trims a buffer to its whole 2 MiB pages, or takes it as given, and passes the range to madvise,
 * whose result is ignored.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quillex::platform {
namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::size_t kMinimumBytes = std::size_t{4} << 20;
}  // namespace

void adviseHugePages(void* data, std::size_t bytes) {
    if (data == nullptr || bytes < kMinimumBytes) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down: 5 MiB at address 3 MiB gives 4 to 8 MiB, two pages.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void adviseWholeHugePages(void* data, std::size_t bytes) {
    if (data != nullptr && bytes > 0) ::madvise(data, bytes, MADV_HUGEPAGE);
}

}  // namespace quillex::platform
