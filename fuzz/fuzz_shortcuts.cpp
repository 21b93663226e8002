// Reads arbitrary text as a practice shortcut file and every value as a short cut.
#include "platform/IniFile.h"
#include "shell/ShortcutText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ini = platform::MemIniFile::FromText(text);
    auto entries = shell::ReadShortcutEditorEntries(ini);
    for (auto& e : entries) {
        shell::MenuShortcut s;
        if (shell::TextToShortCut(e.shortcut, s)) {
            // A short cut we write reads back as itself.
            shell::MenuShortcut again;
            if (!shell::TextToShortCut(shell::ShortCutToText(s), again) || !(again == s)) __builtin_trap();
        }
    }
    shell::MenuShortcut s;
    shell::TextToShortCut(text.substr(0, 64), s);
    shell::WriteShortcutEntries(ini, entries);
    return 0;
}
