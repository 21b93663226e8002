#pragma once
// The chains of VST effects of the synth panel: the extra main chain MainEx (bus -1), the Main
// bus (0) and the auxiliary buses (1..16; the arrangement keeps sections up to 32), the bus each
// MIDI channel plays through, and the housekeeping of effect instances in the program's VST host:
// handing out instances (reused when idle, numbered per file), freeing those nobody uses, dropping
// those the catalogue forgets. The synth panel shows and edits the chains through this class.
//
// GUI thread only. Every change is published to the engine as an immutable snapshot of the
// routing (MakeRouting, through onChanged): the engine never reads the chains below.
#include "playback/vst/VstPlugIn.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace playback::vst {

class TVstHost;
class TVstCatalogue;

// One effect slot of a chain.
struct TVSTEffectRec
{
    TVstPlugIn* eff = nullptr; // owned by the host
    int16_t xpos = -1, ypos = -1;
    bool chk = false;     // active
    bool replace = false; // the output replaces the signal (else it is mixed with it)
    bool visible = false; // the editor window is shown
    bool reserved = false;
};

inline constexpr int kNumChains = 34; // buses -1 .. 32, at index bus + 1
inline constexpr int kMainExBus = -1;
inline constexpr int kMainBus = 0;
inline constexpr int kLastPanelBus = 16;
inline constexpr int kLastStoredBus = 32;
inline constexpr int kAllBuses = -2; // CheckVSTEffectsBusStatus: buses -1 .. 16

// MainEx use modes.
enum : int { kUseForBoth = 0, kUseToSpeakers = 1, kUseToFile = 2 };

// What the engine reads of the chains: one immutable snapshot.
struct VstRouting
{
    struct Slot
    {
        TVstPlugIn* plugIn = nullptr;
        bool active = false;
        bool replace = false;
        // A plug-in of one input and one output: the right side runs through this second instance.
        TVstPlugIn* rightSide = nullptr;
        const std::string* name = nullptr; // for the watchdog of a file run
    };
    bool bypass = false;
    int useMode = kUseForBoth;
    std::array<std::vector<Slot>, kLastPanelBus + 2> chains; // buses -1 .. 16, at index bus + 1
    std::array<uint8_t, 32> channelBus{};                    // 0 = the main route, else 1 .. 16
    const std::vector<Slot>& Chain(int bus) const { return chains[size_t(bus + 1)]; }
    bool Holds(const TVstPlugIn* plugIn) const;
};

// The routing switches the main window, the synth panel and the arrangement share: the bus of each
// MIDI channel (0 the main route, 1 .. 16 a bus), "Bypass all" and the MainEx use mode. The one
// place these live: the menus edit it, the arrangement keeps it, the engine reads it through the
// routing snapshot. GUI thread.
struct TBusRouting
{
    std::array<uint16_t, 32> MidiChnlToVSTBus{};
    bool BypassAll = false;
    int UseMode = kUseForBoth;
};
inline TBusRouting BusRouting;

// What the chains ask of the windows and the rest of the program (the defaults suit a tool).
struct TVstBusesHooks
{
    // An edit is refused now (a render of one file per channel or bus runs).
    std::function<bool()> refuseEdits;
    std::function<bool(int track)> isTrackSelected;
    std::function<void()> arrHasChanged;
    std::function<bool()> arrLoaded;
    std::function<std::string()> arrangementFile; // the arrangement in use, empty without one
    std::function<float()> sampleRate;            // the output rate of the options
    // The synth panel shows the current bus again (its list, caption and buttons).
    std::function<void()> showBus;
};

class TVstBuses
{
  public:
    // Installs itself as the catalogue's source of effect instances (GetEffectAtRow) and as the
    // chains it drops deleted effects from.
    TVstBuses(TVstHost& host, TVstCatalogue* catalogue);
    ~TVstBuses();
    TVstBuses(const TVstBuses&) = delete;
    TVstBuses& operator=(const TVstBuses&) = delete;

