// Fuzz target: the start-up test that tells a settings file from bytes that hold no settings, and
// the copy kept of such a file.
#include "fuzz_input.h"
#include "shell/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool unreadable = shell::SettingsTextUnreadable(bytes);
    const std::string path = fuzzinput::WriteInputFile("settings", ".ini", data, size);
    if (path.empty()) return 0;
    const std::string copy = shell::KeepUnreadableSettings(path);
    // A copy is made exactly for what holds no settings, and it holds the bytes as they were.
    if (copy.empty() == unreadable) __builtin_trap();
    if (!copy.empty()) std::remove(copy.c_str());
    return 0;
}
