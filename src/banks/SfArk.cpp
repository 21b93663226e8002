// sfArk banks: the decompression library behind three calls, extraction into a private work
// folder, and the list of extracted files removed at the end.
#include "banks/SfArk.h"

#include "banks/ReaderSupport.h"
#include "platform/DynLib.h"
#include "platform/Paths.h"
#include "platform/TempDir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace banks {
namespace {

constexpr const char* LibraryName = "sfArkDLL.dll";
constexpr int FileIoError = -9; // the library's code for a file it could not write

// ---- the library binding: Debian's libsfark decodes with one call and reports progress, its
// licence and notes texts through functions the program supplies (below, outside the namespace).

platform::DynLib gLib;
using DecodeFn = int (*)(const char*, const char*);
DecodeFn gDecode = nullptr;
void (*gProgress)(int) = nullptr;
int gLastError = 0;
bool gLoadTried = false;

int LibSetCallback(int, void (*callback)(int))
{
    gProgress = callback;
    return 1;
}

int LibDecompress(const char* source, const char* target)
{
    const int result = gDecode ? gDecode(source, target) : -1;
    gLastError = result;
    return result == 0 ? 1 : result; // the library's success is 0; failures are negative codes
}

int LibGetLastError()
{
    return gLastError;
}

const TSfArkLibrary gLibsfark{LibSetCallback, LibDecompress, LibGetLastError};
const TSfArkLibrary* gActive = nullptr;

ISfArkView* gView = nullptr;
std::string gSource, gTargetFolder;

std::atomic<bool> gLeaveExtracted{false};

std::string ProgressText(int percent)
{
    char tail[32];
    std::snprintf(tail, sizeof tail, "\n%d%%", percent);
    return "Decompressing file " + gSource + "\ninto folder " + gTargetFolder + tail;
}

// Why an extraction failed, by the library's error code.
std::string FailureReason(int code, const std::string& targetFolder)
{
    switch (code) {
    case -1:
        return "the decompressor could not start";
    case -2:
        return "there was not enough memory";
    case -3:
        return "it is not an sfArk file";
    case -4:
        return "its header is damaged";
    case -5:
        return "it was made by an sfArk version that cannot be read (version 2 files can)";
    case -6:
        return "it uses a feature that cannot be read";
    case -7:
        return "its compressed data is damaged";
    case -8:
        return "its checksum does not match: the file is damaged";
    case -9:
        return "the SoundFont could not be written into the folder " + targetFolder;
    case -10:
        return "its licence was not accepted";
    default:
        return "an unknown error";
    }
}

bool SameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(a, ec1), cb = fs::weakly_canonical(b, ec2);
    if (ec1 || ec2) return false;
    auto strip = [](std::string s) {
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    return strip(ca.string()) == strip(cb.string());
}

bool IsFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// Removes the regular files of a work folder we made, then the folder; nothing outside the
// private temporary folder is touched.
void RemoveWorkFolder(const fs::path& dir)
{
    if (dir.empty() || !platform::IsInsidePrivateTemp(dir.string())) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) fs::remove(entry.path(), ec);
    fs::remove(dir, ec); // only when empty
}

fs::path MakeWorkFolder()
{
    std::string pattern = platform::PrivateTempDir() + "sfark-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The file the library wrote: the name asked for, else the one SoundFont in the work folder (the
// library may give the output the extension stored in the archive).
fs::path FindOutput(const fs::path& work, const fs::path& asked)
{
    if (IsFile(asked)) return asked;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(work, ec)) {
        const bool soundFont = LowerAscii(entry.path().extension().string()) == ".sf2";
        if (soundFont && IsFile(entry.path())) return entry.path();
    }
    return {};
}

// Moves the finished file to its place without ever leaving a partial file under the final name.
bool MoveIntoPlace(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (!ec) return true;
    const fs::path part = to.string() + ".part";
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, to, ec);
    if (ec) LogLine("sfArk: cannot write " + to.string() + ": " + ec.message());
    return !ec;
}

// Where an extraction of `target` goes when extracted files are not kept: a folder of its own
// inside the private temporary folder, so two sources of the same name never meet.
fs::path PrivateTarget(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    const std::string key = fs::weakly_canonical(source, ec).string();
    char folder[32];
    std::snprintf(folder, sizeof folder, "sfark-%016zx", std::hash<std::string>{}(key));
    return fs::path(platform::PrivateTempDir()) / folder / target.filename();
}

} // namespace

bool SfArkLoad()
{
    gLoadTried = true;
    if (gActive) return true;
    if (!gLib.Load(LibraryName)) {
        LogLine("LoadLibrary " + std::string(LibraryName) + " failed: " + gLib.Error());
        return false;
    }
    gDecode = gLib.Function<DecodeFn>("_Z11sfkl_DecodePKcS0_");
    if (!gDecode) gDecode = gLib.Function<DecodeFn>("sfkl_Decode");
    if (!gDecode) {
        LogLine("LoadLibrary " + std::string(LibraryName) + ": no decoder entry point");
        gLib.Unload();
        return false;
    }
    gActive = &gLibsfark;
    gActive->SetCallback(1, SFARK_CB_UpdateProgress);
    LogLine("LoadLibrary " + std::string(LibraryName) + " OK");
    return true;
}

