#pragma once
// Libraries loaded at run time. The program names the libraries by their Windows DLL names
// ("lame_enc.dll"); one table maps each to the Linux library tried in its place.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DynLib
{
public:
    DynLib() = default;
    ~DynLib();
    DynLib(DynLib&& other) noexcept;
    DynLib& operator=(DynLib&& other) noexcept;
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;

    // Loads by DLL name (mapped through the table) or by a Linux name or path. False with
    // Error() set when no candidate loads.
    bool Load(std::string_view name);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    void* Symbol(std::string_view name) const;
    template <typename Fn> Fn Function(std::string_view name) const
    {
        return reinterpret_cast<Fn>(Symbol(name));
    }
    const std::string& Error() const { return error_; }

    // Linux libraries tried for a DLL name, in order (empty when the name is not in the table).
    static std::vector<std::string> Candidates(std::string_view dllName);
    // Tests hide libraries by DLL name: a hidden library never loads. Comma-separated list in
    // CV_HIDE_LIBS is read as well.
    static void SetHidden(std::vector<std::string> dllNames);
    static bool Exists(std::string_view dllName); // loads and unloads once

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform
