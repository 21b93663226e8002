#include "playback/vst/VstBuses.h"

#include "platform/Paths.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstUi.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace playback::vst {

namespace {
constexpr int kNoBus = -99; // InOtherChain: every chain counts
} // namespace

bool VstRouting::Holds(const TVstPlugIn* plugIn) const
{
    for (const auto& chain : chains)
        for (const Slot& s : chain)
            if (s.plugIn == plugIn) return true;
    return false;
}

TVstBuses::TVstBuses(TVstHost& host, TVstCatalogue* catalogue) : host_(host), catalogue_(nullptr)
{
    SetCatalogue(catalogue);
}

TVstBuses::~TVstBuses()
{
    SetCatalogue(nullptr);
}

void TVstBuses::SetCatalogue(TVstCatalogue* catalogue)
{
    if (catalogue_) {
        catalogue_->GetEffectAtRow = nullptr;
        catalogue_->DropEffectFromAllBuses = nullptr;
    }
    catalogue_ = catalogue;
    if (!catalogue_) return;
    catalogue_->GetEffectAtRow = [this](int row, int bus, std::string& name) {
        return GetEffectAtRow(row, bus, name);
    };
    catalogue_->DropEffectFromAllBuses = [this](TVstPlugIn& p) { DropEffectFromAllBuses(&p); };
}

void TVstBuses::Changed()
{
    if (onChanged) onChanged();
}

void TVstBuses::NewVSTEffects()
{
    Changed();
}

void TVstBuses::ArrChanged()
{
    if (hooks.arrHasChanged) hooks.arrHasChanged();
}

bool TVstBuses::NotAllowedNow(std::string_view msg)
{
    if (!hooks.refuseEdits || !hooks.refuseEdits()) return false;
    VstUi().NotAllowed(msg);
    return true;
}

// ---- Instances ---------------------------------------------------------------------------------

TVstPlugIn* TVstBuses::GetVSTEffect(const std::string& fileName, int xpos, int progNum, int ypos)
{
    if (fileName.empty() || !platform::FileExists(fileName)) return nullptr;
    // Only plug-ins the user put into the catalogue are loaded: a file named elsewhere (an
    // arrangement from someone else) could be any library.
    if (!catalogue_ || catalogue_->FindRow(VstKind::Effects, fileName) < 0) {
        song::Info("The VST effect " + fileName + " is not in the plug-in list: not loaded");
        return nullptr;
    }
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].DLLFileName() == fileName && !list[i].inUse) return &list[i];

    TVstPlugIn* last = nullptr;
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].DLLFileName() == fileName) last = &list[i];
    const int number = last ? last->Instance + 1 : 1;
    TVstPlugIn& plugIn = list.Add();
    plugIn.SetDLLFileName(fileName);
    if (!plugIn.Load(fileName) || !plugIn.Open()) {
        list.Remove(&plugIn);
        return nullptr;
    }
    EditorLink().CreateVSTEditor(plugIn, xpos, progNum, ypos);
    plugIn.SetSampleRate(hooks.sampleRate ? hooks.sampleRate() : 44100.0f);
    plugIn.Instance = uint8_t(std::min(number, 255));
    return &plugIn;
}

TVstPlugIn* TVstBuses::GetEffectAtRow(int row, int bus, std::string& name)
{
    if (!catalogue_) return nullptr;
    const auto& rows = catalogue_->Rows(VstKind::Effects);
    if (row < 0 || row >= int(rows.size()) || !rows[size_t(row)].Complete()) return nullptr;
    const std::string path = rows[size_t(row)].Path();
    if (path.empty() || !platform::FileExists(path)) return nullptr;

    TVstPlugIn* plugIn = nullptr;
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = 0; i < list.Count() && !plugIn; ++i)
        if (list[i].DLLFileName() == path && !list[i].inUse) plugIn = &list[i];
    if (plugIn) {
        plugIn->Bus = uint8_t(bus);
    } else {
        IdleTimerPause pause;
        plugIn = GetVSTEffect(path, -1, 0, -1);
        if (!plugIn) {
            VstUi().ErrorBox("Cannot initialize the VST plugin  " + path);
            return nullptr;
        }
        if (plugIn->isSynth) {
            VstUi().ErrorBox("Invalid VST Effect: " + path);
            list.Remove(plugIn);
            catalogue_->DropRowFromList(VstKind::Effects, row);
            return nullptr;
        }
        plugIn->Bus = uint8_t(bus);
        plugIn->inUse = true;
    }
    name = rows[size_t(row)].Caption + " [" + std::to_string(plugIn->Instance) + "]";
    ReadSavedProgsFile(plugIn);
    return plugIn;
}

