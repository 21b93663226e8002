/*
 * Moves the plug-in effect chains between a TVstBuses object and the sections of an arrangement.
 * Saving and reading walk the same range of buses, kMainExBus to kLastStoredBus, and both take
 * section names from ArrChainSection, so a chain returns to the bus it came from. Saving empties a
 * section and writes its filled slots in chain order; reading clears the chain and adds the slots
 * again in file order. A slot's value is a list of fields split at "?", which is why a plug-in
 * file with that character in its name is left out.
 */
#include "mainwindow/ArrVstChains.h"

#include "mainwindow/ArrWriter.h"
#include "mainwindow/OpenFile.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstEditorLink.h"
#include "song/Common.h"

#include <cctype>
#include <charconv>

namespace mainwindow {

namespace {

using namespace playback::vst;

constexpr std::string_view kUseModeKey = "Use mode";

// The number must fill the whole text: "12" gives 12, while "", "12a", " 5", "+5" and a value too
// large for an int give def.
int IntOr(std::string_view text, int def)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? v : def;
}

// There is one field more than there are "?", so the result is never empty: "a?1?" gives "a", "1"
// and "". The fields are views into the caller's text, which must outlive them and stay unchanged.
std::vector<std::string_view> Fields(std::string_view value)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t q = value.find('?');
        fields.push_back(value.substr(0, q));
        if (q == std::string_view::npos) return fields;
        value.remove_prefix(q + 1);
    }
}

// Needs a slot with a plug-in. The place known to the editor link wins over the one kept in the
// slot; without it, one negative coordinate resets both to 0. Seven fields result, such as
// "verb.so?1?4?0?120?80?1", in the order ReadVSTEffects picks them up by index.
std::string SlotValue(const TVSTEffectRec& slot, const std::string& file)
{
    int left = slot.xpos, top = slot.ypos;
    bool visible = slot.visible;
    if (const auto place = EditorLink().Place(*slot.eff)) {
        left = place->left;
        top = place->top;
        visible = place->visible;
    } else if (left < 0 || top < 0) {
        left = top = 0;
    }
    std::string v = file;
    for (int field :
         {slot.chk ? 1 : 0, int(slot.eff->GetProgram()), slot.replace ? 1 : 0, left, top, visible ? 1 : 0})
        v.append("?").append(std::to_string(field));
    return v;
}

} // namespace

std::string ArrChainSection(int bus)
{
    if (bus == kMainExBus) return "VST Main X Effects";
    if (bus == kMainBus) return "VST Main Bus Effects";
    return song::Fmt("VST Bus%d Effects", bus);
}

// At least one character must stand before the bracket: "Verb(3)" gives 3, but "(3)" and "Verb()"
// give 1.
int GetInstance(std::string_view key)
{
    if (key.size() < 2) return 1;
    const char open = key.back() == ']' ? '[' : '(';
    const size_t at = key.rfind(open);
    if (at == std::string_view::npos || at < 1) return 1;
    int n = 0;
    bool digits = false;
    for (size_t i = at + 1; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])); ++i) {
        n = n * 10 + (key[i] - '0');
        digits = true;
        // Stops long before n could overflow on an endless run of digits.
        if (n > 100000) break;
    }
    return digits ? n : 1;
}

EffectDetails GetEffectsDetails(std::string& value)
{
    EffectDetails d;
    const std::vector<std::string_view> f = Fields(value);
    if (f.size() == 6) {
        d.active = IntOr(f[1], 0);
        d.programNr = IntOr(f[2], 0);
        d.replace = IntOr(f[3], 0) == 1;
        d.left = IntOr(f[4], 0);
        d.top = IntOr(f[5], 0);
        // The fields point into value, so it may be overwritten only now that the numbers have
        // been taken from them.
        value = std::string(f[0]);
        return d;
    }
    // The older form, the same as a default chain's entry; a flag that is no digit reads inactive.
    const DefaultEffectValue old = ParseDefaultEffect(value);
    const size_t q = value.find('?');
    d.active = q != std::string::npos && q + 1 < value.size() &&
                       std::isdigit(static_cast<unsigned char>(value[q + 1]))
                   ? value[q + 1] - '0'
                   : 0;
    // The digit above was read from value directly, which has to happen before value is replaced
    // by the bare path.
    d.programNr = old.program;
    d.replace = old.replace;
    d.left = old.left;
    d.top = old.top;
    value = old.path;
    return d;
}

