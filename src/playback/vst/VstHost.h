#pragma once
// The VST 2.x host: the host object with its plug-in list and settings, the time information
// handed to plug-ins, and the callback every loaded plug-in calls.
//
// One host lives in the program (the synth panel's); it is created on the GUI thread before any
// plug-in loads and outlives them all. Threads:
//   - GUI thread: creation, the plug-in list (add, delete, load, open), BlockSize, Tempo.
//   - Engine or driver thread: UpdateVstTimeInfo once per block, the processing calls of the plug-ins.
//   - Any thread: AudioMasterCallback (plug-ins call it from wherever they run). It finds its caller
//     in O(1) through the effect record's host-reserved word, never through the list.
// Host values read by the callback (block size, sample rate, tempo, can-dos) are atomics.
//
// Usage by the engine (one play):
//   host.SetBlockSize(blockFrames);             // GUI thread, before the engine thread starts
//   plugIn.SetSampleRate(rate) for each active plug-in;
//   host.StartTransport();                      // transport playing, position 0
//   per block (engine thread): plug-ins process, then host.UpdateVstTimeInfo(frames);
//   host.StopTransport();                       // at the end
#include "playback/vst/VstAbi.h"
#include "playback/vst/VstPlugIn.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace playback::vst {

class TVstHost;

// What the host can do, as confirmed to audioMasterCanDo; member n is bit n of CanDos.
enum THostCanDo : int {
    hcdSendVstEvents,
    hcdSendVstMidiEvent,
    hcdSendVstTimeInfo,
    hcdReceiveVstEvents,
    hcdReceiveVstMidiEvent,
    hcdReceiveVstTimeInfo,
    hcdReportConnectionChanges,
    hcdAcceptIOChanges,
    hcdSizeWindow,
    hcdAsyncProcessing,
    hcdOffline,
    hcdSupplyIdle,
    hcdSupportShell,
    hcdOpenFileSelector,
    hcdCloseFileSelector,
    hcdEditFile,
    hcdShellCategory,
    hcdStartStopProcess,
};
extern const std::array<const char*, 18> HostCanDoNames;
inline constexpr uint32_t kDefaultCanDos = 0x20FFF; // sendVstEvents .. supplyIdle, startStopProcess

// ---- Process-wide host values (read by the callback on any thread) ---------------------------
inline std::atomic<TVstHost*> ActiveVstHost{nullptr};
inline std::atomic<int32_t> HostBlockSize{2048};
inline std::atomic<float> HostSampleRate{44100.0f};
inline std::atomic<int32_t> VstVersion{2300};
inline std::atomic<float> Tempo{120.0f};
inline std::atomic<uint32_t> CanDos{kDefaultCanDos};

// The callback handed to every plug-in's entry point.
intptr_t AudioMasterCallback(TVSTEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);

// The four bytes of an identifier, most significant first, each as one character.
std::string LongToRawChars(int32_t id);

// The time information of the host: one record in the plug-ins' layout. Setters store a changed
// value and fire OnChange; SetFlags never notifies; SetSampleRate also sets HostSampleRate.
class TVstTimeInformation
{
  public:
    std::function<void()> OnChange;

    const TVstTimeInfo& Info() const { return fVstTimeInfo; }
    TVstTimeInfo* Record() { return &fVstTimeInfo; } // the address plug-ins read

