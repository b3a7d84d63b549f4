#include "platform/FreedMemory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillex::platform {

void keepLargeBlocksOutOfTheArenas() {
#if defined(__GLIBC__)
    // Setting it fixes it; the trim threshold then keeps its small default as well.
    ::mallopt(M_MMAP_THRESHOLD, 2 << 20);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace quillex::platform
