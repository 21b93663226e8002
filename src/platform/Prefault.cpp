#include "platform/Prefault.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14 and later
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14 and later
#endif

namespace platform {

namespace {
// Below this a buffer has a few pages, and the request would cost about what it saves.
constexpr std::size_t kPrefaultMinBytes = 64 * 1024;
} // namespace

namespace {
// The pages holding the range's first and last bytes belong to the same mapping as the range, so
// the rounded range is mapped throughout.
void AdviseWholePages(const void* p, std::size_t bytes, int advice)
{
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}
} // namespace

void PrefaultForWriting(void* p, std::size_t bytes)
{
    if (!p || bytes < kPrefaultMinBytes) return;
    AdviseWholePages(p, bytes, MADV_POPULATE_WRITE);
}

void PrefaultForReading(const void* p, std::size_t bytes)
{
    if (!p || bytes == 0) return;
    AdviseWholePages(p, bytes, MADV_POPULATE_READ);
}

} // namespace platform
