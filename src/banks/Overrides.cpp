// The default-bank override table: rows from the instrument table, suppliers from the banks,
// user rows from the settings file.
#include "banks/Overrides.h"

#include "banks/Notices.h"
#include "banks/ReaderSupport.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "platform/FileAccess.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace banks {

namespace {

// Keeps a table of instrument variants per program number and answers which sound file and
// bank:preset supply a requested one. LoadInstrumentTable creates the rows without suppliers, so
// ReadOverrides has to follow to give them files: it adds rows known only from the alternatives,
// resolves a supplier for each row and then lays the stored user rows on top. GetSfOverride
// searches the result, and SaveOverrides writes back the rows marked Defined. The lists, both
// flags and the settings path share one non-recursive mutex; the private helpers run with it
// already held by ReadOverrides.
std::string Trim(std::string_view s)
{
    size_t b = s.find_first_not_of(" \t\r");
    // A blank string has to leave here: substr with a start of npos would throw.
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Empty fields are kept, because callers check the field count: "a||b" gives three fields, "a|"
// gives two, and an empty string gives one empty field.
std::vector<std::string> Split(std::string_view s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

// Strict decimal parse: blanks around the number and one sign are accepted, anything else gives
// none instead of a partial value. " +12 " gives 12, while "-", "1 2" and "12x" give none.
std::optional<int> ToInt(std::string_view s)
{
    std::string t = Trim(s);
    if (t.empty()) return std::nullopt;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return std::nullopt;
    long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
        // Bounds the magnitude so that the result fits an int: 1000000000 still passes, 1000000001
        // gives none.
        if (v > 1000000000L) return std::nullopt;
    }
    return static_cast<int>(t[0] == '-' ? -v : v);
}

std::string Section(int program)
{
    return "Bank " + std::to_string(program) + " Override";
}

uint8_t HeaderBank(uint16_t wBank)
{
    return static_cast<uint8_t>(HeaderBankNumber(wBank));
}

// Gives null for a file that throws or turns out unreadable, so one bad alternative drops out of
// the list without ending the whole read. The silent sink keeps message boxes away meanwhile.
std::shared_ptr<TSf2Riff> OpenJust(const std::string& file)
{
    try {
        auto bank = TSf2Riff::Create(file, false, true, &SilentNotices());
        if (bank && bank->FileType != ftUnreadable) return bank;
    } catch (const std::exception& e) {
        LogLine("Opening " + file + " failed: " + e.what());
    }
    return nullptr;
}

// The name of bank:preset in the raw preset headers; none when not there.
std::optional<std::string> HeaderName(const TSf2Riff& bank, int b, int p)
{
    // Linear search in header order; when a bank:preset occurs twice the first header gives the
    // name.
    for (size_t i = 0; i < RawHeaderCount(bank); ++i) {
        const auto& h = bank.PHDR[i];
        if (HeaderBank(h.wBank) == b && h.wPreset == p)
            return NameFromField(h.achPresetName, sizeof h.achPresetName);
    }
    return std::nullopt;
}

} // namespace

// The LSB comes before the MSB: a GS row (group 1) with MSB 8 and LSB 0 has the key "1-0-8".
// ReadCurrentLayout finds stored rows by this exact text, so another format would orphan the
// user's saved assignments.
std::string TBanksPresets::Key() const
{
    return std::to_string(Group) + "-" + std::to_string(BankL) + "-" + std::to_string(BankH);
}

TSf2OverrideTable& Sf2Overrides()
{
    // Built on the first call; the language makes that initialisation safe when two threads arrive
    // together.
    static TSf2OverrideTable table;
    return table;
}

// ---- instrument table ---------------------------------------------------------------------------

extern const std::string_view kBuiltInInstrumentTable; // the shipped table, built in

std::string TSf2OverrideTable::BuiltInInstrumentTable()
{
    return std::string(kBuiltInInstrumentTable);
}

void TSf2OverrideTable::LoadInstrumentTable(std::string_view text)
{
    // Held until the end, so a lookup from another thread sees either the previous table or the
    // complete new one, never a half-filled list.
    std::lock_guard lock(mutex_);
    for (auto& list : lists_)
        list.clear();
    overridesChanged_ = false; // a new table: nothing edited yet
    std::istringstream in{std::string(text)};
    std::string line;
    // Stops early when the text has fewer than four lines, which leaves an empty table.
    for (int skip = 0; skip < 4 && std::getline(in, line); ++skip) {
    }
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // "0,1,0,0,Piano" becomes a GM row in list 0, since programs count from 1 in the text and
        // from 0 in lists_. A comma inside the name makes six fields, and the line is then logged
        // and dropped like one with a bad number.
        auto fields = Split(t, ',');
        std::optional<int> group, program, msb, lsb;
        if (fields.size() == 5) {
            group = ToInt(fields[0]);
            program = ToInt(fields[1]);
            msb = ToInt(fields[2]);
            lsb = ToInt(fields[3]);
        }
        // The optionals are tested before they are dereferenced. The upper limits keep the casts
        // below lossless and the list index within 0..127.
        if (!group || !program || !msb || !lsb || *program < 1 || *program > 128 || *group < 0 ||
            *group > 6 || *msb < 0 || *msb > 255 || *lsb < 0 || *lsb > 255) {
            song::ods(line);
            continue;
        }
        TBanksPresets row;
        row.Group = static_cast<uint8_t>(*group);
        row.BankH = static_cast<uint8_t>(*msb);
        row.BankL = static_cast<uint8_t>(*lsb);
        row.MidiName = Trim(fields[4]).substr(0, 30);
        lists_[static_cast<size_t>(*program - 1)].push_back(std::move(row));
    }
}

