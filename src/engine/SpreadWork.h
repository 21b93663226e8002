#pragma once
// Set-up work that several threads can share: the play's workers when it has them.
#include <functional>

namespace engine {

// Runs task(part, parts) once for every part, side by side on as many threads as it has, and
// returns when all are done. Empty: the task runs on the caller as the only part.
using SpreadWork = std::function<void(const std::function<void(int, int)>&)>;

inline void RunSpread(const SpreadWork& spread, const std::function<void(int, int)>& task)
{
    if (spread)
        spread(task);
    else
        task(0, 1);
}

} // namespace engine
