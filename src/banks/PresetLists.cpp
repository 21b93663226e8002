/*
 * Builds the sorted text lines of a bank's presets, finds or proposes the line for a bank and
 * preset, and lists the programs of a plug-in. PresetLinePrefix sets the columns that
 * FindPresetLine matches and ReadPresetLine takes apart, so a change of layout must reach all
 * three and PresetLineName. The prefix and its reading share the display offset, while the
 * drop-down entries of TrackPresetEntries number presets from 0. Those entries are looked up
 * through a hash that lives for one call and points into the banks' own preset records.
 */
#include "banks/PresetLists.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "song/Common.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>

namespace banks {

namespace {

// The whole field must be a number: "012" gives 12, while "12a", a leading blank or a line that
// ends too early gives 0.
int NumberAt(std::string_view line, std::size_t from, std::size_t count)
{
    if (line.size() < from + count) return 0;
    const std::string_view part = line.substr(from, count);
    int value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return ec == std::errc() && end == part.data() + part.size() ? value : 0;
}

bool LessIgnoringCase(std::string_view a, std::string_view b)
{
    // The parameters are unsigned char because tolower is undefined for negative values other than
    // EOF, and a plain char above 127 can be negative.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// The presets of a bank by bank:preset, built once per bank while the drop-down is filled.
class PresetHash
{
  public:
    RPresetDataPtr Find(TSf2Riff& bank, int b, int p)
    {
        // The table is keyed by the bank's address and keeps pointers into Presets, so the bank
        // must stay alive and its Presets unchanged while the hash is in use.
        auto& table = tables_[&bank];
        if (!table.built) {
            const int n = std::min<int>(bank.numPresets, static_cast<int>(bank.Presets.size()));
            for (int i = n - 1; i >= 0; --i) { // the first of equal pairs wins, as a linear search finds it
                RPresetData& pd = bank.Presets[static_cast<std::size_t>(i)];
                table.presets[Key(pd.Bank, pd.Preset)] = &pd;
            }
            table.built = true;
        }
        auto it = table.presets.find(Key(b, p));
        return it == table.presets.end() ? nullptr : it->second;
    }

  private:
    // Pairs stay distinct while p is below 256: 128:5 becomes 32768 + 5 = 32773.
    static int Key(int b, int p) { return (b << 8) | p; }
    struct Table
    {
        bool built = false;
        std::unordered_map<int, RPresetDataPtr> presets;
    };
    std::unordered_map<const TSf2Riff*, Table> tables_;
};

} // namespace

int DisplayOffset()
{
    return BankOptions().ChannelNumbers ? 1 : 0;
}

std::string PresetLinePrefix(int bank, int preset)
{
    // Zero padding makes text order equal number order up to three digits. With an offset of 1,
    // bank 0 and preset 9 give "000:010".
    return song::Fmt("%.3d:%.3d", bank, preset + DisplayOffset());
}

void ReadPresetLine(std::string_view line, int& bank, int& preset)
{
    bank = NumberAt(line, 0, 3);
    preset = NumberAt(line, 4, 3) - DisplayOffset();
}

std::string_view PresetLineName(std::string_view line)
{
    // Ten characters come before the name: three digits, a colon, three digits and " = ".
    return line.size() > 10 ? line.substr(10) : std::string_view();
}

std::vector<std::string> PresetLines(const TSf2Riff& bank, bool drumsOnly, bool byName)
{
    std::vector<TPresetNameItem> items;
    bank.GetPresetNames(items, drumsOnly);
    std::vector<std::string> lines;
    lines.reserve(items.size());
    for (TPresetNameItem& item : items)
        lines.push_back(std::move(item.Text));
    std::sort(lines.begin(), lines.end());
    // Sorting by text first lets the stable sort leave equal names in bank and preset order.
    if (byName)
        std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
            return LessIgnoringCase(PresetLineName(a), PresetLineName(b));
        });
    return lines;
}

int FindPresetLine(const std::vector<std::string>& lines, int bank, int preset)
{
    // compare stops at the end of a line, so one shorter than the prefix simply does not match.
    const std::string prefix = PresetLinePrefix(bank, preset);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
}

int SelectPresetLine(const std::vector<std::string>& lines, int bank, int preset)
{
    int line = FindPresetLine(lines, bank, preset);
    // Bank 8 preset 5 falls back to 0:5; banks from 128 up get no fallback, so a percussion preset
    // is not replaced by a melodic one.
    if (line < 0 && bank >= 1 && bank <= 127) line = FindPresetLine(lines, 0, preset);
    return line;
}

int ProposePresetLine(const std::vector<std::string>& lines, int bank0, int preset0, int& bank, int& preset,
                      bool drumsOnly)
{
    // Writes bank and preset only on a hit, so a failed try leaves the proposal intact for the
    // next one.
    auto tryPair = [&](int b, int p) {
        const int line = FindPresetLine(lines, b, p);
        if (line >= 0) {
            bank = b;
            preset = p;
        }
        return line;
    };
    // With 5:10 given by the owner and 3:20 as the proposal, the tries are 5:10, 3:20, then for
    // drums 128:10, 128:20, 128:0, then 0:10, 0:20, 0:0, and last the first line.
    int line = tryPair(bank0, preset0);
    if (line < 0) line = tryPair(bank, preset);
    if (line < 0 && drumsOnly) {
        const int p = preset;
        for (const auto& [b, pr] : {std::pair{128, preset0}, std::pair{128, p}, std::pair{128, 0}})
            if (line < 0) line = tryPair(b, pr);
    }
    if (line < 0) {
        // This happens before the tries, so a bank of 1..127 comes back as 0 even when the list is
        // empty and the result is -1.
        if (bank >= 1 && bank <= 127) bank = 0;
        const int p = preset;
        for (const auto& [b, pr] : {std::pair{0, preset0}, std::pair{0, p}, std::pair{0, 0}})
            if (line < 0) line = tryPair(b, pr);
    }
    if (line < 0 && !lines.empty()) {
        ReadPresetLine(lines[0], bank, preset);
        line = 0;
    }
    return line;
}

