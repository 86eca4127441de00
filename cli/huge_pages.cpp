#include "cli/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vantorm {

void PreferHugePagesForLargeBuffers() {
    constexpr std::size_t kReserve = 256u << 20;  // address space only: pages come when touched
    constexpr std::size_t kHugePage = 2u << 20;
    // The largest threshold the allocator takes; above it blocks are mapped one by one.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0) return;
    mallopt(M_TOP_PAD, static_cast<int>(kReserve));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kReserve));
    const auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // One allocation grows the heap by the reserve; freed, the reserve stays.
    void* volatile grow = std::malloc(16u << 20);
    std::free(grow);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    // Only advice: where the system has no huge pages to give, nothing changes.
    if (end > from) madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}

}  // namespace vantorm
