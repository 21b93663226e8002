/*
 * Turns a DLL name into dlopen calls. Load refuses a name on the hidden list, then tries the
 * table's libraries in order, or the given name itself when the table has no entry, and keeps the
 * first handle that opens. Table and hidden list are searched by base name with case folded, so
 * folder and letter case do not matter there. The hidden list is shared by the whole process
 * behind a mutex, and the environment variable is read anew on each check.
 */
#include "platform/DynLib.h"

#include "platform/Text.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct DllMapping
{
    const char* dll;
    std::vector<std::string> libraries;
};

const std::vector<DllMapping>& Table()
{
    static const std::vector<DllMapping> table = {
        {"lame_enc.dll", {"libmp3lame.so.0"}},      {"ogg.dll", {"libogg.so.0"}},
        {"vorbis.dll", {"libvorbis.so.0"}},         {"vorbisenc.dll", {"libvorbisenc.so.2"}},
        {"vorbisfile.dll", {"libvorbisfile.so.3"}}, {"libFLAC.dll", {"libFLAC.so.12", "libFLAC.so.8"}},
        {"MACDll.dll", {"libcv_ape.so"}},           {"libfaac.dll", {"libavcodec.so.59"}},
        {"libmp4v2_st.dll", {"libavformat.so.59"}}, {"sfArkDLL.dll", {"libsfark.so.0"}},
        {"WMVCORE.DLL", {"libavformat.so.59"}},     {"libjack64.dll", {"libjack.so.0"}},
    };
    return table;
}

std::string BaseName(std::string_view name)
{
    // Both separators count, so "x\ogg.dll" and "x/ogg.dll" both give "ogg.dll".
    std::size_t slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

const DllMapping* Lookup(std::string_view dllName)
{
    std::string folded = FoldCase(BaseName(dllName));
    for (const DllMapping& m : Table())
        if (FoldCase(m.dll) == folded) return &m;
    return nullptr;
}

std::mutex gHiddenMutex;
std::vector<std::string> gHidden; // folded DLL names

std::vector<std::string> HiddenNames()
{
    std::vector<std::string> names;
    {
        // Copied under the lock, so the search afterwards runs without holding the mutex.
        std::lock_guard lock(gHiddenMutex);
        names = gHidden;
    }
    if (const char* env = std::getenv("CV_HIDE_LIBS")) {
        std::string_view list(env);
        while (!list.empty()) {
            // For "ogg.dll, vorbis.dll" the first pass takes "ogg.dll" and the second "
            // vorbis.dll", whose blank is trimmed. With no comma left, substr takes the rest and
            // the loop ends.
            std::size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ')
                item.remove_suffix(1);
            if (!item.empty()) names.push_back(FoldCase(item));
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return names;
}

// Hidden when the name, or the DLL it stands in for, is on the hidden list.
bool IsHidden(std::string_view name)
{
    std::vector<std::string> hidden = HiddenNames();
    if (hidden.empty()) return false;
    std::string base = FoldCase(BaseName(name));
    for (const std::string& h : hidden) {
        if (h == base) return true;
        // Hiding a DLL name hides its libraries too: with "libFLAC.dll" hidden, "libFLAC.so.8" is
        // refused as well.
        if (const DllMapping* m = Lookup(h))
            for (const std::string& lib : m->libraries)
                if (FoldCase(lib) == base) return true;
    }
    return false;
}

} // namespace

DynLib::~DynLib()
{
    Unload();
}

DynLib::DynLib(DynLib&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

DynLib& DynLib::operator=(DynLib&& other) noexcept
{
    // Without this test a self-move would close the very handle it is about to keep.
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynLib::Load(std::string_view name)
{
    Unload();
    error_.clear();
    if (IsHidden(name)) {
        error_ = std::string(name) + ": not available";
        return false;
    }
    std::vector<std::string> candidates = Candidates(name);
    if (candidates.empty()) candidates.emplace_back(name);
    for (const std::string& lib : candidates) {
        // A single library can be hidden while its DLL name is not: hiding "libFLAC.so.12" still
        // lets "libFLAC.dll" load through "libFLAC.so.8".
        if (IsHidden(lib)) continue;
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
        // tried, and not at a later call.
        handle_ = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            error_.clear();
            return true;
        }
        const char* why = ::dlerror();
        if (!error_.empty()) error_ += "; ";
        error_ += why ? why : lib + ": cannot load";
    }
    return false;
}

void DynLib::Unload()
{
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

void* DynLib::Symbol(std::string_view name) const
{
    if (!handle_) return nullptr;
    return ::dlsym(handle_, std::string(name).c_str());
}

std::vector<std::string> DynLib::Candidates(std::string_view dllName)
{
    const DllMapping* m = Lookup(dllName);
    return m ? m->libraries : std::vector<std::string>{};
}

void DynLib::SetHidden(std::vector<std::string> dllNames)
{
    // Stored folded because IsHidden compares against folded names.
    for (std::string& n : dllNames)
        n = FoldCase(n);
    std::lock_guard lock(gHiddenMutex);
    gHidden = std::move(dllNames);
}

bool DynLib::Exists(std::string_view dllName)
{
    DynLib lib;
    return lib.Load(dllName);
}

} // namespace platform