// ---- the bank and preset drop-down ----

std::vector<TBankPresetEntry> TrackPresetEntries(const TTrackPresetSources& sources)
{
    std::vector<TBankPresetEntry> entries;
    PresetHash hash;
    std::unordered_map<std::string, std::shared_ptr<TSf2Riff>> opened;
    // Remembers the result per file, the fallback to the default bank included, so a file that
    // fails is not tried again for each preset. The map also keeps the banks alive while the hash
    // points into them.
    auto open = [&](const std::string& file) -> std::shared_ptr<TSf2Riff> {
        auto it = opened.find(file);
        if (it != opened.end()) return it->second;
        std::shared_ptr<TSf2Riff> bank = sources.Open ? sources.Open(file) : nullptr;
        if (!bank) bank = sources.DefaultBank;
        opened[file] = bank;
        return bank;
    };
    auto listBank = [&](int b) {
        for (int p = 0; p < 128; ++p) {
            std::shared_ptr<TSf2Riff> source = sources.Source;
            std::string marker = " ";
            int lookBank = b, lookPreset = p;
            if ((b == 0 || b == 128) && sources.Override) {
                std::string file;
                // The callback gets the pair's own numbers and may overwrite them, so copies are
                // passed and b and p stay usable for the comparison and the text.
                uint8_t ob = static_cast<uint8_t>(b), op = static_cast<uint8_t>(p);
                // An answer that names this very entry of the default SoundFont is no override.
                if (sources.Override(file, ob, op) &&
                    (!SameBankFile(file, sources.DefaultFile) || ob != b || op != p)) {
                    source = open(file);
                    // The entry keeps the pair the track asks for and shows the target after it:
                    // 0:16 played from 8:16 reads "000:016->008:016 " and then the target's name.
                    marker = song::Fmt("->%.3d:%.3d ", ob, op);
                    lookBank = ob;
                    lookPreset = op;
                }
            }
            if (!source) continue;
            RPresetDataPtr pd = hash.Find(*source, lookBank, lookPreset);
            if (!pd) continue;
            entries.push_back({song::Fmt("%.3d:%.3d", b, p) + marker + pd->Name, pd});
        }
    };
    if (!sources.DrumTrack)
        for (int b = 0; b < 128; ++b)
            listBank(b);
    for (int b = 128; b < 256; ++b)
        listBank(b);
    std::sort(entries.begin(), entries.end(),
              [](const TBankPresetEntry& a, const TBankPresetEntry& b) { return a.Text < b.Text; });
    return entries;
}

// ---- the programs of a plug-in ----

TProgramList ListPrograms(IProgramSource& plugin)
{
    TProgramList list;
    const int count = std::max(0, plugin.NumPrograms());
    // The width fits the highest number, count - 1: 100 programs end at 99 and need two digits,
    // 1000 end at 999 and need three. Equal widths keep the text order numeric.
    const char* format = count <= 100 ? "%.2d" : count > 1000 ? "%.4d" : "%.3d";
    std::string name;
    bool indexed = count > 0 && plugin.ProgramNameIndexed(0, name);
    bool selected = false;
    auto add = [&](int program, const std::string& programName) {
        TProgramEntry entry{song::Fmt(format, program) + ": " + programName, program};
        // lower_bound finds the first entry that is not less, so a repeated text can only be at
        // that place and one comparison detects it.
        auto at =
            std::lower_bound(list.Entries.begin(), list.Entries.end(), entry,
                             [](const TProgramEntry& a, const TProgramEntry& b) { return a.Text < b.Text; });
        if (at == list.Entries.end() || at->Text != entry.Text) list.Entries.insert(at, std::move(entry));
    };
    for (int p = 0; p < count; ++p) {
        if (indexed && plugin.ProgramNameIndexed(p, name)) {
            add(p, name);
            continue;
        }
        indexed = false; // the plug-in stopped answering: select each program from here on
        // Must run once, before the first SetProgram; a later call would keep a program of the
        // listing instead of the user's.
        if (!selected) plugin.KeepCurrent();
        selected = true;
        plugin.SetProgram(p);
        add(p, plugin.GetProgramName());
    }
    // Listing by selection must not leave the plug-in on the last program it was shown.
    if (selected) {
        plugin.EditIdle(); // an open editor takes up the listing before the program is put back
        plugin.RestoreCurrent();
        plugin.EditIdle();
    }
    // Read after the restore, since during a listing by selection the plug-in would report the
    // last program selected. Without a match Current stays -1.
    const int current = plugin.GetProgram();
    for (std::size_t i = 0; i < list.Entries.size(); ++i)
        if (list.Entries[i].Program == current) {
            list.Current = static_cast<int>(i);
            break;
        }
    return list;
}

} // namespace banks
