#include "platform/Prefault.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14 and later
#endif

namespace platform {

namespace {
// Below this a buffer has a few pages, and the request would cost about what it saves.
constexpr std::size_t kPrefaultMinBytes = 64 * 1024;
} // namespace

void PrefaultForWriting(void* p, std::size_t bytes)
{
    if (!p || bytes < kPrefaultMinBytes) return;
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // The pages holding the buffer's first and last bytes belong to the same mapping as the
    // buffer, so the rounded range is mapped throughout.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace platform
