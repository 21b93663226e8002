#pragma once
// JSON output shared by the command-line tools.
#include "platform/Text.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace tools {

// A quoted JSON string of raw file text, decoded the way the program shows it.
inline std::string JsonString(std::string_view raw)
{
    const std::string text = platform::DecodeText(raw);
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace tools
