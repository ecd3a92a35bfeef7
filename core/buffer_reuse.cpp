#include "core/buffer_reuse.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace folimo {

void ReuseLargeBuffers() {
#if defined(__GLIBC__)
    // Buffers below this size come from the heap, and the heap is not trimmed until this much
    // lies free at its top: a buffer freed after one file serves the next.
    constexpr int kLargestReused = 32 << 20;            // the most the library takes on 64-bit systems
    (void)::mallopt(M_MMAP_THRESHOLD, kLargestReused);  // a refusal only costs speed
    (void)::mallopt(M_TRIM_THRESHOLD, 2 * kLargestReused);
#endif
}

}  // namespace folimo
