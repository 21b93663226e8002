/*
 * Formats a trace line and sends it to stderr when debugging is enabled.
 */
#include "shell/ProgramLog.h"

#include "platform/Log.h"

#include <cstdio>

namespace shell {

std::string ProgramLog::Line(std::string_view text)
{
    std::string line = ">> ";
    if (!text.empty() && text.front() == '=') {
        ++counter_;
        line += "=" + std::to_string(counter_);
    } else {
        line += text;
    }
    line += '\n';
    return line;
}

void ProgramLog::ods(std::string_view text)
{
    // Built before the debug check, so the counter advances even while nothing is printed.
    const std::string line = Line(text);
    if (platform::DebugEnabled()) std::fputs(line.c_str(), stderr);
}

} // namespace shell
