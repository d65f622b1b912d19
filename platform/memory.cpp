#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void KeepCompressorMemory() {
    // Blocks below 4 MiB come from the heap, and the heap keeps up to 16 MiB
    // of free memory at its top instead of trimming it after every chunk.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

} // namespace platform
