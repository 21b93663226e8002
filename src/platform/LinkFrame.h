#pragma once
// The frames other programs send to the running program over its local socket, and the checks a
// frame passes before any handler sees it.
//
// Frame: u32 message, i32 wParam, i32 lParam, u32 text length, text (UTF-8, at most
// kMaxLinkTextBytes); all little-endian. One frame per connection; the answer is one i32.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

inline constexpr size_t kLinkHeaderBytes = 16;
inline constexpr size_t kMaxLinkTextChars = 1000;
inline constexpr uint32_t kMaxLinkTextBytes = 4 * kMaxLinkTextChars;

struct LinkFrame
{
    uint32_t msg = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
    std::string text; // UTF-8
};

struct LinkParse
{
    enum Status { Incomplete, Complete, Bad } status = Incomplete;
    LinkFrame frame;    // when Complete
    std::string reason; // when Bad
};

// Reads the one frame of a connection from the bytes received so far. Bad: a text length beyond
// the limit, bytes after the frame, or a text that is not UTF-8 (or holds a NUL).
LinkParse ParseLinkFrame(std::span<const uint8_t> bytes);

// The bytes of a frame (the text is cut to the limit at a character boundary).
std::string EncodeLinkFrame(const LinkFrame& frame);

// Number of characters (code points) of valid UTF-8.
size_t Utf8Length(std::string_view text);

} // namespace platform