    double SamplePos() const { return fVstTimeInfo.SamplePos; }
    double SampleRate() const { return fVstTimeInfo.SampleRate; }
    double NanoSeconds() const { return fVstTimeInfo.NanoSeconds; }
    double PpqPos() const { return fVstTimeInfo.ppqPos; }
    double Tempo() const { return fVstTimeInfo.Tempo; }
    double BarStartPos() const { return fVstTimeInfo.BarStartPos; }
    double CycleStartPos() const { return fVstTimeInfo.CycleStartPos; }
    double CycleEndPos() const { return fVstTimeInfo.CycleEndPos; }
    int32_t TimeSigNumerator() const { return fVstTimeInfo.TimeSigNumerator; }
    int32_t TimeSigDenominator() const { return fVstTimeInfo.TimeSigDenominator; }
    int32_t SmpteOffset() const { return fVstTimeInfo.SmpteOffset; }
    int32_t SmpteFrameRate() const { return fVstTimeInfo.SmpteFrameRate; }
    int32_t SamplesToNextClock() const { return fVstTimeInfo.SamplesToNextClock; }
    uint16_t Flags() const { return fVstTimeInfo.Flags; }

    void SetSamplePos(double v) { Set(fVstTimeInfo.SamplePos, v); }
    void SetSampleRate(double v);
    void SetNanoSeconds(double v) { Set(fVstTimeInfo.NanoSeconds, v); }
    void SetPpqPos(double v) { Set(fVstTimeInfo.ppqPos, v); }
    void SetTempo(double v) { Set(fVstTimeInfo.Tempo, v); }
    void SetBarStartPos(double v) { Set(fVstTimeInfo.BarStartPos, v); }
    void SetCycleStartPos(double v) { Set(fVstTimeInfo.CycleStartPos, v); }
    void SetCycleEndPos(double v) { Set(fVstTimeInfo.CycleEndPos, v); }
    void SetTimeSigNumerator(int32_t v) { Set(fVstTimeInfo.TimeSigNumerator, v); }
    void SetTimeSigDenominator(int32_t v) { Set(fVstTimeInfo.TimeSigDenominator, v); }
    void SetSmpteOffset(int32_t v) { Set(fVstTimeInfo.SmpteOffset, v); }
    void SetSmpteFrameRate(int32_t v) { Set(fVstTimeInfo.SmpteFrameRate, v); }
    void SetSamplesToNextClock(int32_t v) { Set(fVstTimeInfo.SamplesToNextClock, v); }
    void SetFlags(uint16_t v) { fVstTimeInfo.Flags = v; }

    // Copies the whole record and fires this object's notification.
    void Assign(const TVstTimeInformation& source);

    // One block of `samples` frames: the position runs over four beats and starts again.
    void Advance(uint16_t samples);

  private:
    template <typename T> void Set(T& field, T value)
    {
        if (field == value) return;
        field = value;
        if (OnChange) OnChange();
    }
    TVstTimeInfo fVstTimeInfo;
};

// A window a plug-in asked for with audioMasterOpenWindow. The host keeps the request; plug-in
// editors are shown by the editor windows instead.
struct TPlugInWindow
{
    std::string Caption;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Style = 0; // 0 sizeable tool window, 1 no border, else the default border
    void* Parent = nullptr;
};

// The plug-ins of the host (an owned, ordered collection).
class TVstPlugIns
{
  public:
    explicit TVstPlugIns(TVstHost& owner) : owner_(owner) {}
    ~TVstPlugIns();
    TVstPlugIn& Add();
    // A new item into which `source` copies itself (TVstPlugIn::AssignTo).
    TVstPlugIn& CloneAdd(TVstPlugIn& source);
    TVstPlugIn& Insert(int index);
    void Delete(int index);
    // Deletes the item when it is in the list; false otherwise.
    bool Remove(const TVstPlugIn* plugIn);
    int IndexOf(const TVstPlugIn* plugIn) const;
    int Count() const { return int(items_.size()); }
    TVstPlugIn& operator[](int index) const { return *items_[size_t(index)]; }
    TVstHost& Owner() const { return owner_; }

  private:
    TVstHost& owner_;
    std::vector<std::unique_ptr<TVstPlugIn>> items_;
};

class TVstHost
{
  public:
    TVstHost(); // becomes ActiveVstHost
    ~TVstHost();
    TVstHost(const TVstHost&) = delete;
    TVstHost& operator=(const TVstHost&) = delete;

