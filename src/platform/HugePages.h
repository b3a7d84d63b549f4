#pragma once
// Large fresh buffers (lists of hundreds of thousands of records, their indexes) are faulted
// in page by page as they are first written; with 4 KiB pages that costs several times more
// than the writing itself. Advising huge pages before the first write avoids most of it.
#include <cstddef>

namespace quillex::platform {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages.
// Does nothing for buffers under a few MiB; harmless where huge pages are not available.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace quillex::platform
