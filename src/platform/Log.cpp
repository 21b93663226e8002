#include "platform/Log.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace platform {

bool DebugEnabled()
{
    const char* v = std::getenv("CORVALUNE_DEBUG");
    return v != nullptr && *v != '\0';
}

void DebugLine(std::string_view text)
{
    if (!DebugEnabled()) return;
    // One write per line so lines from different threads do not interleave.
    std::string line = "[corvalune] ";
    line.append(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace platform