namespace {
// The size limit handed to the file read: 1 MiB.
constexpr std::size_t kMaxInstrumentTableBytes = 1u << 20;
} // namespace

void TSf2OverrideTable::LoadInstrumentTableFile()
{
    // The path is also used when nothing exists there yet, as the place where the built-in copy
    // gets written.
    std::string file = platform::FindProgramFile(kInstrumentTableName);
    std::string text;
    if (platform::FileExists(file)) {
        platform::ReadFileBytes(file, text, kMaxInstrumentTableBytes);
    } else {
        text = BuiltInInstrumentTable();
        std::ofstream(file, std::ios::binary) << text; // a failure leaves only the copy in memory
    }
    LoadInstrumentTable(text);
}

// ---- lookups --------------------------------------------------------------------------------

bool TSf2OverrideTable::GetSfOverride(std::string& Sf2File, uint8_t& Bank, uint8_t& Preset,
                                      int8_t& /*Volume*/) const
{
    {
        // The lock covers only the row search and is released before the fallback calls into the
        // default SoundFont.
        std::lock_guard lock(mutex_);
        // A larger preset has no rows and could index past the end of lists_.
        if (Preset < 128) {
            for (const TBanksPresets& row : lists_[Preset]) {
                if (row.RowBank() != Bank) continue;
                // With overridesDisabled_ set, only rows the user assigned still answer; suppliers
                // found automatically are passed over.
                if (!row.SoundFont.empty() && (!overridesDisabled_ || row.Defined)) {
                    Sf2File = row.SoundFont;
                    Bank = row.Sf2Bank;
                    Preset = row.Sf2Preset;
                    return true;
                }
                // The first row for the bank decides, even when it has no file. A GS row with MSB
                // 8 and an XG row with LSB 8 both answer for bank 8, so their order in the table
                // matters.
                break;
            }
        }
    }
    song::ods("GetSfOverride not found: %d:%d", Bank, Preset);
    // Below 128 the arguments come back untouched. A drum request such as 200:5 always succeeds:
    // it turns into bank 128 of the default file, and without a loaded default the preset stays 5.
    if (Bank < 128) return false;
    Bank = 128;
    Sf2File = DefaultSf2File;
    if (auto def = DefaultSf2) def->FindClosestDrumPatch(Preset);
    return true;
}

