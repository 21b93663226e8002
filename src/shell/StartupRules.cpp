/*
 * Decides at program start which folders, sound bank, song file and page to use, and converts the
 * small texts kept in the settings: dates, floating tabs and window positions. The folder rules
 * try the stored setting or a default and fall back to appPath, which is returned as it came, so
 * callers should pass it with its closing slash. The parsers share Split and ToInt, which refuse a
 * malformed text instead of taking part of it. Dates are handled as day numbers, so comparing them
 * is plain arithmetic.
 */
#include "shell/StartupRules.h"

#include "platform/DynLib.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shell/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace shell {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string path)
{
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool MakeFolder(const std::string& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // The answer depends on whether the folder exists afterwards, not on the error code, so a
    // folder that was already there counts as success.
    return platform::DirectoryExists(path);
}

std::optional<int> ToInt(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: " 12 " gives 12, while "12a", "+5", an empty text and
    // a value too large for int give nothing.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives at least one part and keeps empty ones: "1;2;" has three parts, the last of them empty.
// The parts are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A stored folder with the "relative to drive" rule or created when missing; empty when it does
// not exist afterwards.
std::string StoredFolder(std::string folder, bool relative)
{
    folder = platform::NormalizeSeparators(folder);
    if (relative)
        folder = RelocateRelativePath(folder);
    else
        MakeFolder(folder);
    // An empty result tells the caller to fall back. With the relative rule a missing folder is
    // only looked for elsewhere, not created.
    return !folder.empty() && platform::DirectoryExists(folder) ? WithSlash(folder) : std::string();
}

// Creates a uniquely named file in the folder, writes one key through it and removes it again.
bool FolderPassesWriteTest(const std::string& folder)
{
    // mkstemp replaces the six X in place, so pattern afterwards holds the real file name. The
    // folder must end in a slash, which StoredFolder sees to.
    std::string pattern = folder + "cv-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    // Only the name is needed from here on; the ini file opens the path itself.
    close(fd);
    bool ok = false;
    try {
        platform::IniFile test(pattern);
        test.WriteBool("test", "test", true);
        ok = test.LastWriteOk();
    } catch (...) {
        ok = false;
    }
    // The test object is gone by now, as its scope ended with the try block. A failed removal does
    // not change the result.
    std::error_code ec;
    fs::remove(pattern, ec);
    return ok;
}

std::string LowerExtension(std::string_view fileName)
{
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.find_last_of("/\\");
    // A dot before the last slash belongs to a folder, so "songs.old/tune" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(fileName.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division in C++ rounds toward zero, so negative years are shifted first: -1 falls in era -1
    // with yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460 is the leap day that closes year 3:
    // 1459 / 365 gives 3, where 1460 / 365 would already give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, for which the next
    // line moves the year on by one.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

} // namespace

std::string RelocateRelativePath(const std::string& path)
{
    if (path.empty()) return {};
    // A path that exists is kept as it is; only a missing one is relocated.
    if (platform::FileExists(path) || platform::DirectoryExists(path)) return path;
    return platform::RelocatePath(path);
}

std::string ResolveArrPath(const platform::MemIniFile& ini, const std::string& appPath,
                           const std::string& documentsPath)
{
    std::string folder = ReadString(ini, keys::CvArrFolder);
    if (!folder.empty()) {
        // A stored folder that cannot be used leads to appPath, not to the documents folder, which
        // is tried only when nothing is stored.
        folder = StoredFolder(folder, ReadBool(ini, keys::UseRelativeCvArrFolder));
    } else if (!documentsPath.empty() && platform::DirectoryExists(documentsPath)) {
        folder = WithSlash(documentsPath) + "Corvalune/";
        if (!MakeFolder(folder)) folder.clear();
    }
    return folder.empty() ? appPath : folder;
}

std::string ResolveDataPath(const platform::MemIniFile& ini, const std::string& appPath,
                            const std::string& defaultData)
{
    std::string folder = ReadString(ini, keys::TempFolder);
    if (folder.empty()) {
        // The default is neither created nor tested here, so it should be ready for use. An empty
        // default stays empty and leads to appPath.
        folder = WithSlash(defaultData);
    } else {
        folder = StoredFolder(folder, ReadBool(ini, keys::UseRelativeTempFolder));
        // Existing is not enough for this folder: it must also let a file be created and written.
        if (!folder.empty() && !FolderPassesWriteTest(folder)) folder.clear();
    }
    return folder.empty() ? appPath : folder;
}

std::string FindBuiltInGmFile(const std::string& exePath, const std::vector<std::string>& systemBanks)
{
    // The order is the preference, and files beside the program come before the system's banks.
    // exePath is joined directly and must end in a slash.
    for (const char* name : {"GMGSx.SF2", "SYNTHGMS.SF2"})
        if (platform::FileExists(exePath + name)) return exePath + name;
    for (const auto& bank : systemBanks)
        if (platform::FileExists(bank)) return bank;
    return {};
}

EncoderSet ProbeEncoders()
{
    using platform::DynLib;
    EncoderSet set;
    set.mp3 = DynLib::Exists("lame_enc.dll");
    // Ogg needs all three libraries; one missing switches the format off.
    set.ogg = DynLib::Exists("ogg.dll") && DynLib::Exists("vorbis.dll") && DynLib::Exists("vorbisenc.dll");
    set.flac = DynLib::Exists("libFLAC.dll");
    set.ape = true; // our own encoder, linked into the program
    set.aac = DynLib::Exists("libfaac.dll");
    return set;
}

bool IsGoodFileExt(std::string_view fileName)
{
    static constexpr std::string_view kGood[] = {".mid", ".midi", ".kar", ".rmi", ".cvarr", ".c2arr"};
    const std::string ext = LowerExtension(fileName);
    return std::find(std::begin(kGood), std::end(kGood), ext) != std::end(kGood);
}

bool IsArrangementFile(std::string_view fileName)
{
    const std::string ext = LowerExtension(fileName);
    return ext == ".cvarr" || ext == ".c2arr";
}

StartFile ChooseStartFile(std::string_view commandLineFile, bool openLastFile, bool shiftHeld,
                          std::string_view lastFile, const std::string& arrPath)
{
    StartFile start;
    // A command-line file wins even with shift held or openLastFile off, and whether it exists is
    // not checked here. With an extension that is not in the list it is ignored, and the last file
    // gets its turn.
    if (!commandLineFile.empty() && IsGoodFileExt(commandLineFile)) {
        start.file = commandLineFile;
        start.fromCommandLine = true;
        return start;
    }
    // A lone "-" stands for no last file.
    if (!openLastFile || shiftHeld || lastFile.empty() || lastFile == "-") return start;
    std::string file(lastFile);
    // Only a bare name is looked for in the arrangement folder; a name with a path is taken as it
    // stands. If the file is still not found, missingLast holds the last path tried.
    if (!platform::FileExists(file) && file.find_first_of("/\\") == std::string::npos) file = arrPath + file;
    if (platform::FileExists(file))
        start.file = file;
    else
        start.missingLast = file;
    return start;
}

int StartPage(int storedPage, bool hasStartFile, bool fromCommandLine)
{
    // A negative page is let through so that the next line can tell it from a stored choice. With
    // a start file, -1 leads to page 3; a stored 2 stays 2 for the last file but becomes 3 for one
    // from the command line.
    int page = storedPage > 3 ? 0 : storedPage;
    if (hasStartFile && (fromCommandLine || page < 0)) page = 3;
    return page < 0 || page > 3 ? 0 : page;
}

std::string FormatDate(int64_t days)
{
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

std::optional<int64_t> ParseDate(std::string_view text)
{
    const auto parts = Split(text, '-');
    if (parts.size() != 3) return std::nullopt;
    const auto y = ToInt(parts[0]), m = ToInt(parts[1]), d = ToInt(parts[2]);
    // The ranges are checked before the casts to unsigned, which would turn a negative month or
    // day into a huge number.
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    return DaysFromCivil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d));
}

int64_t Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0. The date is the local one, so the day changes at
    // local midnight.
    return DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
}

