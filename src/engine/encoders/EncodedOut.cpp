/*
 * Holds the shared meta-tag values and the small text helpers used by the writers. The name
 * helpers look for the last slash and the last dot after it, so folders never count as part of a
 * title or extension.
 */
#include "engine/encoders/EncodedOut.h"

#include <cstdio>
#include <ctime>

namespace engine {

std::string MetaArtist;
std::string MetaAlbum;
std::string MetaTrack;
std::string MetaGenre;

namespace {

size_t NameStart(std::string_view fileName)
{
    const size_t slash = fileName.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's dot in the last path component, or npos.
size_t ExtensionDot(std::string_view fileName)
{
    const size_t dot = fileName.find_last_of('.');
    // A dot in a folder name is not an extension: in "/a.b/song" the dot is at 2 but the name
    // starts at 5.
    if (dot == std::string_view::npos || dot < NameStart(fileName))
        return std::string_view::npos;
    return dot;
}

} // namespace

std::string ForceExtension(std::string_view fileName, std::string_view extension)
{
    const size_t dot = ExtensionDot(fileName);
    // With no extension the position is npos and the whole name is kept, so "song" and "song.wav"
    // both become "song.mp3" for ".mp3".
    std::string result(fileName.substr(0, dot));
    result += extension;
    return result;
}

std::string TitleOf(std::string_view fileName)
{
    const size_t start = NameStart(fileName);
    const size_t dot = ExtensionDot(fileName);
    return std::string(fileName.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
}

std::string CurrentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%04d", local.tm_year + 1900);
    return text;
}

std::string WriteFailedText(uint32_t code)
{
    char text[40];
    std::snprintf(text, sizeof text, "Failed to write data: %08X", code);
    return text;
}

} // namespace engine
