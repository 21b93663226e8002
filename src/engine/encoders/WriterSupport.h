#pragma once
// Pieces shared by the writer implementations: the output file with checked writes, text
// conversions for tags, and resolving library functions by name.
#include "platform/DynLib.h"
#include "platform/FileAccess.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace engine {

// The output file of a writer. The bytes go to a temporary beside the file (platform::PartialFile)
// and replace it only at Close, so a failed or killed render leaves the previous file whole.
// Every write is checked; a writer that fails removes its temporary.
class OutFile
{
public:
    OutFile() = default;
    ~OutFile() { CloseAndRemove(); }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    bool Create(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    bool Write(const void* data, size_t size);
    bool Seek(uint64_t offset);
    uint64_t Tell() const;
    bool Flush();
    // Closes and puts the file in place; false when buffered data could not be written or the
    // file could not replace the old one (the temporary is then removed).
    bool Close();
    void CloseAndRemove();
    const std::string& Path() const { return path_; }
    // Where the bytes are until Close, for libraries that reopen the file by name.
    const std::string& WritePath() const { return partial_.Path(); }
    int LastErrno() const { return errno_; }
    // The reason of the last failure in words ("no space left on device", "not a regular file").
    std::string Why() const { return why_.empty() && errno_ ? platform::ErrorText(errno_) : why_; }

private:
    std::FILE* file_ = nullptr;
    platform::PartialFile partial_;
    std::string path_;
    std::string why_;
    int errno_ = 0;
};

// Why a writer failed: the file's own reason when the file failed (a full disk names itself),
// else the library's result code.
std::string FailureText(const OutFile& file, uint32_t code);

// Text cut to at most `maxChars` characters (UTF-8 code points).
std::string CutUtf8(std::string_view text, size_t maxChars);
// ISO-8859-1 bytes of a UTF-8 text; false when a character is outside Latin-1 or the text is
// not valid UTF-8.
bool Utf8ToLatin1(std::string_view text, std::string& latin1);
// UTF-16 little-endian with a byte-order mark, for text Latin-1 cannot hold (invalid UTF-8 bytes
// are taken as Windows-1252-like single characters).
std::string Utf8ToUtf16WithBom(std::string_view text);

// Interleaved 16-bit stereo frames as two float channels, scaled so full scale is 1.
inline void StereoToFloat(const int16_t* interleaved, float* left, float* right, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(interleaved[2 * i]) * (1.0f / 32768.0f);
        right[i] = static_cast<float>(interleaved[2 * i + 1]) * (1.0f / 32768.0f);
    }
}

// Resolves one function of a loaded library into a typed pointer; false when it is missing.
template <typename Fn> bool ResolveInto(const platform::DynLib& lib, Fn& fn, const char* name)
{
    fn = lib.Function<Fn>(name);
    return fn != nullptr;
}

} // namespace engine

// Declares a pointer typed like the library's own declaration of `fn`.
#define CV_LIB_FN(fn) decltype(&::fn) fn = nullptr
// Resolves `fn` in `lib` into `api.fn`, clearing `ok` when it is missing.
#define CV_RESOLVE(lib, api, fn, ok) ok = ::engine::ResolveInto(lib, (api).fn, #fn) && ok
