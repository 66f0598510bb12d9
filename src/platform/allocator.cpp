#include "platform/allocator.h"

#include <cstdlib>  // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrovane {

void KeepAllocatorCompact() {
#if defined(__GLIBC__)
    // Measured over a list of clips of every kind and size played round
    // (bench/seamless.py, pairs): resident memory 305 MiB by default, 236
    // with two arenas, 218 with the fixed threshold too; the CPU time within
    // the spread between runs (mpv's own moved as much in the same runs).
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace kestrovane
