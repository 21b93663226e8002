/*
 * Converts the text values of an arrangement's ini file to numbers and track fields, and formats
 * them back to text. List values are cut up and trimmed by SplitItems, converted by ParseInt or
 * RequireInt and held in range by Clamp before they reach a field. A value that goes through
 * RequireInt throws ArrValueError when it is no number, while the other readers fall back to a
 * default or skip the entry. The arrangement's version decides how some stored numbers are
 * understood, so callers need it before they apply extras, build track keys or map mixer states.
 * No state is kept between calls except inside an Sf2ProgReader.
 */
#include "mainwindow/ArrFormat.h"

#include "platform/IniFile.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mainwindow {

namespace {

// Returns a view into the caller's text, so the result lives only as long as that text. A carriage
// return is removed at the end only.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The limit is applied while the value is still a long, because casting first would wrap: 300
// becomes 255 for a uint8_t, not 44. Both limits must fit T.
template <typename T> T Clamp(long v, long lo, long hi)
{
    return static_cast<T>(std::clamp(v, lo, hi));
}

// The index must be below items.size(); callers check the count first. The name in what goes into
// the error text.
int32_t RequireInt(const std::vector<std::string>& items, size_t i, const char* what)
{
    std::optional<int32_t> v = ParseInt(items[i]);
    if (!v) throw ArrValueError(std::string(what) + ": \"" + items[i] + "\" is not a number");
    return *v;
}

} // namespace

bool IsArrangementFile(std::string_view fileName)
{
    std::string ext = song::LowCaseFileExt(fileName);
    return ext == kArrExt || ext == kOldArrExt;
}

std::string VersionWithoutDots(std::string_view programVersion)
{
    std::string out;
    for (char c : programVersion)
        if (c != '.') out += c;
    return out;
}

// The new extension fixes the version whatever the file says. Otherwise a missing entry counts as
// the running version, but an entry that is no plain integer gives 0 and so falls below any
// positive version threshold.
int ArrangementVersion(const platform::MemIniFile& arr, std::string_view fileName, int runningVersion)
{
    if (song::LowCaseFileExt(fileName) == kArrExt) return kC2ArrVersion;
    if (!arr.ValueExists("File", "Version")) return runningVersion;
    return ParseInt(arr.ReadString("File", "Version", "")).value_or(0);
}

// A track with original number 5 shown in row 2 is keyed by 5 from kVerOrigTrackKeys on, and by 2
// before that.
int TrackKeyNumber(int version, int origTrack, int row)
{
    return version >= kVerOrigTrackKeys ? origTrack : row;
}

std::string TrackKey(int number, std::string_view item)
{
    return "Track " + std::to_string(number) + " " + std::string(item);
}

// ---- Numbers --------------------------------------------------------------------------------

std::optional<int32_t> ParseInt(std::string_view text)
{
    // Only a complete number passes: " 42 " gives 42, but "42;7", "0x10" and an empty text give
    // nothing.
    text = Trim(text);
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::string s(text);
    char* end = nullptr;
    // strtoll sets errno only on overflow and never clears it, so an earlier error would otherwise
    // be taken for one here.
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX ||
        !(std::isdigit(static_cast<unsigned char>(s.back()))))
        return std::nullopt;
    if (s.front() != '-' && s.front() != '+' && !std::isdigit(static_cast<unsigned char>(s.front())))
        return std::nullopt;
    return static_cast<int32_t>(v);
}