bool TSf2OverrideTable::GetSfOverride(std::string& Sf2File, int Track) const
{
    if (Track < 1 || Track > song::MaxTracks) return false;
    // The track's own fields are passed by reference, so a successful lookup rewrites its bank and
    // preset in place.
    song::TrackInfoRec& t = song::Tracks[Track];
    int8_t volume = 0;
    return GetSfOverride(Sf2File, t.altBank, t.DefPreset, volume);
}

// ---- reading --------------------------------------------------------------------------------

void TSf2OverrideTable::AddNoGroupRows(const std::vector<std::shared_ptr<TSf2Riff>>& alternatives)
{
    // Gives a row to each preset of the alternatives that the table does not list yet. Rows added
    // for an earlier alternative, or by an earlier read, count as known, so repeated reads do not
    // pile up duplicates.
    for (const auto& bank : alternatives) {
        if (!bank) continue;
        for (size_t i = 0; i < RawHeaderCount(*bank); ++i) {
            const auto& h = bank->PHDR[i];
            if (h.wPreset > 127) continue; // no list for it
            const uint8_t b = HeaderBank(h.wBank);
            auto& list = lists_[h.wPreset];
            bool known = false;
            for (const auto& row : list)
                known = known || row.RowBank() == b;
            if (known) continue;
            song::ods("ADD NG %d:%d", b, h.wPreset);
            TBanksPresets row;
            row.Group = b == 128 ? grPE : grNG;
            row.BankH = b;
            row.MidiName = NameFromField(h.achPresetName, sizeof h.achPresetName).substr(0, 30);
            row.Sf2Bank = b;
            row.Sf2Preset = static_cast<uint8_t>(h.wPreset);
            row.SoundFont = bank->FileName;
            list.push_back(std::move(row));
        }
    }
}

void TSf2OverrideTable::ResolveSuppliers(const std::vector<std::shared_ptr<TSf2Riff>>& alternatives,
                                         const TOverrideSources& sources)
{
    // Fills every row from scratch in a fixed preference: the default SoundFont, then the
    // alternatives, then the sound-file index. User marks are cleared too, so an assignment that
    // is not in the file read afterwards is gone.
    auto def = DefaultSf2;
    for (int p = 0; p < 128; ++p) {
        for (TBanksPresets& row : lists_[static_cast<size_t>(p)]) {
            row.Defined = false;
            // For an XG row this is the LSB: MSB 0 with LSB 8 is looked up as bank 8.
            row.Sf2Bank = row.RowBank();
            row.Sf2Preset = static_cast<uint8_t>(p);
            row.SoundFont.clear();
            if (def && def->PresetExists(row.Sf2Bank, static_cast<uint16_t>(p))) {
                row.SoundFont = DefaultSf2File;
                row.PresetName = def->GetPresetName(row.Sf2Bank, static_cast<uint16_t>(p));
                continue;
            }
            bool named = false;
            for (const auto& alt : alternatives) {
                if (!alt) continue;
                auto name = HeaderName(*alt, row.Sf2Bank, p);
                if (!name || name->empty()) continue;
                row.PresetName = *name; // the last alternative holding it wins
                row.SoundFont = alt->FileName;
                named = true;
            }
            // The index is asked only when no alternative named the preset, and the callback may
            // be unset. It runs under the table's lock, so it must not call back into this table.
            // A row that nobody supplies keeps its empty file name.
            if (named || !sources.FindDefBankPreset) continue;
            if (RPresetDataPtr found = sources.FindDefBankPreset(row.Sf2Bank, p); found && found->Owner) {
                row.SoundFont = found->Owner->FileName;
                row.PresetName = found->Name;
            }
        }
    }
}

