/*
 * Maps part of a file read-only and keeps the mapping readable if the file shrinks later. Opening
 * a file clamps the range, maps it from a page boundary and registers it in a fixed table of
 * guarded ranges. A SIGBUS handler, installed once per process, looks the faulting address up in
 * that table and puts a zero page there, or passes the signal on. Closing takes the range out of
 * the table before unmapping it.
 */
#include "platform/MappedFile.h"

#include "platform/FileAccess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// The mapped ranges, readable from the signal handler without a lock: a slot is taken through
// `used`, and `begin` is set last and cleared first, so the handler sees a range only while it is
// mapped whole.
struct GuardedRange
{
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0}, end{0};
};
constexpr int kGuardedRanges = 1024;
GuardedRange guardedRanges[kGuardedRanges];
uintptr_t guardPageSize = 4096;
struct sigaction handlerBefore
{
};

// Returning after a successful recovery restarts the faulting read, which then finds the zero
// page.
void OnBusError(int sig, siginfo_t* info, void* context)
{
    if (RecoverShortenedMapping(info ? info->si_code : 0, info ? info->si_addr : nullptr)) return;
    // The flag tells which of the two handler signatures the earlier handler was installed with.
    if (handlerBefore.sa_flags & SA_SIGINFO) {
        handlerBefore.sa_sigaction(sig, info, context);
    } else if (handlerBefore.sa_handler == SIG_DFL || handlerBefore.sa_handler == SIG_IGN) {
        // the read is tried again on return and, with the default action back, ends the program
        ::signal(sig, SIG_DFL);
    } else {
        handlerBefore.sa_handler(sig);
    }
}

void InstallBusErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Read before the handler is installed, so the handler finds the real page size ready.
        guardPageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction sa
        {
        };
        sa.sa_sigaction = &OnBusError;
        // SA_SIGINFO supplies the fault address; SA_ONSTACK uses the thread's alternate signal
        // stack where one is set up.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &handlerBefore);
    });
}

// Registers a mapping; -1 when every slot is taken (the mapping then goes unguarded, as any
// mapping of another library would).
int GuardRange(const void* base, std::size_t size)
{
    InstallBusErrorHandler();
    for (int i = 0; i < kGuardedRanges; ++i) {
        bool expected = false;
        // The exchange succeeds for one thread only, so two threads mapping at once cannot claim
        // the same slot.
        if (!guardedRanges[i].used.compare_exchange_strong(expected, true)) continue;
        guardedRanges[i].end.store(reinterpret_cast<uintptr_t>(base) + size, std::memory_order_release);
        guardedRanges[i].begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        return i;
    }
    return -1;
}

// Accepts -1, the slot of a closed or unguarded mapping, and does nothing for it.
void UnguardRange(int slot)
{
    if (slot < 0) return;
    guardedRanges[slot].begin.store(0, std::memory_order_release);
    guardedRanges[slot].end.store(0, std::memory_order_release);
    guardedRanges[slot].used.store(false, std::memory_order_release);
}

} // namespace

// Runs inside the signal handler, so it takes no lock and reads the table through atomics only.
bool RecoverShortenedMapping(int code, const void* address)
{
    // BUS_ADRERR: the page lies past the end of the mapped file
    if (code != BUS_ADRERR) return false;
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const GuardedRange& r : guardedRanges) {
        const uintptr_t begin = r.begin.load(std::memory_order_acquire);
        // A zero begin marks a slot that is free or still being filled. The end is exclusive.
        if (begin == 0 || at < begin || at >= r.end.load(std::memory_order_acquire)) continue;
        // Rounds down to the page start: with 4096-byte pages, 0x12345 becomes 0x12000.
        void* page = reinterpret_cast<void*>(at & ~(guardPageSize - 1));
        // MAP_FIXED replaces the page in place, so pointers into the mapping stay valid and the
        // later munmap of the whole range covers it too.
        return ::mmap(page, guardPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    }
    return false;
}

MappedFile::~MappedFile()
{
    Close();
}

// The source is left closed with slot -1, so its destructor neither unmaps the range nor frees the
// slot.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), baseSize_(std::exchange(other.baseSize_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      guardSlot_(std::exchange(other.guardSlot_, -1)), error_(std::move(other.error_))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Moving onto itself would otherwise close the mapping it is meant to keep.
    if (this != &other) {
        Close();
        base_ = std::exchange(other.base_, nullptr);
        baseSize_ = std::exchange(other.baseSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        guardSlot_ = std::exchange(other.guardSlot_, -1);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool MappedFile::Open(const std::string& fileName, uint64_t offset, uint64_t length)
{
    Close();
    error_.clear();
    std::string why;
    int fd = OpenInput(fileName, &why);
    if (fd < 0) {
        error_ = fileName + ": " + why;
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        error_ = fileName + ": " + ErrorText(errno);
        ::close(fd);
        return false;
    }
    auto fileSize = static_cast<uint64_t>(st.st_size);
    if (offset > fileSize) {
        error_ = fileName + ": offset past the end of the file";
        ::close(fd);
        return false;
    }
    uint64_t available = fileSize - offset;
    // Comparing with what is left, rather than adding offset and length, avoids a sum that could
    // wrap.
    if (length == 0 || length > available) length = available;
    // Still zero here means an empty file or an offset exactly at its end; mmap refuses a zero
    // length.
    if (length == 0 || length > SIZE_MAX) {
        error_ = fileName + (length == 0 ? ": nothing to map" : ": too large to map");
        ::close(fd);
        return false;
    }
    // mmap wants a page-aligned offset: map from the page start and point into it.
    auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, offset 5000 and length 100 map from 4096 with a lead of 904, so 1004
    // bytes are mapped and the data starts 904 bytes in.
    uint64_t alignedOffset = offset - offset % page;
    auto lead = static_cast<std::size_t>(offset - alignedOffset);
    std::size_t mapSize = lead + static_cast<std::size_t>(length);
    void* base = ::mmap(nullptr, mapSize, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(alignedOffset));
    // Saved at once, since close may overwrite errno. The mapping itself does not need the
    // descriptor to stay open.
    int err = errno;
    ::close(fd);
    if (base == MAP_FAILED) {
        error_ = fileName + ": " + std::strerror(err);
        return false;
    }
    base_ = base;
    baseSize_ = mapSize;
    // Guards from the mapping's base, lead included, and not just the bytes the caller asked for.
    guardSlot_ = GuardRange(base, mapSize);
    data_ = static_cast<const uint8_t*>(base) + lead;
    size_ = static_cast<std::size_t>(length);
    return true;
}

void MappedFile::Close()
{
    // The slot goes first: once unmapped, the addresses may be reused, and a stale range would let
    // the handler put a zero page over someone else's memory.
    UnguardRange(std::exchange(guardSlot_, -1));
    if (base_) ::munmap(base_, baseSize_);
    base_ = nullptr;
    baseSize_ = 0;
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