// Reads the number at the start and ignores what follows, so "120;480" gives 120. A sign without
// digits gives nothing. The scan stops after 12 characters, sign included, and ParseInt then
// refuses a value outside 32 bits.
std::optional<int32_t> LeadingInt(std::string_view text)
{
    text = Trim(text);
    size_t n = 0;
    if (n < text.size() && (text[n] == '-' || text[n] == '+')) ++n;
    size_t digits = n;
    while (n < text.size() && n < 12 && std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    if (n == digits) return std::nullopt;
    return ParseInt(text.substr(0, n));
}

// ---- Volumes --------------------------------------------------------------------------------

int16_t VolDBFromVol(int newVol)
{
    // The result is in hundredths of a kVolStep power, with 127 as the neutral volume: 127 gives
    // gain 1 and therefore 0.
    double gain = newVol / 127.0;
    // This also keeps zero and negative volumes away from the logarithm. Volume 7 (gain 0.055) is
    // already silent, while 8 (0.063) is calculated.
    if (gain < 0.06) return kSilentDB;
    double db = song::Round(100.0 * std::log(gain) / std::log(kVolStep));
    return static_cast<int16_t>(std::clamp(db, double(kSilentDB), 2400.0));
}

// Inverse of VolDBFromVol, up to rounding: 0 gives 127. Volumes 1 to 7 do not survive the round
// trip, since they become kSilentDB and come back as 0.
uint16_t VolFromVolDB(int newVolDB)
{
    if (newVolDB <= kSilentDB) return 0;
    double v = song::Round(127.0 * std::pow(kVolStep, newVolDB / 100.0));
    return static_cast<uint16_t>(std::clamp(v, 0.0, double(kMaxNewVol)));
}

// ---- Track extras ---------------------------------------------------------------------------

ExtrasResult ApplyExtras(std::string_view text, int version, song::TrackInfoRec& t)
{
    // Items are positional and later ones may be absent; a field whose item is absent keeps its
    // value.
    ExtrasResult result;
    std::vector<std::string> items = SplitItems(text);
    const size_t n = items.size();
    // The items that must be numbers are all checked before the first assignment, so a throw
    // leaves the track unchanged.
    for (size_t i : {0u, 1u, 2u, 3u, 4u, 7u})
        if (i < n) RequireInt(items, i, "extras");

    if (n > 0) {
        long vol = RequireInt(items, 0, "extras");
        // Before kVerExtrasRescaled the volume was relative to the track's DefVol. With DefVol 100
        // a stored 100 becomes 127, the neutral value. A DefVol of 0 skips the step and so avoids
        // the division.
        if (version < kVerExtrasRescaled && t.DefVol > 0)
            vol = std::min<long>(254, std::lround(song::Round(vol * 127.0 / t.DefVol)));
        t.NewVol = Clamp<uint16_t>(vol, 0, kMaxNewVol);
        t.NewVolDB = VolDBFromVol(t.NewVol);
    }
    if (n > 1) t.NewPan = Clamp<int8_t>(RequireInt(items, 1, "extras"), -127, 127);
    if (n > 2) t.Transpose = Clamp<int8_t>(RequireInt(items, 2, "extras"), -24, 24);
    if (n > 3) t.VelDyn = Clamp<uint16_t>(RequireInt(items, 3, "extras"), 0, 255);
    if (n > 4) t.Groove = Clamp<uint8_t>(RequireInt(items, 4, "extras"), 0, 255);
    // FormatExtras writes -1 for a track on its default channel, which fails the range test and
    // leaves the channel alone. channelChanged is set for any channel from 0 to 31, even if it
    // equals the current one.
    if (n > 6 && version != kVerBadChannelItem) {
        int ch = ParseInt(items[6]).value_or(-1);
        if (ch >= 0 && ch <= 31) {
            t.MidiChnl = static_cast<int8_t>(ch);
            result.channelChanged = true;
        }
    }
    if (n > 7) t.LPFIlterAmount = Clamp<uint8_t>(RequireInt(items, 7, "extras"), 0, 255);
    if (n == 10) t.NewVolDB = VolDBFromVol(t.NewVol);
    // Item 10 is the finer volume and overrides the one from item 0, so NewVol is derived again
    // from it to keep both fields in step.
    if (n >= 11) {
        const std::string& s = items[10];
        long db = 0;
        // With a decimal point the value is scaled by 100, so -6.5 becomes -650; without one it is
        // already in hundredths. The wide clamp keeps lround within the range of long before the
        // real limits apply.
        if (s.find('.', 1) != std::string::npos) {
            if (auto f = GetFloatVal(s)) db = std::lround(song::Round(std::clamp(*f * 100.0, -1e6, 1e6)));
        } else {
            db = ParseInt(s).value_or(0);
        }
        t.NewVolDB = Clamp<int16_t>(db, kSilentDB, 2400);
        t.NewVol = VolFromVolDB(t.NewVolDB);
    }
    return result;
}

// Writes eleven items, so ApplyExtras takes the volume from the last one. The closing comma adds
// no item, because SplitItems drops empty ones. ApplyExtras does not read the items at positions
// 5, 8 and 9.
std::string FormatExtras(const song::TrackInfoRec& t)
{
    int chan = t.MidiChnl == t.DefMidiChnl ? -1 : t.MidiChnl;
    long fine = std::lround(song::Round(double(t.FineTune) * 1000.0));
    return song::Fmt("%d,%d,%d,%d,%d,%d,%d,%d,%d,%ld,%d,", t.NewVol, t.NewPan, t.Transpose, t.VelDyn,
                     t.Groove, 1, chan, t.LPFIlterAmount, 0, fine, t.NewVolDB);
}

// ---- Sound sources ---------------------------------------------------------------------------

bool Sf2ProgReader::Next(ProgEntry& entry)
{
    // Takes one entry off the front of rest_. From "a.sf2>0:5; 1:7" the first call gives file
    // a.sf2, bank 0, preset 5 and leaves "1:7"; the second gives bank 1, preset 7 and an empty
    // file.
    entry = ProgEntry{};
    // One entry runs to the first ";" (a ";" of a file name is stored as "?").
    size_t semi = rest_.find(';');
    std::string_view item = std::string_view(rest_).substr(0, semi);
    size_t gt = item.rfind('>');
    if (gt != std::string_view::npos) {
        // The name is copied before the erase, because item is a view into rest_ and is no longer
        // valid afterwards.
        entry.file = std::string(item.substr(0, gt));
        rest_.erase(0, gt + 1);
    } else if (item.find(":\\") != std::string_view::npos) {
        // A drive path without bank and preset: the whole rest names the file.
        entry.file = rest_;
        // With nothing left there is no colon to find, so the call returns false although
        // entry.file is filled in.
        rest_.clear();
    }
    entry.file = std::string(Trim(entry.file));
    std::replace(entry.file.begin(), entry.file.end(), '?', ';');

    size_t colon = rest_.find(':');
    semi = rest_.find(';');
    // A colon behind the next semicolon belongs to a later entry and must not be used for this
    // one.
    if (colon == std::string::npos || (semi != std::string::npos && semi < colon)) {
        // No bank:preset in this entry: drop it so the next call sees the next one.
        rest_.erase(0, semi == std::string::npos ? rest_.size() : semi + 1);
        return false;
    }
    entry.bank = ParseInt(rest_.substr(0, colon)).value_or(0);
    if (semi != std::string::npos) {
        entry.preset = ParseInt(rest_.substr(colon + 1, semi - colon - 1)).value_or(0);
        rest_.erase(0, semi + 1);
        if (!rest_.empty() && rest_.front() == ' ') rest_.erase(0, 1);
    } else {
        entry.preset = ParseInt(rest_.substr(colon + 1, 99)).value_or(0);
        rest_.clear();
    }
    return true;
}

// Entries for which Next returns false are dropped, and an entry without its own file part keeps
// an empty file name. The size limit bounds the list for very long texts.
std::vector<ProgEntry> ParseSf2Prog(std::string_view text)
{
    std::vector<ProgEntry> out;
    Sf2ProgReader reader(text);
    ProgEntry e;
    // Each call consumes at least one character, so this ends.
    while (!reader.AtEnd() && out.size() < 65536)
        if (reader.Next(e)) out.push_back(e);
    return out;
}

// The file name is written only when it differs from the previous entry's, so a.sf2 with 0:5 and
// 1:7 gives "a.sf2>0:5; 1:7".
std::optional<std::string> FormatSf2Prog(const std::vector<ProgEntry>& entries)
{
    std::string out, previous;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ProgEntry& e = entries[i];
        if (i > 0) out += "; ";
        if (i == 0 || e.file != previous) {
            // A "?" in the name would be read back as ";", and a line break would split the ini
            // line, so such a name cannot be stored and the whole list is refused.
            if (e.file.find_first_of("?\r\n") != std::string::npos) return std::nullopt;
            std::string file = e.file;
            std::replace(file.begin(), file.end(), ';', '?');
            out += file + ">";
            previous = e.file;
        }
        out += std::to_string(e.bank) + ":" + std::to_string(e.preset);
    }
    return out;
}

