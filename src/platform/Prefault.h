#pragma once
// Mapping the pages of a large buffer before it is filled.
#include <cstddef>

namespace platform {

// Asks the kernel to map every page of [p, p + bytes) for writing at once. A page first touched
// by a write traps into the kernel on its own, and on some virtual machines those traps are most
// of the time spent filling tens of megabytes (bank samples, the voice lanes' buffers); one
// request for the whole range costs a fraction of that. Only a hint: buffers too small to gain
// are left alone, and on a kernel without the request the pages are mapped as they are touched.
// The contents are not changed, so the range may be in use by other threads.
void PrefaultForWriting(void* p, std::size_t bytes);

// Asks the kernel to read every page of [p, p + bytes) of a mapped file in now and map it, so
// that the threads reading it later wait for no disk. Only a hint, like the above.
void PrefaultForReading(const void* p, std::size_t bytes);

} // namespace platform
