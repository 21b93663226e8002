/*
 * Turns a group file into editable rows and back into the TGroupRow list that WriteGroupFile
 * takes, and decides where imported files belong among those rows. Read parses a value with
 * SplitGroupValue and overwrites the rows the file names, leaving others as they were, so ClearAll
 * has to come first when old rows must not remain. RowsNeedingPreset and RowsToWrite then work
 * from the flags Read set, Missing and Chosen. The folder import keeps no state:
 * ParseFileNameNumbers feeds its result to FolderImportPlace.
 */
#include "banks/GroupEditor.h"

#include "banks/PresetLists.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "song/Common.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <set>

namespace banks {

namespace {

constexpr const char* kSections[2] = {"Bank 0", "Bank 128"};

// The whole text has to be a number apart from surrounding spaces: " 12 " gives 12, while "12a",
// "+5" and "" give nothing. A minus sign is accepted, so callers check the range themselves.
std::optional<int> Number(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// SplitGroupValue leaves the quote marks in a field. The two ends are handled separately, so a
// value with just one of them still loses it.
std::string WithoutQuotes(std::string s)
{
    if (!s.empty() && s.front() == '"') s.erase(s.begin());
    if (!s.empty() && s.back() == '"') s.pop_back();
    return s;
}

std::string FileNameOf(const std::string& path)
{
    return std::filesystem::path(platform::NormalizeSeparators(path)).filename().string();
}

// Reads the digits at pos (at most 9, so the value cannot overflow); -1 when there is none.
int LeadingNumber(std::string_view s, std::size_t& pos)
{
    int value = -1;
    // Digits past the ninth are stepped over without changing the value, so pos still ends on the
    // first character after the whole run.
    for (int digits = 0; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos, ++digits)
        if (digits < 9) value = (value < 0 ? 0 : value * 10) + (s[pos] - '0');
    return value;
}

} // namespace

bool IsPluginFile(std::string_view path)
{
    const std::string ext = song::LowCaseFileExt(path);
    return ext == ".dll" || ext == ".so";
}

TGroupRows::TGroupRows()
{
    pools_[0].resize(kMelodicRows);
    pools_[1].resize(kPercussionRows);
}

std::string TGroupRows::Caption(TGroupPool pool, int row)
{
    const int offset = DisplayOffset();
    if (pool == TGroupPool::Percussion) {
        // at() throws for a row outside the kit table, so row has to come from 0 to Rows(pool) -
        // 1.
        const song::TPercussion& kit = song::PercussionSets.at(static_cast<std::size_t>(row));
        return song::Fmt("128:%.3d=%s", kit.ix + offset, kit.name);
    }
    return song::Fmt("000:%.3d=%s", row + offset, song::GMProgramNames.at(static_cast<std::size_t>(row)));
}

int TGroupRows::Program(TGroupPool pool, int row)
{
    return pool == TGroupPool::Percussion ? song::PercussionSets.at(static_cast<std::size_t>(row)).ix : row;
}

void TGroupRows::Clear(TGroupPool pool)
{
    for (TGroupEditRow& r : Pool(pool))
        r = TGroupEditRow{};
}

void TGroupRows::ClearAll()
{
    Clear(TGroupPool::Melodic);
    Clear(TGroupPool::Percussion);
}

// When two keys name the same row, the later one replaces the earlier. A result entry of First
// stays -1 when its section gave no row.
TGroupRows::TReadResult TGroupRows::Read(const std::string& groupFile)
{
    TReadResult result;
    const platform::MemIniFile ini(groupFile);
    for (TGroupPool pool : {TGroupPool::Melodic, TGroupPool::Percussion}) {
        const std::size_t p = Index(pool);
        const int rows = Rows(pool);
        for (int k = 0; k < rows; ++k) {
            const std::string key = std::to_string(k);
            if (!ini.ValueExists(kSections[p], key)) break;
            const std::string value = ini.ReadString(kSections[p], key, "");
            const std::vector<std::string> f = SplitGroupValue(value);
            const std::optional<int> row = f.empty() ? std::nullopt : Number(f[0]);
            if (!row || *row < 0 || *row >= rows || f.size() < 2) continue;
            TGroupEditRow& r = pools_[p][static_cast<std::size_t>(*row)];
            r = TGroupEditRow{};
            // An empty result means not found. Otherwise the relocated path replaces the one in
            // the file, and saving writes the new one.
            const std::string found = platform::RelocatePath(f[1]);
            r.Missing = found.empty();
            r.Path = r.Missing ? f[1] : found;
            if (r.Missing) {
                // The raw value is kept because WriteGroupFile prefers it to a value rebuilt from
                // the fields.
                r.Stored = value;
                ++result.Missing[p];
            }
            r.FileName = FileNameOf(r.Path);
            const bool plugin = IsPluginFile(r.Path);
            // A plug-in has no source preset: its name is fixed, the name and number fields are
            // ignored and Chosen stays false. Its volume is still read.
            if (plugin) r.PresetName = "VSTI";
            if (f.size() > 2) {
                if (!plugin) r.PresetName = WithoutQuotes(f[2]);
                if (!plugin && f.size() > 3 && f[3].size() >= 3) {
                    // Bank is the first three characters and preset the last three: "128:016"
                    // gives bank 128, preset 16.
                    const auto bank = Number(std::string_view(f[3]).substr(0, 3));
                    const auto preset = Number(std::string_view(f[3]).substr(f[3].size() - 3));
                    // Both values go into uint8_t, so anything outside 0 to 255 leaves the preset
                    // unchosen instead of wrapping.
                    if (bank && preset && *bank >= 0 && *bank <= 255 && *preset >= 0 && *preset <= 255) {
                        r.Chosen = true;
                        r.Bank = static_cast<uint8_t>(*bank);
                        r.Preset = static_cast<uint8_t>(*preset);
                    }
                }
                if (f.size() > 4) r.Volume = f[4];
            }
            // First in key order, which need not be the lowest row.
            if (result.First[p] < 0) result.First[p] = *row;
        }
    }
    return result;
}

std::vector<TGroupRow> TGroupRows::RowsToWrite(TGroupPool pool) const
{
    std::vector<TGroupRow> out;
    const auto& rows = Pool(pool);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TGroupEditRow& r = rows[i];
        if (!r.HasFile()) continue;
        TGroupRow w;
        // The row index, not the program: for percussion the reader uses it as an index into
        // PercussionSets.
        w.Number = static_cast<int>(i);
        w.File = r.Path;
        w.Name = r.PresetName;
        w.Bank = r.Bank;
        w.Preset = r.Preset;
        // An empty or unreadable volume is written as 100 percent.
        w.Volume = Number(r.Volume).value_or(100);
        if (r.Missing) w.Stored = r.Stored;
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<int> TGroupRows::RowsNeedingPreset(TGroupPool pool) const
{
    std::vector<int> out;
    const auto& rows = Pool(pool);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].HasFile() && !rows[i].Chosen && !rows[i].Missing && !IsPluginFile(rows[i].Path))
            out.push_back(static_cast<int>(i));
    return out;
}

bool TGroupRows::AnyFile(TGroupPool pool) const
{
    for (const TGroupEditRow& r : Pool(pool))
        if (r.HasFile()) return true;
    return false;
}

// Walks the named files with a stack of pending paths. Paths are compared in canonical form, so
// two spellings of one file match.
bool GroupLeadsTo(const std::string& group, const std::string& target)
{
    if (target.empty()) return false;
    auto canonical = [](const std::string& path) {
        std::error_code ec;
        const auto p = std::filesystem::weakly_canonical(path, ec);
        return ec ? path : p.string();
    };
    const std::string goal = canonical(target);
    std::set<std::string> seen;
    std::vector<std::string> pending{group};
    while (!pending.empty()) {
        const std::string file = canonical(pending.back());
        pending.pop_back();
        if (file == goal) return true;
        // Files other than groups are not opened, and a group already in seen is not read again,
        // which ends the walk when groups name each other in a circle.
        if (song::LowCaseFileExt(file) != ".sfgrp" || !seen.insert(file).second) continue;
        const platform::MemIniFile ini(file);
        for (const char* section : kSections)
            for (int k = 0; k < kMelodicRows; ++k) {
                const std::string key = std::to_string(k);
                if (!ini.ValueExists(section, key)) break;
                const std::vector<std::string> f = SplitGroupValue(ini.ReadString(section, key, ""));
                if (f.size() < 2) continue;
                const std::string found = platform::RelocatePath(f[1]);
                if (!found.empty()) pending.push_back(found);
            }
    }
    return false;
}

// ---- folder import ----

TFileNameNumbers ParseFileNameNumbers(std::string_view name)
{
    TFileNameNumbers n;
    std::size_t pos = 0;
    const int first = LeadingNumber(name, pos);
    if (first < 0) return n;
    // Whatever character stands here is skipped. "000-002X" continues at index 4 and finds 2,
    // while "2_X" finds no digit, so its 2 becomes the preset.
    std::size_t next = pos + 1; // the character after the first number separates the two
    const int second = next < name.size() ? LeadingNumber(name, next) : -1;
    if (second >= 0) {
        n.Bank = first;
        n.Preset = second;
    } else {
        n.Preset = first;
    }
    return n;
}

TImportPlace FolderImportPlace(const TFileNameNumbers& numbers, TGroupPool pool, bool skipBanks1to127)
{
    TImportPlace place;
    // A name without a bank number is never skipped, in either pool.
    if (numbers.Bank >= 0) {
        if (pool == TGroupPool::Melodic)
            place.Skip = numbers.Bank == 128 || (numbers.Bank >= 1 && numbers.Bank <= 127 && skipBanks1to127);
        else
            place.Skip = numbers.Bank < 128;
        if (place.Skip) return place;
    }
    const int preset = numbers.Preset;
    // The file still belongs in the pool, but no row can be derived, so Row stays -1.
    if (preset < 0 || preset > 127) return place;
    if (pool == TGroupPool::Melodic) {
        place.Row = preset;
        return place;
    }
    const int offset = DisplayOffset();
    for (int row = 0; row < kPercussionRows; ++row) {
        // The number may be the kit's program as displayed or as stored. With an offset of 1, a 9
        // fits program 8 (shown as 9) and program 9 (9 + 1 = 10); the first matching row wins.
        const int shown = song::PercussionSets[static_cast<std::size_t>(row)].ix + offset;
        if (shown == preset || shown == preset + offset) {
            place.Row = row;
            break;
        }
    }
    return place;
}

} // namespace banks