// ---- Flags, lists, regions -------------------------------------------------------------------

std::vector<std::string> SplitItems(std::string_view text, char sep)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = Trim(text.substr(start, end - start));
        // Empty items vanish instead of holding their place: "1,,3" gives two items, and 3 moves
        // to position 1.
        if (!item.empty()) items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

// Anything other than exactly "1" counts as false, and no item throws.
std::vector<bool> ParseFlagList(std::string_view text)
{
    std::vector<bool> flags;
    for (const std::string& item : SplitItems(text))
        flags.push_back(item == "1");
    return flags;
}

// Each flag brings its own comma, so true, false gives ",1,0". ParseFlagList copes with the
// leading comma because SplitItems drops the empty item.
std::string FormatFlagList(const std::vector<bool>& flags)
{
    std::string out;
    for (bool f : flags)
        out += f ? ",1" : ",0";
    return out;
}

// Items after the fourth are ignored. Numbers out of range are clamped, but noPan is set only by
// exactly 1.
PanSpread ParsePanSpread(std::string_view text)
{
    std::vector<std::string> items = SplitItems(text);
    if (items.size() < 4) throw ArrValueError("pan spread: fewer than four items");
    PanSpread ps;
    ps.type = Clamp<uint8_t>(RequireInt(items, 0, "pan spread"), 0, 2);
    ps.left = Clamp<uint8_t>(RequireInt(items, 1, "pan spread"), 0, 200);
    ps.right = Clamp<uint8_t>(RequireInt(items, 2, "pan spread"), 0, 200);
    ps.noPan = RequireInt(items, 3, "pan spread") == 1;
    return ps;
}

