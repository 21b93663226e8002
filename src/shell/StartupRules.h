#pragma once
// The rules the main window applies while it starts and closes that need no window: folders,
// the fallback GM bank, encoder probing, the start file and page, the daily update check, and the
// texts of the floating-window and window-position keys.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace shell {

// The arrangement folder: [Files] "CvArr folder"; empty -> the documents folder + "Corvalune/"
// (created); relative -> the stored path relocated under a mounted root; a folder that does not
// exist and cannot be made gives appPath.
std::string ResolveArrPath(const platform::MemIniFile& ini, const std::string& appPath,
                           const std::string& documentsPath);
// The folder for application data: [Files] "Temp folder"; empty -> defaultData (the program's
// data folder); a stored folder must pass a write test, else appPath.
std::string ResolveDataPath(const platform::MemIniFile& ini, const std::string& appPath,
                            const std::string& defaultData);
// A stored path made "relative to its drive": the path itself when it exists, else the same path
// under another mounted root; empty when none exists.
std::string RelocateRelativePath(const std::string& path);

// The bank used when no default SoundFont is set: "GMGSx.SF2" or "SYNTHGMS.SF2" in the program
// folder, else the first of the system's GM banks; empty when none exists.
std::string FindBuiltInGmFile(const std::string& exePath, const std::vector<std::string>& systemBanks);

struct EncoderSet
{
    bool mp3 = false, ogg = false, flac = false, ape = false, aac = false;
};
// Which optional encoders can be loaded (the APE encoder is built in).
EncoderSet ProbeEncoders();

// MIDI and arrangement extensions: ".mid", ".midi", ".kar", ".rmi", ".cvarr", ".c2arr".
bool IsGoodFileExt(std::string_view fileName);
bool IsArrangementFile(std::string_view fileName);

struct StartFile
{
    std::string file; // empty: no start file
    bool fromCommandLine = false;
    std::string missingLast; // a "Last 2" file that does not exist (reported, then its key deleted)
};
// commandLineFile: the first parameter; lastFile: [Files] "Last 2" ("-" = none).
StartFile ChooseStartFile(std::string_view commandLineFile, bool openLastFile, bool shiftHeld,
                          std::string_view lastFile, const std::string& arrPath);
// The page shown after start-up from [Options] "Current page".
int StartPage(int storedPage, bool hasStartFile, bool fromCommandLine);

// Dates of [Options] "Last visit 2" as "YYYY-MM-DD"; days since 1970-01-01.
std::string FormatDate(int64_t days);
std::optional<int64_t> ParseDate(std::string_view text);
int64_t Today();
// The daily update check runs on the first start and then when today lies more than a day after
// the stored date.
bool UpdateCheckDue(std::string_view lastVisit, int64_t today);

// [Floating tabs] values: "flag;left;top".
struct FloatingTab
{
    bool floating = false;
    int left = -1;
    int top = -1;
};
FloatingTab ParseFloatingTab(std::string_view value);
std::string FormatFloatingTab(bool floating, int left, int top);

// [Options] "Window coords": "top,left,width,height".
std::optional<std::array<int, 4>> ParseWindowCoords(std::string_view value);
std::string FormatWindowCoords(int top, int left, int width, int height);

} // namespace shell