bool TVstBuses::isVstOk(const TVstPlugIn* plugIn) const
{
    if (plugIn && host_.VstPlugIns().IndexOf(plugIn) >= 0 && plugIn->VstEffect() &&
        plugIn->VstEffect()->Magic == kEffectMagic)
        return true;
    song::ods("isVstOk? - NO!");
    return false;
}

void TVstBuses::FreeInstance(TVstPlugIn* plugIn)
{
    try {
        EditorLink().HideEditor(*plugIn);
        EditorLink().CloseEditor(*plugIn);
    } catch (...) {
    }
    host_.VstPlugIns().Remove(plugIn);
}

// ---- Edits ---------------------------------------------------------------------------------------

bool TVstBuses::AddVSTEffect(int bus, const std::string& name, bool visible, bool show, int ypos, int xpos,
                             int program, bool active, bool replace, TVstPlugIn* effect)
{
    if (!effect || NotAllowedNow("Cannot add effects now!")) return false;
    effect->inUse = true;
    if (bus <= kMainExBus)
        bus = CurrentBus;
    else if (show)
        CurrentBus = bus;
    if (!ValidBus(bus)) return false;
    std::vector<TVSTEffectRec>& chain = Chain(bus);
    for (const TVSTEffectRec& s : chain)
        if (s.eff == effect) return false;
    (void)name; // the list shows the catalogue's name of the slot
    effect->SetProgram(program);
    TVSTEffectRec slot;
    slot.eff = effect;
    slot.xpos = int16_t(std::clamp(xpos, -32768, 32767));
    slot.ypos = int16_t(std::clamp(ypos, -32768, 32767));
    slot.chk = active;
    slot.replace = replace && (effect->EffectOptions() & effFlagsCanReplacing) != 0;
    slot.visible = visible;
    chain.push_back(slot);
    EditorLink().SelectProgram(*effect, program);
    if (visible) ShowBusEffectEditor(bus, int(chain.size()) - 1);
    ArrChanged();
    Changed();
    if (show && hooks.showBus) hooks.showBus();
    return true;
}

bool TVstBuses::InOtherChain(const TVstPlugIn* plugIn, int bus) const
{
    for (int b = kMainExBus; b <= kLastStoredBus; ++b) {
        if (b == bus) continue;
        for (const TVSTEffectRec& s : Chain(b))
            if (s.eff == plugIn) return true;
    }
    return false;
}

int TVstBuses::DropEffect(int index)
{
    if (NotAllowedNow("Cannot drop effect now!")) return index;
    std::vector<TVSTEffectRec>& chain = Chain(CurrentBus);
    if (chain.empty() || index < 0 || index >= int(chain.size())) return -1;
    TVstPlugIn* plugIn = chain[size_t(index)].eff;
    chain.erase(chain.begin() + index);
    if (plugIn && !InOtherChain(plugIn, CurrentBus)) {
        plugIn->inUse = false;
        EditorLink().HideEditor(*plugIn);
    }
    Changed();
    ArrChanged();
    if (chain.empty()) return -1;
    return std::min(index, int(chain.size()) - 1);
}

void TVstBuses::DropAllEffects()
{
    if (NotAllowedNow("Cannot drop effects now!")) return;
    while (!Chain(CurrentBus).empty())
        if (DropEffect(0) < 0 && !Chain(CurrentBus).empty()) break;
    Changed();
}