// Lays entries of the form file|name|digits, keyed by the plain program number, over the first row
// of each program. They share the section of program 0 with current keys such as "0-0-0", but the
// dashes keep the two kinds apart.
void TSf2OverrideTable::ReadOlderLayout(const std::string& fromFile)
{
    platform::IniFile ini(fromFile);
    const std::string section = Section(0);
    for (int p = 0; p < 128; ++p) {
        const std::string key = std::to_string(p);
        if (!ini.ValueExists(section, key)) continue;
        auto fields = Split(ini.ReadString(section, key, ""), '|');
        // Entries naming a DLL or a file that is gone are passed over but stay in the settings,
        // unlike those with unreadable digits, whose key is deleted below.
        if (fields.size() < 3 || LowerAscii(fields[0]).ends_with(".dll") || !platform::FileExists(fields[0]))
            continue;
        const std::string& digits = fields[2];
        auto bank = digits.size() >= 3 ? ToInt(digits.substr(0, 3)) : std::nullopt;
        auto preset = digits.size() >= 3 ? ToInt(digits.substr(digits.size() - 3)) : std::nullopt;
        if (!bank || !preset) {
            ini.DeleteKey(section, key);
            continue;
        }
        auto& list = lists_[static_cast<size_t>(p)];
        // No table row exists for this program, so there is no first row to assign to.
        if (list.empty()) continue;
        list[0].SoundFont = fields[0];
        list[0].PresetName = fields[1].substr(0, 30);
        // Marks the row for SaveOverrides, which erases this key along with the section and writes
        // the assignment under the row's own key.
        list[0].Defined = true;
    }
}

void TSf2OverrideTable::ReadCurrentLayout(const std::string& fromFile)
{
    platform::MemIniFile ini(fromFile);
    for (int p = 0; p < 128; ++p) {
        const std::string section = Section(p);
        if (!ini.SectionExists(section)) continue;
        // The stored keys not yet claimed by a row. The search ends once none are left, and two
        // rows with the same key cannot both take one entry: the first gets it.
        std::set<std::string> keys;
        for (const auto& k : ini.ReadSection(section))
            keys.insert(LowerAscii(k));
        for (TBanksPresets& row : lists_[static_cast<size_t>(p)]) {
            if (keys.empty()) break;
            auto it = keys.find(row.Key());
            if (it == keys.end()) continue;
            keys.erase(it);
            auto fields = Split(ini.ReadString(section, row.Key(), ""), '|');
            if (fields.size() != 5) continue;
            // All three numbers are parsed before the row is touched, so a bad value never leaves
            // it half assigned. The exception ends the whole read, including the programs that
            // follow.
            auto b = ToInt(fields[2]), pr = ToInt(fields[3]), v = ToInt(fields[4]);
            if (!b || !pr || !v) throw std::runtime_error("Override value is not a number: " + section);
            row.Defined = true;
            row.SoundFont = fields[0];
            row.PresetName = fields[1].substr(0, 30);
            row.Sf2Bank = static_cast<uint8_t>(*b);
            row.Sf2Preset = static_cast<uint8_t>(*pr);
            row.Volume = static_cast<int8_t>(*v);
        }
    }
    overridesDisabled_ = ini.ReadBool(Section(0), "Disabled", false);
}