void SaveVSTConfig(TVstBuses& buses, platform::MemIniFile& arr)
{
    song::Info("SaveVSTConfig ArrFilename = " + SongFiles.ArrFilename);
    TVstCatalogue* catalogue = buses.Catalogue();
    for (int bus = kMainExBus; bus <= kLastStoredBus; ++bus) {
        const std::string section = ArrChainSection(bus);
        ClearSection(arr, section); // in its place: a file saved again as read stays the same
        if (bus == kMainExBus) arr.WriteInteger(section, kUseModeKey, buses.UseMode);
        buses.CheckVSTEffectsBusStatus(bus);
        for (const TVSTEffectRec& slot : buses.Chain(bus)) {
            if (!slot.eff) continue;
            if (EditorLink().HasEditor(*slot.eff)) EditorLink().SaveProgsNow(*slot.eff, arr);
            // Without a catalogue both texts stay empty and the slot is skipped.
            const std::string name = catalogue ? catalogue->GetEffectName(slot.eff, false) : std::string();
            const std::string file = catalogue ? catalogue->GetEffectFileName(slot.eff) : std::string();
            if (name.empty() || file.empty()) continue;
            if (file.find('?') != std::string::npos) {
                song::Info("SaveVSTConfig: " + file + " cannot be stored (its name holds a \"?\")");
                continue;
            }
            // The instance number keeps two slots of the same plug-in apart as keys; GetInstance
            // gets it back on reading.
            arr.WriteString(section, name + "(" + std::to_string(slot.eff->Instance) + ")",
                            SlotValue(slot, file));
        }
    }
}

void ReadVSTEffects(TVstBuses& buses, const platform::MemIniFile& arr)
{
    buses.SetBypassAll(arr.ReadBool("VST Effects", "Bypass all", false));
    for (int bus = kMainExBus; bus <= kLastStoredBus; ++bus) {
        buses.CurrentBus = bus;
        const auto lines = arr.ReadSectionPairs(ArrChainSection(bus));
        buses.Chain(bus).clear();
        for (const auto& [key, value] : lines) {
            if (platform::SameText(key, kUseModeKey)) {
                const int mode = IntOr(value, -1);
                // A mode outside the range, or one that is no number, leaves the current mode in
                // place.
                if (mode >= kUseForBoth && mode <= kUseToFile) buses.SetUseMode(mode);
                continue;
            }
            const std::vector<std::string_view> f = Fields(value);
            // Six fields are the minimum because f[5] is read below; the seventh, the window's
            // visibility, is optional.
            if ((!key.empty() && key[0] == '?') || f.size() < 6) continue;
            const std::string file(f[0]);
            const int left = IntOr(f[4], 0), top = IntOr(f[5], 0), program = IntOr(f[2], 0);
            TVstCatalogue* catalogue = buses.Catalogue();
            // The lookup comes before GetVSTEffect, so a file the catalogue does not list is noted
            // and never requested.
            if (!catalogue || catalogue->FindRow(VstKind::Effects, file) < 0) {
                NoteMissingPlugIn(file);
                continue;
            }
            TVstPlugIn* plugIn = buses.GetVSTEffect(file, left, program, top);
            if (!plugIn) continue;
            const int n = GetInstance(key);
            // The number is only ever raised, and capped to fit its 8 bits: "Verb(300)" gives 255.
            if (plugIn->Instance < n) plugIn->Instance = uint8_t(std::min(n, 255));
            plugIn->Bus = uint8_t(bus);
            buses.ReadSavedProgsFile(plugIn);
            buses.AddVSTEffect(bus, key, f.size() > 6 && IntOr(f[6], 0) == 1, false, top, left, program,
                               IntOr(f[1], 0) > 0, IntOr(f[3], 0) == 1, plugIn);
        }
    }
    buses.NewVSTEffects();
    buses.SelectVSTBus(kMainBus);
}

} // namespace mainwindow