    TVstPlugIns& VstPlugIns() { return *FVstPlugIns; }
    TVstPlugIn& operator[](int index) { return (*FVstPlugIns)[index]; }
    TVstTimeInformation& VstTimeInfo() { return *FVTI; }

    int32_t BlockSize() const { return HostBlockSize.load(std::memory_order_relaxed); }
    // Stores the size and sends it to every plug-in with an effect record.
    void SetBlockSize(int32_t frames);
    float GetTempo() const { return Tempo.load(std::memory_order_relaxed); }
    // Stores the tempo; the time information takes it at once when no play runs, else at the
    // next block (the engine thread owns the record during a play).
    void SetTempo(float bpm);
    uint32_t GetCanDos() const { return CanDos.load(std::memory_order_relaxed); }
    void SetCanDos(uint32_t set) { CanDos.store(set, std::memory_order_relaxed); }
    int32_t GetVstVersion() const { return VstVersion.load(std::memory_order_relaxed); }
    void SetVstVersion(int32_t v) { VstVersion.store(v, std::memory_order_relaxed); }

    const std::string& PlugInDir() const { return FPlugInDir; }
    void SetPlugInDir(std::string dir);
    const char* PlugInDirText() const { return plugInDirText_.c_str(); }

    // Engine thread, once per block. Takes a pending tempo first.
    void UpdateVstTimeInfo(uint16_t samples);
    // Position and quarter position back to 0; nothing else changes.
    void ResetVstTimeInformation();
    // The engine's play: transport flag on and position 0, and the record is the engine's until
    // StopTransport.
    void StartTransport();
    void StopTransport();

    // Windows opened for plug-ins (GUI thread only).
    const std::vector<TPlugInWindow>& PlugInWindowList() const { return windows_; }
    void AddPlugInWindow(TPlugInWindow window);
    bool OnCreationThread() const { return std::this_thread::get_id() == creationThread_; }

    // Host settings answered to plug-ins.
    int32_t FInputLatency = 0;
    int32_t FOutputLatency = 0;
    TVstHostLanguage FLanguage = kVstLangEnglish;
    int32_t FnumAutomatable = 0;
    int32_t FParamQuan = 0;
    std::string FVendorString = "Corvalune";
    int32_t FVendorVersion = 1300;
    std::string FProductString;
    bool FAutoIdle = false; // ManageIdleAutomaticly

    std::function<void()> FOnCreate;
    std::function<void()> FOnDestroy;
    // A plug-in asks for another size of its editor (audioMasterSizeWindow), from any thread;
    // true when the editor window takes it. Set before plug-ins load.
    std::function<bool(TVstPlugIn& caller, int width, int height)> OnSizeWindow;
    // When set, a plug-in deleted from the list is handed here instead of being freed at once: a
    // play may still hold it, and its owner frees it once no play does.
    std::function<void(std::unique_ptr<TVstPlugIn>)> RetirePlugIn;

  private:
    void ApplyPendingTempo();

    std::unique_ptr<TVstPlugIns> FVstPlugIns;
    std::unique_ptr<TVstTimeInformation> FVTI;
    std::string FPlugInDir;
    std::string plugInDirText_;
    std::vector<TPlugInWindow> windows_;
    std::atomic<bool> tempoPending_{false};
    std::atomic<bool> transportRunning_{false};
    std::thread::id creationThread_;
};

// Plug-in folders of this system, in search order: the entries of $LXVST_PATH and $VST_PATH,
// ~/.lxvst, ~/.vst, /usr/local/lib/lxvst, /usr/local/lib/vst, /usr/lib/lxvst, /usr/lib/vst.
std::vector<std::string> DefaultVstFolders();
// The first of those that exists (with a trailing '/'); the program folder when none does.
std::string DefaultVstFolder();
// The folder the user configured ("HKLM\Software\VST", "VSTPluginsPath") when it is set and not
// empty, else empty.
std::string RegistryVstFolder();

} // namespace playback::vst
