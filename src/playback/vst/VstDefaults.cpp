/*
 * Turns plug-in chains into text in an ini file and back. SaveBus writes one value per slot and
 * ReadBus takes it apart through ParseDefaultEffect, so a change to the value format has to be
 * made on both sides. SaveFxDefault and ReadVSTDefaults open the file and run these over a range
 * of buses, and edits stay in memory until UpdateFile. Paths that the plug-in list lacks gather in
 * one shared list while buses are read, and ReportMissingPlugIns empties it.
 */
#include "playback/vst/VstDefaults.h"

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstUi.h"
#include "song/Common.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>
#include <vector>

namespace playback::vst {

namespace {

// The whole trimmed text has to be a number: "12" gives 12, while "12x", an empty text or a value
// too large for an int gives def.
int NumberOr(std::string_view text, int def)
{
    text = platform::TrimBlanks(text);
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? v : def;
}

constexpr std::string_view kUseModeKey = "Use mode";

} // namespace

std::string DefaultChainSection(int bus)
{
    if (bus == kMainExBus) return "Default VST MX Effects";
    if (bus == kMainBus) return "Default VST Effects";
    std::string section = "Default VST Bus Effects";
    return section.append(std::to_string(bus));
}

// Example: /a/x.so?1"5^0;40,60 gives path /a/x.so, active, program 5, replace off, left 40 and top
// 60.
DefaultEffectValue ParseDefaultEffect(std::string_view value)
{
    DefaultEffectValue v;
    const size_t q = value.find('?');
    v.path = std::string(value.substr(0, q));
    // A bare path keeps the defaults of the struct: inactive, program 0, replace on, no position.
    if (q == std::string_view::npos) return v;
    v.active = q + 1 < value.size() && value[q + 1] == '1';
    // When "?" is the last character, substr(q + 2) would throw, so the rest is taken as empty.
    const std::string_view rest = q + 2 <= value.size() ? value.substr(q + 2) : std::string_view();
    const size_t caret = rest.find('^');
    if (const size_t quote = rest.find('"'); quote != std::string_view::npos) {
        const size_t end = caret != std::string_view::npos && caret > quote ? caret : rest.size();
        v.program = NumberOr(rest.substr(quote + 1, end - quote - 1), 0);
    }
    // Without a caret the effect replaces; with one, only a "1" right after it does.
    v.replace = caret == std::string_view::npos || (caret + 1 < rest.size() && rest[caret + 1] == '1');
    if (const size_t semi = rest.find(';'); semi != std::string_view::npos) {
        std::string_view pos = rest.substr(semi + 1);
        pos = pos.substr(0, pos.find('?'));
        const size_t comma = pos.find(',');
        // Once a semicolon is present, an unreadable coordinate becomes 0, not the -1 that stands
        // for no position.
        v.left = NumberOr(pos.substr(0, comma), 0);
        v.top = comma == std::string_view::npos ? 0 : NumberOr(pos.substr(comma + 1, 5), 0);
    }
    return v;
}

// The old section goes first, so that slots since removed from the chain do not come back at the
// next read. The caller has to call UpdateFile.
void SaveBus(TVstBuses& buses, platform::MemIniFile& ini, int bus)
{
    const std::string section = DefaultChainSection(bus);
    ini.EraseSection(section);
    buses.CheckVSTEffectsBusStatus(bus);
    if (bus == kMainExBus) ini.WriteInteger(section, kUseModeKey, buses.UseMode);
    TVstCatalogue* catalogue = buses.Catalogue();
    if (!catalogue) return;
    std::map<std::string, int> seen;
    for (const TVSTEffectRec& slot : buses.Chain(bus)) {
        const std::string path = catalogue->GetEffectFileName(slot.eff);
        const std::string name = catalogue->GetEffectName(slot.eff, false);
        if (name.empty() || path.empty()) continue;
        // The parser ends the path at the first "?", so such a path would be read back cut short.
        if (path.find('?') != std::string::npos) {
            song::Info("Default VST effects: " + path + " cannot be stored (its name holds a \"?\")");
            continue;
        }
        std::string value = path + "?" + (slot.chk ? "1" : "0");
        // Program 0 is left out because the parser assumes it when no quote is found.
        if (const int program = slot.eff->GetProgram(); program > 0)
            value.append("\"").append(std::to_string(program));
        value.append("^").append(slot.replace ? "1" : "0");
        auto position = [&value](int left, int top) {
            value.append(";").append(std::to_string(left)).append(",").append(std::to_string(top));
        };
        // An open editor's present position wins over the one kept in the slot. With neither, no
        // position is written and it reads back as -1.
        if (const auto place = EditorLink().Place(*slot.eff))
            position(place->left, place->top);
        else if (slot.xpos >= 0 && slot.ypos >= 0)
            position(slot.xpos, slot.ypos);
        // A second slot of one plug-in gets a key of its own.
        const int n = ++seen[name];
        ini.WriteString(section, n == 1 ? name : name + " #" + std::to_string(n), value);
    }
}

// Adds to the bus without clearing it first. A non-empty section also switches BypassAll off and
// moves CurrentBus, which the caller has to put back.
void ReadBus(TVstBuses& buses, platform::MemIniFile& ini, int bus)
{
    const std::string section = DefaultChainSection(bus);
    // The pairs are fetched before the loop, since the loop deletes keys from the same section.
    const auto lines = ini.ReadSectionPairs(section);
    if (lines.empty()) return;
    buses.BypassAll = false;
    buses.CurrentBus = bus;
    for (const auto& [key, value] : lines) {
        if (platform::SameText(key, kUseModeKey)) {
            const int mode = NumberOr(value, -1);
            if (mode >= kUseForBoth && mode <= kUseToFile) buses.SetUseMode(mode);
            continue;
        }
        if (!key.empty() && key[0] == '?') {
            ini.DeleteKey(section, key);
            continue;
        }
        const DefaultEffectValue v = ParseDefaultEffect(value);
        std::string name;
        TVstPlugIn* plugIn = buses.Catalogue() ? buses.Catalogue()->FindEffect(v.path, bus, name) : nullptr;
        if (!plugIn) {
            // FindEffect can also fail for a plug-in that is listed, so only a path without a row
            // counts as missing.
            if (!v.path.empty() &&
                (!buses.Catalogue() || buses.Catalogue()->FindRow(VstKind::Effects, v.path) < 0))
                NoteMissingPlugIn(v.path);
            continue;
        }
        // Top is passed before left, the reverse of the stored order.
        buses.AddVSTEffect(bus, name, false, false, v.top, v.left, v.program, v.active, v.replace, plugIn);
    }
}

bool SaveFxDefault(TVstBuses& buses, const std::string& settingsFile, DefaultChains which)
{
    int from = 0, to = 0;
    switch (which) {
    case DefaultChains::All:
        from = kMainExBus, to = kLastPanelBus;
        break;
    case DefaultChains::Main:
        from = to = kMainBus;
        break;
    case DefaultChains::MainEx:
        from = to = kMainExBus;
        break;
    case DefaultChains::AllAux:
        from = 1, to = kLastPanelBus;
        break;
    case DefaultChains::CurrentAux:
        // Checked before the file is opened, so a refusal leaves the stored chains as they were.
        if (buses.CurrentBus < 1 || buses.CurrentBus > kLastPanelBus) {
            VstUi().InfoBox("No auxiliary bus selected!");
            return false;
        }
        from = to = buses.CurrentBus;
        break;
    }
    platform::MemIniFile ini(settingsFile);
    for (int bus = from; bus <= to; ++bus)
        SaveBus(buses, ini, bus);
    if (!ini.UpdateFile()) {
        VstUi().ErrorBox("Could not update to Corvalune's configurations settings file! Changes may not have "
                         "been stored.");
        return false;
    }
    return true;
}

void ReadVSTDefaults(TVstBuses& buses, const std::string& settingsFile, bool quiet)
{
    platform::MemIniFile ini(settingsFile);
    const int shown = buses.CurrentBus;
    bool deleted = false;
    for (int bus = kMainExBus; bus <= kLastPanelBus; ++bus) {
        // ReadBus deletes keys that begin with "?". A changed key count reveals this, and only
        // then is the file written.
        const size_t before = ini.ReadSection(DefaultChainSection(bus)).size();
        ReadBus(buses, ini, bus);
        deleted = deleted || ini.ReadSection(DefaultChainSection(bus)).size() != before;
    }
    if (deleted) ini.UpdateFile();
    buses.CurrentBus = shown;
    if (buses.hooks.showBus) buses.hooks.showBus();
    ReportMissingPlugIns(quiet);
}

// Clears the stored sections only; chains already loaded in the buses are not touched.
void EraseAllDefVSTFx(const std::string& settingsFile)
{
    platform::MemIniFile ini(settingsFile);
    for (int bus = kMainExBus; bus <= kLastPanelBus; ++bus)
        ini.EraseSection(DefaultChainSection(bus));
    ini.UpdateFile();
}

namespace {
std::vector<std::string> missingPlugIns;
} // namespace

// Each call is logged, but a path enters the list once, so the notice does not repeat a plug-in
// used in several slots.
void NoteMissingPlugIn(const std::string& file)
{
    song::Info("The VST plug-in " + file + " is not in the plug-in list: not loaded");
    if (std::find(missingPlugIns.begin(), missingPlugIns.end(), file) == missingPlugIns.end())
        missingPlugIns.push_back(file);
}

std::vector<std::string> TakeMissingPlugIns()
{
    return std::exchange(missingPlugIns, {});
}

void ReportMissingPlugIns(bool quiet)
{
    // Taken before quiet is tested, so a quiet read does not leave its names for the next notice.
    const std::vector<std::string> missing = TakeMissingPlugIns();
    if (missing.empty() || quiet) return;
    std::string text = "These VST plug-ins are not in the list of installed plug-ins and were not loaded:";
    for (const std::string& file : missing)
        text.append("\r\n").append(file);
    VstUi().InfoBox(text);
}

} // namespace playback::vst
