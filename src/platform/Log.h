#pragma once
// Debug output: written to stderr, prefixed, only when CORVALUNE_DEBUG is set. The song model's
// ods/Info routines write through here.
#include <string_view>

namespace platform {

bool DebugEnabled();
void DebugLine(std::string_view text);

} // namespace platform
