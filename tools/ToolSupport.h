#pragma once
// What the command-line tools share: the help option, and plain reasons why an input file cannot be
// read or an output file cannot be written.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tools {

inline bool HelpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
    return false;
}

// The system's text for an error number, as a phrase ("permission denied").
inline std::string ErrnoText(int err)
{
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// Why an input file cannot be opened at all; empty when it can.
inline std::string InputProblem(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return "not found";
    if (std::filesystem::is_directory(status)) return "is a folder";
    std::ifstream in(path, std::ios::binary);
    if (!in) return ErrnoText(errno);
    return {};
}

struct MidiCheck
{
    std::string problem; // empty: the file is whole
    bool fatal = false;  // false: a warning, the part that is there can be read
};

inline uint32_t BigEndian32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Whether a MIDI file (also inside an "RMID" wrapper) holds every chunk its headers announce.
inline MidiCheck CheckMidiFile(const std::string& path)
{
    if (std::string why = InputProblem(path); !why.empty()) return {why, true};
    std::ifstream in(path, std::ios::binary);
    const uint64_t size = std::filesystem::file_size(path);
    auto readAt = [&](uint64_t pos, unsigned char* b, std::size_t n) {
        in.clear();
        in.seekg(std::streamoff(pos));
        return in.read(reinterpret_cast<char*>(b), std::streamsize(n)) && in.gcount() == std::streamsize(n);
    };
    unsigned char b[12] = {};
    uint64_t pos = 0;
    if (readAt(0, b, 12) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "RMID", 4) == 0)
        pos = 20; // the song is the wrapper's "data" chunk
    if (!readAt(pos, b, 8) || std::memcmp(b, "MThd", 4) != 0) return {"not a MIDI file", true};
    const std::string truncated = "truncated at byte " + std::to_string(size);
    // The header and then every chunk: a length beyond the end means the file was cut short.
    uint32_t tracks = 0, announced = 0;
    {
        unsigned char h[6] = {};
        if (!readAt(pos + 8, h, 6)) return {truncated, false};
        announced = uint32_t(h[2]) << 8 | h[3];
    }
    pos += 8 + uint64_t(BigEndian32(b + 4));
    while (pos < size) {
        if (!readAt(pos, b, 8)) return {truncated, false};
        const bool named = std::all_of(b, b + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
        if (!named) return {"damaged at byte " + std::to_string(pos), false};
        const uint64_t end = pos + 8 + BigEndian32(b + 4);
        if (end > size) return {truncated, false};
        tracks += std::memcmp(b, "MTrk", 4) == 0;
        pos = end;
    }
    if (tracks < announced) return {truncated, false};
    return {};
}

// Why a file cannot be written; empty when it can. The file is left as it was.
inline std::string OutputProblem(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "is a folder";
    const bool existed = std::filesystem::exists(path, ec);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return ErrnoText(errno);
    std::fclose(f);
    if (!existed) std::filesystem::remove(path, ec);
    return {};
}

} // namespace tools
