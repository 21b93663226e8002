#pragma once
// Running outside programs from tests.
#include <string>

namespace testsupport {

// Runs a shell command and returns what it wrote to stdout; the wait status goes to *status when
// asked for (-1 when the command could not be started).
std::string RunCommand(const std::string& cmd, int* status = nullptr);

} // namespace testsupport