std::string FormatPanSpread(const PanSpread& ps)
{
    return song::Fmt("%d,%d,%d,%d", ps.type, ps.left, ps.right, ps.noPan ? 1 : 0);
}

ChannelBusTable ParseChannelBuses(std::string_view text)
{
    // Channels without an item stay at 0.
    ChannelBusTable table{};
    std::vector<std::string> items = SplitItems(text);
    for (size_t i = 0; i < items.size() && i < table.size(); ++i)
        table[i] = Clamp<uint16_t>(RequireInt(items, i, "MidiChnl to VSTBus"), 0, 32);
    // Surplus items are not stored, but they must still be numbers, or the whole value is
    // rejected.
    for (size_t i = table.size(); i < items.size(); ++i)
        RequireInt(items, i, "MidiChnl to VSTBus");
    if (items.size() > table.size()) song::Info("MidiChnl to VSTBus: %zu items, 32 used", items.size());
    return table;
}

std::string FormatChannelBuses(const ChannelBusTable& table)
{
    std::string out;
    for (size_t i = 0; i < table.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(table[i]);
    }
    return out;
}

// Refuses the two reserved names and whatever has a meaning in ini text: "=" and line breaks
// anywhere, "[" or ";" at the front, and blanks at either end, which are easily lost on reading.
bool UsableMarkerName(std::string_view name)
{
    if (name.empty() || name == "Start at" || name == "Stop at") return false;
    if (name.find_first_of("=\r\n") != std::string_view::npos) return false;
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    if (space(name.front()) || space(name.back())) return false;
    return name.front() != '[' && name.front() != ';';
}

// Without a comma it returns false and leaves bar and beat untouched. A half that is no number
// becomes 1, so "5,x" gives bar 5, beat 1.
bool ParseBarBeat(std::string_view text, int& bar, int& beat)
{
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    bar = ParseInt(text.substr(0, comma)).value_or(1);
    beat = ParseInt(text.substr(comma + 1, 99)).value_or(1);
    return true;
}

std::string FormatBarBeat(int bar, int beat)
{
    return std::to_string(bar) + "," + std::to_string(beat);
}

// Before kVerTransposeAll the list had one state fewer, so indexes above 3 move up by one: 3 stays
// 3 and 4 becomes 5.
int MixerStateIndex(int stored, int version)
{
    return version < kVerTransposeAll && stored > 3 ? stored + 1 : stored;
}

bool MixerStateUsable(int index)
{
    return index >= 0 && index < kMixerStates && index != kHiddenMixerState;
}

// ---- Automation lanes ------------------------------------------------------------------------