void TSf2OverrideTable::ReadOverrides(const std::string& fromFileArg, const TOverrideSources& sources)
{
    std::string fromFile = fromFileArg;
    {
        std::lock_guard lock(mutex_);
        if (fromFile.empty()) fromFile = settingsFile_;
    }
    song::ods("Read Overrides from " + fromFile);
    const auto t0 = std::chrono::steady_clock::now();

    // Opening SoundFonts can take long, so it happens before the lock is taken; otherwise lookups
    // from the engine would wait for the disk.
    std::vector<std::shared_ptr<TSf2Riff>> alternatives;
    for (const auto& file : sources.Alternatives)
        if (auto bank = OpenJust(file)) alternatives.push_back(std::move(bank));
    for (const auto& bank : sources.AlternativeBanks)
        if (bank) alternatives.push_back(bank);

    std::lock_guard lock(mutex_);
    // The order matters: new rows must exist before suppliers are resolved, and resolving must
    // come before the stored rows because it clears every assignment. The current layout is read
    // last and so wins over the older one.
    AddNoGroupRows(alternatives);
    ResolveSuppliers(alternatives, sources);
    if (!fromFile.empty()) {
        ReadOlderLayout(fromFile);
        try {
            ReadCurrentLayout(fromFile);
        } catch (const std::exception& e) {
            LogLine(e.what()); // rows read so far keep their values
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    song::ods("Read Overrides - Time used: %d sec", static_cast<int>(ms.count() / 1000));
}

// Expects DefaultSf2 and DefaultSf2File to be the new default already. Rows are compared by file
// name, user rows included; where the new default lacks the preset, the row keeps naming the old
// file.
void TSf2OverrideTable::ChangeDefaultSoundFont(const std::string& oldSf2)
{
    auto def = DefaultSf2;
    std::lock_guard lock(mutex_);
    if (!def) return;
    for (int p = 0; p < 128; ++p)
        for (TBanksPresets& row : lists_[static_cast<size_t>(p)])
            if (row.SoundFont == oldSf2 && def->PresetExists(row.Sf2Bank, row.Sf2Preset)) {
                row.SoundFont = DefaultSf2File;
                row.PresetName = def->GetPresetName(row.Sf2Bank, row.Sf2Preset);
            }
}

bool TSf2OverrideTable::SaveOverrides()
{
    std::lock_guard lock(mutex_);
    if (!overridesChanged_) return true;
    if (settingsFile_.empty()) return false;
    // Loaded first so that unrelated sections of the settings file survive the rewrite; just the
    // override sections are erased and rebuilt.
    platform::MemIniFile ini(settingsFile_);
    ini.EraseSection(Section(0));
    for (int p = 0; p < 128; ++p) {
        const std::string section = Section(p);
        ini.EraseSection(section);
        for (const TBanksPresets& row : lists_[static_cast<size_t>(p)]) {
            if (!row.Defined) continue;
            // A file name holding the separator cannot be stored so that it reads back.
            if (row.SoundFont.find('|') != std::string::npos ||
                row.PresetName.find('|') != std::string::npos) {
                LogLine("Override not stored: " + row.SoundFont);
                continue;
            }
            ini.WriteString(section, row.Key(),
                            row.SoundFont + "|" + row.PresetName + "|" + std::to_string(row.Sf2Bank) + "|" +
                                std::to_string(row.Sf2Preset) + "|" + std::to_string(row.Volume));
        }
    }
    // Has to follow the loop, whose first pass erases this same section.
    ini.WriteBool(Section(0), "Disabled", overridesDisabled_);
    return ini.UpdateFile();
}

// ---- state ----------------------------------------------------------------------------------

std::vector<TBanksPresets> TSf2OverrideTable::Rows(int program) const
{
    // Returns a copy, so the caller can walk it without the lock. Its indexes suit SetRow only
    // until the table is loaded or rows are added again.
    std::lock_guard lock(mutex_);
    if (program < 0 || program >= kLists) return {};
    return lists_[static_cast<size_t>(program)];
}

void TSf2OverrideTable::SetRow(int program, std::size_t index, const TBanksPresets& row)
{
    std::lock_guard lock(mutex_);
    if (program < 0 || program >= 128 || index >= lists_[static_cast<size_t>(program)].size()) return;
    lists_[static_cast<size_t>(program)][index] = row;
    overridesChanged_ = true;
}

void TSf2OverrideTable::MarkChanged()
{
    std::lock_guard lock(mutex_);
    overridesChanged_ = true;
}

void TSf2OverrideTable::SetDisabled(bool disabled)
{
    // Takes effect with the next lookup; no row is altered.
    std::lock_guard lock(mutex_);
    overridesDisabled_ = disabled;
}

bool TSf2OverrideTable::Disabled() const
{
    std::lock_guard lock(mutex_);
    return overridesDisabled_;
}

bool TSf2OverrideTable::Changed() const
{
    std::lock_guard lock(mutex_);
    return overridesChanged_;
}

void TSf2OverrideTable::SetSettingsFile(std::string file)
{
    std::lock_guard lock(mutex_);
    settingsFile_ = std::move(file);
}

void TSf2OverrideTable::Clear()
{
    // Empties the rows and both flags but keeps the settings path.
    std::lock_guard lock(mutex_);
    for (auto& list : lists_)
        list.clear();
    overridesChanged_ = false;
    overridesDisabled_ = false;
}

} // namespace banks
