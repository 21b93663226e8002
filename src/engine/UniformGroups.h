// Counting groups of samples whose positions advance by one step each: how far a run of them may go
// before one of its positions needs a check, worked out once for the whole run.
#pragma once

#include <cstdint>

namespace engine {

// How many of `groups` groups of `size` samples of one step keep a position at most `top`, where the
// first group's stands at `first` and each group's `size` steps on from the one before.
[[gnu::always_inline]] inline int UniformGroupsUpTo(int64_t first, uint32_t step, int size, int64_t top, int groups)
{
    if (groups <= 0 || first > top) return 0;
    const int64_t advance = int64_t(size) * step;
    if (advance == 0 || first + (groups - 1) * advance <= top) return groups;
    return static_cast<int>((top - first) / advance + 1);
}

} // namespace engine