namespace {

// The result lies between 0 and kMaxAutoPoints. Both readers cast it to size_t and reserve that
// much memory, so a negative or huge Count must not get through.
int AutoCount(const platform::MemIniFile& arr, const std::string& section)
{
    int count = arr.ReadInteger(section, "Count", 0);
    if (count > kMaxAutoPoints) {
        song::Info("%s: Count %d, %d read", section.c_str(), count, kMaxAutoPoints);
        count = kMaxAutoPoints;
    }
    return std::max(count, 0);
}

// Reads at most nine characters, so the number fits 32 bits. A missing or unreadable time gives 0.
int32_t WhenAfter(const std::string& text, size_t pos)
{
    if (pos >= text.size()) return 0;
    return LeadingInt(std::string_view(text).substr(pos, 9)).value_or(0);
}

} // namespace

// Points whose value is no number (or whose key is missing) are left out, with a line in the log.
struct SkippedPoints
{
    // Only a reference, so the section string must be declared before this object, as both readers
    // do, to be alive still when the destructor logs.
    const std::string& section;
    int count = 0;
    std::string first;
    void Add(size_t key, const std::string& text)
    {
        if (count++ == 0) first = std::to_string(key) + "=" + text;
    }
    // Logs once when the reader returns, with the total and the first example, instead of one line
    // per bad point.
    ~SkippedPoints()
    {
        if (count > 0)
            song::Info("[%s]: %d points without a number skipped (first %s)", section.c_str(), count, first.c_str());
    }
};

std::vector<AutoPoint> ReadVolAuto(const platform::MemIniFile& arr, std::string_view side)
{
    const std::string section = "MainVol" + std::string(side) + " Auto";
    const size_t count = static_cast<size_t>(AutoCount(arr, section));
    std::vector<AutoPoint> points;
    points.reserve(count);
    SkippedPoints skipped{section, 0, {}};
    for (size_t i = 0; i < count; ++i) {
        std::string text = arr.ReadString(section, std::to_string(i), "");
        std::string_view t = Trim(text);
        // n finds where the number ends, which LeadingInt does not report. For "100;480" it stops
        // at 3, and the time is read from position 4.
        size_t n = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
        while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n])))
            ++n;
        const std::optional<int32_t> value = LeadingInt(t);
        if (!value) {
            skipped.Add(i, text);
            continue;
        }
        AutoPoint p;
        p.IValue = *value;
        // The time follows the character where the number stopped (the ";").
        p.When = WhenAfter(std::string(t), n + 1);
        points.push_back(p);
    }
    return points;
}

// The scale is looked up in the left side's section only. Nothing is returned when the entry is
// absent, so callers can tell that from a stored 0.
std::optional<int> ReadVolAutoScale(const platform::MemIniFile& arr)
{
    if (!arr.ValueExists("MainVolL Auto", "Scale")) return std::nullopt;
    return std::clamp(arr.ReadInteger("MainVolL Auto", "Scale", 0), 0, 2);
}

std::vector<AutoPoint> ReadBPMAuto(const platform::MemIniFile& arr, char userDecimalSeparator)
{
    const std::string section = "BPM Auto";
    const size_t count = static_cast<size_t>(AutoCount(arr, section));
    std::vector<AutoPoint> points;
    points.reserve(count);
    SkippedPoints skipped{section, 0, {}};
    for (size_t i = 0; i < count; ++i) {
        std::string text = arr.ReadString(section, std::to_string(i), "");
        size_t p = text.find(';');
        // The factor is the text before the ";", or the whole text if there is none. "1.05;960"
        // gives factor 1.05 at time 960.
        const std::optional<double> factor = GetFloatVal(text.substr(0, p), userDecimalSeparator);
        if (!factor) {
            skipped.Add(i, text);
            continue;
        }
        AutoPoint point;
        point.SValue = static_cast<float>(*factor);
        if (p != std::string::npos) point.When = WhenAfter(text, p + 1);
        points.push_back(point);
    }
    return points;
}

std::string FormatVolPoint(const AutoPoint& p)
{
    return std::to_string(p.IValue) + ";" + std::to_string(p.When);
}

// to_chars writes a "." whatever the locale, so the file does not depend on the user's settings.
// Two decimals are kept, and even the largest float fits the 64 characters.
std::string FormatBPMPoint(const AutoPoint& p)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, double(p.SValue), std::chars_format::fixed, 2);
    return std::string(buf, r.ptr) + ";" + std::to_string(p.When);
}

} // namespace mainwindow