bool UpdateCheckDue(std::string_view lastVisit, int64_t today)
{
    const auto last = ParseDate(lastVisit);
    // A full day has to lie between: after a visit on day 100 the check is not due on 101 but is
    // on 102. An empty or unreadable date makes it due at once.
    return !last || today > *last + 1;
}

FloatingTab ParseFloatingTab(std::string_view value)
{
    FloatingTab tab;
    const auto fields = Split(value, ';');
    if (fields.size() != 3) return tab;
    // Only 1 means floating. A position that cannot be read becomes -1 without spoiling the other
    // fields.
    tab.floating = ToInt(fields[0]).value_or(0) == 1;
    tab.left = ToInt(fields[1]).value_or(-1);
    tab.top = ToInt(fields[2]).value_or(-1);
    return tab;
}

std::string FormatFloatingTab(bool floating, int left, int top)
{
    return std::string(floating ? "1;" : "0;") + std::to_string(left) + ";" + std::to_string(top);
}

std::optional<std::array<int, 4>> ParseWindowCoords(std::string_view value)
{
    const auto fields = Split(value, ',');
    if (fields.size() != 4) return std::nullopt;
    std::array<int, 4> coords{};
    for (size_t i = 0; i < 4; ++i) {
        const auto n = ToInt(fields[i]);
        // One bad field rejects the whole value, so a window does not get half of its position.
        if (!n) return std::nullopt;
        coords[i] = *n;
    }
    return coords;
}

// Writes the order top, left, width, height; ParseWindowCoords returns the numbers in the order
// they stand, so its index 0 is the top.
std::string FormatWindowCoords(int top, int left, int width, int height)
{
    return std::to_string(top) + "," + std::to_string(left) + "," + std::to_string(width) + "," +
           std::to_string(height);
}

} // namespace shell