int TVstBuses::MoveEffect(int index, bool up)
{
    if (NotAllowedNow(up ? "Cannot re-arrange effect now!" : "Cannot re-arrange effects now!")) return -1;
    ArrChanged();
    std::vector<TVSTEffectRec>& chain = Chain(CurrentBus);
    const int to = up ? index - 1 : index + 1;
    if (BypassAll || index < 0 || index >= int(chain.size()) || to < 0 || to >= int(chain.size())) return -1;
    std::swap(chain[size_t(index)], chain[size_t(to)]);
    Changed();
    return to;
}

bool TVstBuses::SetEffectActive(int index, bool active)
{
    if (NotAllowedNow("Cannot change effect state now!")) return false;
    std::vector<TVSTEffectRec>& chain = Chain(CurrentBus);
    if (BypassAll || index < 0 || index >= int(chain.size())) return false;
    ArrChanged();
    TVSTEffectRec& slot = chain[size_t(index)];
    slot.chk = active;
    if (!active && slot.eff) {
        try {
            if (auto place = EditorLink().Place(*slot.eff); place && place->visible)
                EditorLink().HideEditor(*slot.eff);
        } catch (...) {
        }
    }
    Changed();
    return true;
}

bool TVstBuses::SetBypassAll(bool on)
{
    if (NotAllowedNow("Cannot change 'Bypass All' state now!")) return false;
    ArrChanged();
    BypassAll = on;
    Changed();
    return true;
}

void TVstBuses::SetUseMode(int mode)
{
    if (mode < kUseForBoth || mode > kUseToFile) return;
    UseMode = mode;
    if (hooks.arrLoaded && hooks.arrLoaded()) ArrChanged();
    Changed();
}

bool TVstBuses::AssignBusToSelectedTracks()
{
    if (NotAllowedNow("Cannot change bus assignment now!")) return false;
    const int bus = std::max(CurrentBus, 0);
    try {
        for (int t = 1; t <= song::NumTracks; ++t) {
            if (!hooks.isTrackSelected || !hooks.isTrackSelected(t)) continue;
            const int ch = song::Tracks[t].MidiChnl;
            if (ch >= 0 && ch < 32) MidiChnlToVSTBus[size_t(ch)] = uint16_t(bus);
        }
    } catch (...) {
    }
    ArrChanged();
    Changed();
    return true;
}

void TVstBuses::SelectVSTBus(int bus)
{
    if (bus < kMainExBus || bus > kLastPanelBus) return;
    CurrentBus = bus;
    CheckVSTEffectsBusStatus(bus);
    if (hooks.showBus) hooks.showBus();
}

void TVstBuses::ShowBusEffectEditor(int bus, int index)
{
    if (!ValidBus(bus) || index < 0 || index >= VSTBusFxCount(bus)) return;
    TVSTEffectRec& slot = Chain(bus)[size_t(index)];
    if (isVstOk(slot.eff)) {
        EditorLink().CreateVSTEditor(*slot.eff, slot.xpos, -1, slot.ypos);
        EditorLink().ShowEditor(*slot.eff);
        return;
    }
    const int keep = CurrentBus;
    CurrentBus = bus;
    DropEffect(index);
    CurrentBus = keep;
    VstUi().ErrorBox("The VST effect does not exist!");
}

// ---- Housekeeping --------------------------------------------------------------------------------