    TVstHost& Host() { return host_; }
    TVstCatalogue* Catalogue() const { return catalogue_; }
    void SetCatalogue(TVstCatalogue* catalogue);
    TVstBusesHooks hooks;
    // Called after every change of the routing (the engine side publishes a snapshot).
    std::function<void()> onChanged;

    // ---- The chains ----
    std::vector<TVSTEffectRec>& Chain(int bus) { return VSTBusFx[size_t(bus + 1)]; }
    const std::vector<TVSTEffectRec>& Chain(int bus) const { return VSTBusFx[size_t(bus + 1)]; }
    int VSTBusFxCount(int bus) const { return int(Chain(bus).size()); }
    static bool ValidBus(int bus) { return bus >= kMainExBus && bus <= kLastStoredBus; }
    std::array<std::vector<TVSTEffectRec>, kNumChains> VSTBusFx;
    // The shared switches (BusRouting).
    std::array<uint16_t, 32>& MidiChnlToVSTBus = BusRouting.MidiChnlToVSTBus;
    int& UseMode = BusRouting.UseMode;
    bool& BypassAll = BusRouting.BypassAll;
    // The bus the panel shows and adds to (btnBusChain's Tag).
    int CurrentBus = kMainBus;

    // ---- Instances ----
    // An instance for a plug-in file: an idle one of the same file, else a new one, numbered
    // one above the last instance of the file. Nil when the file is missing, not in the catalogue
    // or does not open.
    TVstPlugIn* GetVSTEffect(const std::string& fileName, int xpos, int progNum, int ypos);
    // The catalogue's instance for an effects row (also its GetEffectAtRow).
    TVstPlugIn* GetEffectAtRow(int row, int bus, std::string& name);
    // The instance is still loaded and valid.
    bool isVstOk(const TVstPlugIn* plugIn) const;
    // Restores an instance's stored programs from the arrangement file.
    void ReadSavedProgsFile(TVstPlugIn* plugIn);

    // ---- Edits (refused while NotAllowedNow) ----
    // Shows the "Not allowed" notice with msg and answers true while edits are refused.
    bool NotAllowedNow(std::string_view msg);
    // Appends a slot; bus -1 or below is the current bus. False when nothing was added.
    bool AddVSTEffect(int bus, const std::string& name, bool visible, bool show, int ypos, int xpos,
                      int program, bool active, bool replace, TVstPlugIn* effect);
    // Drops slot `index` of the current bus; the row to select afterwards (-1 none).
    int DropEffect(int index);
    void DropAllEffects();
    // Moves slot `index` of the current bus up or down; the row it moved to (-1 refused).
    int MoveEffect(int index, bool up);
    bool SetEffectActive(int index, bool active);
    bool SetBypassAll(bool on);
    void SetUseMode(int mode);
    // Assigns the current bus (MainEx as 0) to the channels of the selected tracks.
    bool AssignBusToSelectedTracks();
    // Makes a bus current (drops its vanished plug-ins first).
    void SelectVSTBus(int bus);
    // Shows a slot's editor, or drops the slot when its plug-in is gone.
    void ShowBusEffectEditor(int bus, int index);

    // ---- Housekeeping ----
    void CheckVSTEffectsBusStatus(int bus);
    void DropEffectFromAllBuses(const TVstPlugIn* plugIn);
    void ClearVSTUsage();
    void RemoveVSTNotUsed();
    void EmptyVSTHost();
    void ClearAllBuses();
    bool VSTHasChanged() const;
    // The idle calls of the panel's 100 ms timer: every slot's plug-in, then every MIDI track's
    // instrument.
    void IdleAll();

    // The snapshot of the routing the engine plays.
    std::unique_ptr<VstRouting> MakeRouting() const;
    // Raises the engine's newVSTEffects: the routing is published again.
    void NewVSTEffects();

    // The texts of a slot in the panel's list: name + " (" + program name + ")".
    std::string SlotText(const TVSTEffectRec& slot) const;

  private:
    bool InOtherChain(const TVstPlugIn* plugIn, int bus) const;
    void FreeInstance(TVstPlugIn* plugIn);
    void Changed();
    void ArrChanged();

    TVstHost& host_;
    TVstCatalogue* catalogue_;
};

} // namespace playback::vst
