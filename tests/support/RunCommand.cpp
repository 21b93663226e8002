/*
 * Runs a command through popen and reads its output to the end before pclose waits for it.
 */
#include "support/RunCommand.h"

#include <cstdio>

namespace testsupport {

std::string RunCommand(const std::string& cmd, int* status)
{
    std::string out;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = ::pclose(p);
    // An exit code of 1 arrives here as 256.
    if (status) *status = rc;
    return out;
}

} // namespace testsupport