void TVstBuses::CheckVSTEffectsBusStatus(int bus)
{
    const int from = bus == kAllBuses ? kMainExBus : bus;
    const int to = bus == kAllBuses ? kLastPanelBus : bus;
    if (!ValidBus(from) || !ValidBus(to)) return;
    bool changed = false;
    for (int b = from; b <= to; ++b) {
        std::vector<TVSTEffectRec>& chain = Chain(b);
        for (size_t i = 0; i < chain.size();) {
            TVstPlugIn* p = chain[i].eff;
            const bool inHost = p && host_.VstPlugIns().IndexOf(p) >= 0;
            const bool listed =
                inHost && catalogue_ && catalogue_->FindRow(VstKind::Effects, p->DLLFileName()) >= 0;
            if (!p || (inHost && !listed)) {
                chain.erase(chain.begin() + std::ptrdiff_t(i));
                changed = true;
                // The snapshot without it goes out before the instance is retired.
                Changed();
                if (p && !InOtherChain(p, kNoBus)) FreeInstance(p);
            } else {
                ++i;
            }
        }
    }
    if (changed) Changed();
}

void TVstBuses::DropEffectFromAllBuses(const TVstPlugIn* plugIn)
{
    bool changed = false;
    for (int b = kMainExBus; b <= kLastStoredBus; ++b) {
        std::vector<TVSTEffectRec>& chain = Chain(b);
        for (size_t i = 0; i < chain.size(); ++i)
            if (chain[i].eff == plugIn) {
                chain.erase(chain.begin() + std::ptrdiff_t(i));
                changed = true;
                if (b == CurrentBus) CurrentBus = kMainBus;
                break;
            }
    }
    if (changed) {
        Changed();
        if (hooks.showBus) hooks.showBus();
    }
}

void TVstBuses::ClearVSTUsage()
{
    for (auto& chain : VSTBusFx)
        chain.clear();
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        list[i].inUse = false;
    Changed();
}

void TVstBuses::RemoveVSTNotUsed()
{
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = list.Count() - 1; i >= 0; --i)
        if (!list[i].inUse) FreeInstance(&list[i]);
}

void TVstBuses::EmptyVSTHost()
{
    for (auto& chain : VSTBusFx)
        chain.clear();
    Changed();
    TVstPlugIns& list = host_.VstPlugIns();
    while (list.Count() > 0)
        FreeInstance(&list[list.Count() - 1]);
}

void TVstBuses::ClearAllBuses()
{
    for (int b = kMainExBus; b <= kLastPanelBus; ++b)
        Chain(b).clear();
    CurrentBus = kMainBus;
    Changed();
    if (hooks.showBus) hooks.showBus();
}

bool TVstBuses::VSTHasChanged() const
{
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].inUse && EditorLink().HasUnsavedProgs(list[i])) return true;
    return false;
}

void TVstBuses::IdleAll()
{
    try {
        for (int b = kMainExBus; b <= kLastPanelBus; ++b)
            for (const TVSTEffectRec& s : Chain(b))
                if (s.eff && host_.VstPlugIns().IndexOf(s.eff) >= 0) {
                    s.eff->Idle();
                    s.eff->EditIdle();
                }
        for (int t = 1; t <= song::NumMidiTracks; ++t)
            if (TVstPlugIn* p = song::Tracks[t].VSTInstrument) {
                p->Idle();
                p->EditIdle();
            }
    } catch (...) {
    }
}

std::unique_ptr<VstRouting> TVstBuses::MakeRouting() const
{
    auto r = std::make_unique<VstRouting>();
    r->bypass = BypassAll;
    r->useMode = UseMode;
    for (int b = kMainExBus; b <= kLastPanelBus; ++b)
        for (const TVSTEffectRec& s : Chain(b))
            r->chains[size_t(b + 1)].push_back({s.eff, s.chk && s.eff != nullptr, s.replace});
    for (size_t c = 0; c < 32; ++c)
        r->channelBus[c] = uint8_t(MidiChnlToVSTBus[c] <= kLastPanelBus ? MidiChnlToVSTBus[c] : 0);
    return r;
}

std::string TVstBuses::SlotText(const TVSTEffectRec& slot) const
{
    const std::string name = catalogue_ ? catalogue_->GetEffectName(slot.eff, true) : std::string();
    if (name.empty()) return {};
    std::string program = slot.eff ? slot.eff->GetProgramName() : std::string();
    if (!slot.eff) program = "UNK";
    return name + " (" + program + ")";
}

} // namespace playback::vst
