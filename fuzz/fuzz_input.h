#pragma once
// The input as a scratch file, for readers that take a path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace fuzzinput {

// The scratch file of this process, removed when the process ends so a run leaves nothing behind.
struct ScratchFile
{
    std::string path;
    ~ScratchFile()
    {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Writes the input to /tmp/fuzz_<name>_<pid><ext> (one file per process, overwritten by each run).
// Returns the path, or "" when the file cannot be written.
inline std::string WriteInputFile(const char* name, const char* ext, const uint8_t* data, size_t size)
{
    static ScratchFile scratch;
    const std::string path = std::string("/tmp/fuzz_") + name + "_" + std::to_string(::getpid()) + ext;
    scratch.path = path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

} // namespace fuzzinput
