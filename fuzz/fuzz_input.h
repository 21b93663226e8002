#pragma once
// The input as a scratch file, for readers that take a path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace fuzzinput {

// Writes the input to /tmp/fuzz_<name>_<pid><ext> (one file per process, overwritten by each run).
// Returns the path, or "" when the file cannot be written.
inline std::string WriteInputFile(const char* name, const char* ext, const uint8_t* data, size_t size)
{
    const std::string path = std::string("/tmp/fuzz_") + name + "_" + std::to_string(::getpid()) + ext;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

} // namespace fuzzinput
