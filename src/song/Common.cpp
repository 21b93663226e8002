/*
 * Routes log text to a file or to the debug output, classifies files by extension, reads WAV
 * headers, packs version strings into comparable numbers and turns numbers into names and back.
 * Most functions stand alone; what they share is the globals of the header and the log handle
 * here. InitCommon sets ExePath, which LogFolder reads, so it has to run before a log is opened.
 * GetVersionInfo likewise has to run before the version comparisons, since VersionNumber starts at
 * 0. Window-related requests are passed on to Host().
 */
#include "song/Common.h"

#include "song/SongHost.h"

#include "platform/FileAccess.h"
#include "platform/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace song {

namespace {

// Guards logFile and the writes to it. It is not recursive, so a function holding it must not call
// CloseLog or Info.
std::mutex logMutex;
std::FILE* logFile = nullptr;

void DebugWrite(std::string_view text)
{
    platform::DebugLine(text);
}

// U+00A8 in UTF-8, and as a single Windows-1252 byte.
constexpr std::string_view DiaeresisUtf8 = "\xC2\xA8";
constexpr char DiaeresisAnsi = '\xA8';

// Refuses separators, the two dot folders and an embedded NUL, which would cut the path short once
// it is handed to fopen through c_str().
bool IsPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

// Runs vsnprintf twice: once without a buffer to learn the length, then into a string of that
// size. An empty result or a format error gives an empty string.
std::string Fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its va_list, so it gets a copy and the original stays valid for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // The extra byte takes the terminating NUL that vsnprintf writes; the second resize drops
        // it again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4. NaN gives 0, and clamping comes
// before the cast because converting an out-of-range double to an integer is undefined.
int32_t RoundToInt(double x)
{
    double r = std::nearbyint(x);
    if (std::isnan(r)) return 0;
    return static_cast<int32_t>(
        std::clamp(r, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// ---- Logging --------------------------------------------------------------------------------

void ods(std::string_view text)
{
    if (!text.empty()) DebugWrite(text);
}

// Info appends the file name directly to the result, so the folder needs its trailing '/'. ExePath
// is also the fallback when it is not writable but AppPath is empty.
std::string LogFolder()
{
    std::string exe = ExePath;
    if (!exe.empty() && access(exe.c_str(), W_OK) == 0) return exe;
    return AppPath.empty() ? exe : AppPath;
}

void CloseLog()
{
    std::lock_guard lock(logMutex);
    if (logFile) {
        std::fflush(logFile);
        std::fclose(logFile);
        logFile = nullptr;
    }
    LogFileOpen = false;
}

void Info(std::string_view text)
{
    std::string_view rest;
    bool reopen = false;
    // The two-byte UTF-8 form is tested first. A lone A8 byte cannot start valid UTF-8 text, so
    // the second test does not catch ordinary UTF-8 lines.
    if (text.substr(0, DiaeresisUtf8.size()) == DiaeresisUtf8) {
        rest = text.substr(DiaeresisUtf8.size());
        reopen = true;
    } else if (!text.empty() && text.front() == DiaeresisAnsi) {
        rest = text.substr(1);
        reopen = true;
    }
    if (reopen) {
        // Called before the lock below is taken, as CloseLog locks the same mutex. The old log is
        // therefore closed even if the new name is refused.
        CloseLog();
        if (rest.empty()) return;
        // Only a plain name inside the log folder: a log name never chooses where we write.
        if (!IsPlainFileName(rest)) {
            ods("Info: log file name refused");
            return;
        }
        std::string path = LogFolder() + std::string(rest);
        std::lock_guard lock(logMutex);
        // Mode "w" empties an existing file. If opening fails, LogFileOpen stays false and later
        // lines go to the debug output.
        logFile = std::fopen(path.c_str(), "w");
        LogFileOpen = logFile != nullptr;
        return;
    }
    std::lock_guard lock(logMutex);
    if (LogFileOpen && logFile) {
        std::fwrite(text.data(), 1, text.size(), logFile);
        std::fputc('\n', logFile);
        // Flushed line by line, so the lines already logged are not left in the stdio buffer if
        // the program crashes.
        std::fflush(logFile);
        return;
    }
    if (!text.empty()) DebugWrite(text);
}

// ---- Files ----------------------------------------------------------------------------------

std::string LowCaseFileExt(std::string_view fileName)
{
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a folder: "my.songs/tune" has no extension, while
    // "my.songs/Tune.MID" gives ".mid".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(fileName.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

namespace {
// Needs non-empty text, since front() is read unchecked. Text that starts with a dot or has at
// most four characters is taken as an extension as it stands, without lower-casing; "a.MID" is
// longer and becomes ".mid".
std::string ExtOf(std::string_view text)
{
    if (text.front() != '.' && text.size() > 4) return LowCaseFileExt(text);
    return std::string(text);
}
} // namespace

bool IsMidiFile(std::string_view text)
{
    if (text.empty()) return false;
    std::string e = ExtOf(text);
    return e == ".mid" || e == ".midi" || e == ".kar" || e == ".rmi";
}

bool IsGoodFileExt(std::string_view text)
{
    if (text.empty()) return false;
    std::string e = ExtOf(text);
    return e == ".mid" || e == ".midi" || e == ".kar" || e == ".cvarr" || e == ".c2arr" || e == ".rmi";
}

bool SupportedSoundSourceType(std::string_view fileName)
{
    static const char* exts[] = {".sf2", ".gig", ".dls",   ".sfark", ".wav",
                                 ".404", ".pat", ".sfgrp", ".dll",   ".sfz"};
    std::string e = LowCaseFileExt(fileName);
    return std::any_of(std::begin(exts), std::end(exts), [&](const char* x) { return e == x; });
}

double MyFileAge(const std::string& fileName)
{
    struct stat st
    {
    };
    if (stat(fileName.c_str(), &st) != 0) return 0;
    std::tm local{};
    time_t t = st.st_mtime;
    localtime_r(&t, &local);
    // Adding the zone offset turns UTC into local wall-clock time. Noon local time on 1970-01-01
    // gives 0.5 + 25569 = 25569.5.
    double secs = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) +
                  static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return secs / 86400.0 + 25569.0; // days since 1899-12-30
}

namespace {

uint32_t Le32(const uint8_t* p)
{
    // The top byte is widened to unsigned first, as shifting it as an int could reach the sign
    // bit. Bytes 44 AC 00 00 give 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// Checks the fixed 20-byte start, reads the format record, then searches for the sample data. The
// outputs may already be changed when false is returned, so use them only on success.
bool GetWaveInfo(const std::string& fileName, TWaveFormatEx& format, uint32_t& dataSize, uint32_t& dataOffset)
{
    platform::InputStream in(fileName);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    auto read = [&](uint8_t* p, size_t n) {
        return static_cast<bool>(in.read(reinterpret_cast<char*>(p), n));
    };
    uint8_t hdr[20];
    if (!read(hdr, 20)) return false;
    // "fmt " has to be the first chunk after "WAVE"; a file with another chunk in front is
    // rejected.
    if (std::memcmp(hdr, "RIFF", 4) != 0 || std::memcmp(hdr + 8, "WAVE", 4) != 0 ||
        std::memcmp(hdr + 12, "fmt ", 4) != 0)
        return false;
    const uint32_t fmtSize = Le32(hdr + 16);
    if (fmtSize < 16) return false;
    uint8_t fmt[40] = {};
    const uint32_t take = fmtSize == 40 ? 40 : std::min<uint32_t>(fmtSize, 18);
    if (!read(fmt, take)) return false;
    format = TWaveFormatEx{};
    format.wFormatTag = Le16(fmt);
    format.nChannels = Le16(fmt + 2);
    format.nSamplesPerSec = Le32(fmt + 4);
    format.nAvgBytesPerSec = Le32(fmt + 8);
    format.nBlockAlign = Le16(fmt + 12);
    format.wBitsPerSample = Le16(fmt + 14);
    format.cbSize = 0;
    // The extensible format names its real sample type in the sub-format GUID.
    if (format.wFormatTag == 0xFFFE && fmtSize >= 40) format.wFormatTag = Le16(fmt + 24);
    // 32-bit samples are accepted only with format tag 3, IEEE float in the WAVE format.
    if (format.wBitsPerSample == 32 && format.wFormatTag != 3) return false;
    // Chunks are padded to an even length, so an odd size skips one byte more. A 16-byte format
    // record puts the next chunk at 36. The position is 64-bit so that large chunk sizes cannot
    // wrap it.
    uint64_t pos = 20 + static_cast<uint64_t>(fmtSize) + (fmtSize & 1);
    // Walk the chunks by their sizes up to "data".
    while (pos + 8 <= fileSize) {
        in.seekg(static_cast<std::streamoff>(pos));
        uint8_t ck[8];
        if (!read(ck, 8)) return false;
        const uint32_t size = Le32(ck + 4);
        pos += 8;
        if (std::memcmp(ck, "data", 4) == 0) {
            dataOffset = static_cast<uint32_t>(std::min<uint64_t>(pos, UINT32_MAX));
            const uint64_t rest = fileSize - pos;
            // A size of 0 or one past the end of the file is replaced by what is left: with data
            // at 44 in a 1044-byte file, 1000 bytes.
            dataSize = (size == 0 || size > rest)
                           ? static_cast<uint32_t>(std::min<uint64_t>(rest, UINT32_MAX))
                           : size;
            return format.wBitsPerSample != 0 && format.nChannels != 0;
        }
        pos += static_cast<uint64_t>(size) + (size & 1);
    }
    return false;
}

// ---- Versions -------------------------------------------------------------------------------

bool PackVersion(std::string_view version, uint64_t& packed)
{
    packed = 0;
    int parts = 0;
    size_t start = 0;
    while (parts < 4) {
        size_t dot = version.find('.', start);
        std::string_view part =
            version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // The zeros guarantee three characters to cut off, and three digits cannot overflow stoul.
        // "4567" counts as 567.
        std::string p = "000" + std::string(part);
        packed = packed * 1000 + static_cast<uint64_t>(std::stoul(p.substr(p.size() - 3)));
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

void GetVersionInfo()
{
    std::string v = CV_VERSION;
    int dots = static_cast<int>(std::count(v.begin(), v.end(), '.'));
    for (; dots < 3; ++dots)
        v += ".0";
    ProgramVersion = v;
    uint64_t packed = 0;
    VersionNumber = PackVersion(v, packed) ? packed : 0;
}

bool IsNewerVersion(std::string_view version)
{
    uint64_t packed = 0;
    if (version.empty() || !PackVersion(version, packed)) return false;
    return packed > VersionNumber;
}

// Unreadable text counts as older here but not as newer in IsNewerVersion. An equal version is
// neither.
bool IsOlderVersion(std::string_view version)
{
    uint64_t packed = 0;
    if (version.empty() || !PackVersion(version, packed)) return true;
    return packed < VersionNumber;
}

// ---- Names ----------------------------------------------------------------------------------

std::string NoteName(int note)
{
    // Also keeps negative notes out of the modulo below, where -1 would index position 12, past
    // the table.
    if (note <= 0) return "C";
    return NoteNames[static_cast<size_t>(11 - note % 12)];
}

// The octave is note / 12 with no offset, so note 60 is "C5" and 69 is "A5".
std::string LongNoteName(int note)
{
    return NoteName(note) + std::to_string(note / 12);
}

std::string DrumPatch(int program)
{
    for (const auto& p : PercussionSets)
        if (p.ix == program) return p.name;
    return "Unk perc set";
}

// Counts white keys up from note 0: index 9 is one octave plus offset 4, note 16, and index 74 is
// note 127.
uint8_t GetWhiteKey(int index)
{
    if (index < 0) return 0;
    return static_cast<uint8_t>((index / 7) * 12 + WhiteKeyOffsets[static_cast<size_t>(index % 7)]);
}

// ---- Other ----------------------------------------------------------------------------------

void InitCommon()
{
    INIFILEX.clear();
    AppPath.clear();
    DataPath.clear();
    ArrPath.clear();
    std::error_code ec;
    // The error_code form reports failure instead of throwing; the current folder then stands in
    // for the program folder.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    ExePath = ec ? std::string("./") : exe.parent_path().string() + "/";
}

void BadIniFile()
{
    Host().Message(DlgKind::Error,
                   Fmt("Corvalune2 cannot access the Configuration file: %s!", INIFILEX.c_str()));
}

void MidiHasChanged(bool yes)
{
    Host().MidiHasChanged(yes);
}

int MainFormPageIndex()
{
    return Host().MainFormPageIndex();
}

bool CheckForWinNT()
{
    return true;
}

// ---- Numbers in texts ------------------------------------------------------------------------

namespace {

// Delphi Val: the whole text must be a number with '.' as separator.
std::optional<double> ValFloat(const std::string& s, size_t& stop)
{
    stop = 0;
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    bool any = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        any = digits() || any;
    }
    if (any && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t save = i++;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        // An 'e' without digits is no exponent, so the scan steps back and stops at the 'e'.
        if (!digits()) i = save;
    }
    if (!any || i != s.size()) {
        stop = i;
        return std::nullopt;
    }
    // from_chars: the same result whatever the process locale says.
    double v = 0;
    // from_chars does not accept a leading '+'. Reading s[0] is fine, as at least one digit was
    // found.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    std::from_chars(first, s.data() + s.size(), v);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

std::optional<double> GetFloatVal(std::string_view text, char userDecimalSeparator)
{
    std::string s(text);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    if (s.empty()) return std::nullopt;
    size_t stop = 0;
    if (auto v = ValFloat(s, stop)) return v;
    if (stop < s.size() && s[stop] != userDecimalSeparator) {
        // Only one character is replaced. With the default '.', "1,5" becomes 1.5, but "1,234,5"
        // fails again at its second comma.
        s[stop] = userDecimalSeparator;
        if (auto v = ValFloat(s, stop)) return v;
    }
    return std::nullopt;
}

// memcpy copies the bits without breaking the aliasing rules; 1065353216 (0x3F800000) gives 1.0.
float FactorFromBits(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t BitsFromFactor(float factor)
{
    int32_t bits;
    std::memcpy(&bits, &factor, sizeof bits);
    return bits;
}

} // namespace song