void SfArkUnload()
{
    gActive = nullptr;
    gDecode = nullptr;
    gProgress = nullptr;
    gLib.Unload();
    gLoadTried = false;
}

bool SfArkLoaded()
{
    return gActive != nullptr;
}

void SetSfArkLibrary(const TSfArkLibrary* library)
{
    SfArkUnload();
    gLoadTried = true;
    gActive = library;
    if (gActive && gActive->SetCallback) gActive->SetCallback(1, SFARK_CB_UpdateProgress);
}

void SetSfArkView(ISfArkView* view)
{
    gView = view;
}

std::atomic<bool>& LeaveExtracted()
{
    return gLeaveExtracted;
}

std::vector<std::string>& ExtractedSf2Files()
{
    static std::vector<std::string> files;
    return files;
}

void SFARK_CB_UpdateProgress(int percent)
{
    if (gView) gView->Progress(percent, ProgressText(percent));
}

std::string sfArk_Decompress(const std::string& source, INoticeSink& notices)
{
    if (!gLoadTried) SfArkLoad();
    if (!gActive || !gActive->Decompress || !gActive->GetLastError) {
        notices.Notice(TNoticeKind::Error, "sfArkDLL.dll not found. Cannot decompress sfArk files.");
        return {};
    }
    fs::path target = fs::path(source).replace_extension(".sf2");
    if (SameFolder(target.parent_path(), platform::ExePath()))
        target = fs::path(platform::DataPath()) / target.filename();
    if (IsFile(target)) return target.string();
    const fs::path final = LeaveExtracted() ? target : PrivateTarget(source, target);
    if (IsFile(final)) return final.string();

    const fs::path work = MakeWorkFolder();
    if (work.empty()) {
        LogLine("sfArk: no private work folder");
        return {};
    }
    gSource = source;
    gTargetFolder = final.parent_path().string();
    if (gView) {
        gView->Begin(gSource, gTargetFolder);
        gView->Progress(0, ProgressText(0));
    }
    const fs::path asked = work / target.filename();
    int result = gActive->Decompress(source.c_str(), asked.c_str());
    if (result == 0) result = gActive->GetLastError();
    fs::path output;
    if (result > 0) {
        output = FindOutput(work, asked);
        if (output.empty() || !MoveIntoPlace(output, final)) result = FileIoError;
    }
    RemoveWorkFolder(work);
    if (result <= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "sfArk failed with error code: %d", result);
        if (gView) {
            gView->Status(text);
            gView->End();
        }
        LogLine(text);
        notices.Notice(TNoticeKind::Error, "The sfArk file " + source + " could not be extracted: " +
                                               FailureReason(result, gTargetFolder) + ".");
        return {};
    }
    if (gView) {
        gView->Status("sfArk done");
        gView->End();
    }
    ExtractedSf2Files().push_back(final.string());
    return final.string();
}

void RemoveExtractedFiles()
{
    auto& files = ExtractedSf2Files();
    if (!LeaveExtracted()) {
        for (const std::string& path : files) {
            if (!platform::IsInsidePrivateTemp(path) || !IsFile(path)) continue;
            std::error_code ec;
            fs::remove(path, ec);
            if (ec) LogLine("sfArk: cannot delete " + path + ": " + ec.message());
            const fs::path folder = fs::path(path).parent_path();
            if (platform::IsInsidePrivateTemp(folder.string()) &&
                folder.filename().string().rfind("sfark-", 0) == 0)
                fs::remove(folder, ec); // only when empty
        }
    }
    files.clear();
}

int ReadSfArkBank(const std::string& fileName, TSf2Riff& bank)
{
    std::error_code ec;
    if (!fs::exists(fileName, ec)) return -4;
    const std::string extracted = sfArk_Decompress(fileName, bank.Notices());
    if (extracted.empty()) return -4;
    bank.FileName = extracted;
    bank.ReadSf2File(extracted);
    return bank.FileType == ftUnreadable ? -2 : 0;
}

} // namespace banks

// ---- what the library calls back: progress, messages, the licence and notes of an archive.

__attribute__((visibility("default"))) void sfkl_UpdateProgress(int ProgressPercent)
{
    if (banks::gProgress) banks::gProgress(ProgressPercent);
}

__attribute__((visibility("default"))) void sfkl_msg(const char* MessageText, int)
{
    banks::LogLine(std::string("sfArk: ") + (MessageText ? MessageText : ""));
}

__attribute__((visibility("default"))) bool sfkl_GetLicenseAgreement(const char*, const char* LicenseFileName)
{
    banks::LogLine(std::string("sfArk: licence accepted: ") + (LicenseFileName ? LicenseFileName : ""));
    return true;
}

__attribute__((visibility("default"))) void sfkl_DisplayNotes(const char*, const char* NotesFileName)
{
    banks::LogLine(std::string("sfArk: notes: ") + (NotesFileName ? NotesFileName : ""));
}
