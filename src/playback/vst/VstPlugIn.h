#pragma once
// One loaded VST 2.x plug-in: loads the shared object, gets the effect record from its entry
// point, opens and closes it, wraps the dispatcher calls the program uses, runs the processing
// calls, and saves and loads program files (FxpFile.cpp).
//
// Threads:
//   - GUI thread: Load, Open, Close, UnLoad, the dispatcher wrappers, editor calls, program files.
//   - Engine or driver thread: ProcessReplacing / Process / ProcessDoubleReplacing, ProcessEvents,
//     SetParameter / GetParameter. None of these allocates or blocks.
//   - A wrapper that changes the plug-in's state under a running block (program, chunk, mains,
//     sample rate, block size, close) takes the plug-in's state lock; the audio side brackets a
//     block with TryBeginBlock / EndBlock and leaves the plug-in out of that block when the GUI
//     holds the lock. SetParameter needs no lock (plug-ins take parameters from any thread).
//
// Every call into the plug-in catches C++ exceptions (the call then answers its fallback);
// dispatcher calls run with the host's floating-point state (VstFpu.h) and put the caller's
// state back; processing calls keep the caller's control words. A plug-in that crashes the
// process cannot be caught here: the folder scan identifies plug-ins in a separate process.
#include "playback/vst/VstAbi.h"
#include "playback/vst/VstPrograms.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playback::ui {
class TVSTEWindow;
}

namespace playback::vst {

class TVstPlugIns;

class TVstPlugIn
{
  public:
    explicit TVstPlugIn(TVstPlugIns* collection = nullptr);
    ~TVstPlugIn(); // closes the editor and unloads
    TVstPlugIn(const TVstPlugIn&) = delete;
    TVstPlugIn& operator=(const TVstPlugIn&) = delete;

    // ---- Life (GUI thread) ----
    // Loads the shared object and calls its entry point; false (nothing shown) when the file is
    // missing, does not load, exports no entry point or gives no effect record.
    bool Load(const std::string& dll);
    // Loads when needed, checks the magic and opens the plug-in (effOpen, sample rate, block size,
    // bypass off, resume). False when there is no record or the magic is wrong.
    bool Open();
    void Close();
    void CloseEdit();
    void UnLoad();
    bool Active() const { return FActive; }
    void SetActive(bool on); // true opens, false closes; the current value does nothing
    const std::string& DLLFileName() const { return FDLLFileName; }
    void SetDLLFileName(std::string path) { FDLLFileName = std::move(path); }
    const std::string& DisplayName() const { return FDisplayName; }
    void SetDisplayName(std::string name) { FDisplayName = std::move(name); }
    // Copies display name, file and active state (opening the target), then the program number
    // and the bank chunk.
    void AssignTo(TVstPlugIn& target);

    // ---- Record and counts ----
    TVSTEffect* VstEffect() const { return vstEffect_.load(std::memory_order_acquire); }
    int32_t numPrograms() const;
    int32_t numParams() const;
    int32_t numInputs() const { return FnumInputs; }
    int32_t numOutputs() const { return FnumOutputs; }
    int32_t EffectOptions() const; // low 16 bits of the flags word, 0 without a record
    int32_t UniqueID() const;
    int32_t Version() const { return Fversion; }
    // The unique ID as its four raw bytes, most significant first (empty when unloaded).
    const std::string& uID() const { return FuID; }
    int32_t VstVersion() const { return FVstVersion; }
    TVstPluginCategory PlugCategory() const { return FPlugCategory; }
    bool EditOpen() const { return FEditOpen; }
    bool NeedIdle() const { return FNeedIdle.load(std::memory_order_relaxed); }
    void SetNeedIdle(bool on) { FNeedIdle.store(on, std::memory_order_relaxed); }
    // audioMasterIOChanged: the counts are taken again from the record.
    void CopyCountsFromRecord();

    // ---- Processing (engine or driver thread) ----
    // Accumulating: adds the plug-in's output to `outputs`. A plug-in without the accumulating
    // call runs its replacing call into the plug-in's scratch buffers, which are added.
    void Process(float** inputs, float** outputs, int32_t frames) noexcept;
    void ProcessReplacing(float** inputs, float** outputs, int32_t frames) noexcept;
    void ProcessDoubleReplacing(double** inputs, double** outputs, int32_t frames) noexcept;
    void SetParameter(int32_t index, float value) noexcept;
    float GetParameter(int32_t index) noexcept;
    // The block bracket of the audio side: false when the GUI is changing the plug-in's state
    // (then leave it out of this block and do not call EndBlock).
    bool TryBeginBlock() noexcept { return stateLock_.try_lock(); }
    void EndBlock() noexcept { stateLock_.unlock(); }

    // ---- Dispatcher wrappers ----
    intptr_t CallDispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void SetProgram(int32_t n);          // ProgramNr setter
    int32_t GetProgram();                // ProgramNr getter; -1 when inactive
    int32_t ProgramNr() const { return FProgramNr; }
    void SetProgramName(const std::string& name);
    std::string GetProgramName();
    std::string GetParamLabel(int32_t i);
    std::string GetParamDisplay(int32_t i);
    std::string GetParamName(int32_t i);
    intptr_t SetSampleRate(float rate);
    intptr_t SetBlockSize(int32_t frames);
    intptr_t MainsChanged(bool on);
    std::optional<ERect> EditGetRect();
    intptr_t EditOpen(void* windowHandle);
    void EditClose();
    intptr_t EditIdle();
    intptr_t Identify();
    // The chunk's size; `data` points into the plug-in's own memory (valid until its next call).
    intptr_t GetChunk(void** data, bool isPreset);
    intptr_t SetChunk(const void* data, int32_t size, bool isPreset);
    intptr_t ProcessEvents(TVstEvents* events) noexcept;
    intptr_t GetProgramNameIndexed(int32_t category, int32_t index, std::string& name);
    int32_t GetPlugCategory();
    intptr_t SetBypass(bool on);
    std::string GetEffectName();
    std::string GetVendorString();
    std::string GetProductString();
    intptr_t CanDo(const std::string& text);
    intptr_t Idle();
    int32_t GetVstVersion();
    intptr_t GetMidiProgramName(TMidiProgramName& record);
    intptr_t BeginLoadBank(TVstPatchChunkInfo& info);
    intptr_t BeginLoadProgram(TVstPatchChunkInfo& info);

    // ---- Program files (FxpFile.cpp) ----
    // Writes the current program; false (with a log line) when the file cannot be written.
    bool SavePreset(const std::string& fileName);
    // Loads a program file written for this plug-in; shows the reason and answers false when the
    // file is missing, is not a program file or belongs to another plug-in.
    bool LoadPreset(const std::string& fileName);
    // The same for a program file's bytes.
    bool LoadProgram(const std::vector<uint8_t>& bytes);

    // ---- The program's own bookkeeping ----
    uint8_t Instance = 0;   // number of this instance among those of its file
    uint8_t Bus = 0;        // effect bus it serves
    playback::ui::TVSTEWindow* EditWindow = nullptr;
    bool isSynth = false;
    bool hasProgChunks = false;
    bool inUse = false;
    // What the program keeps of the plug-in's programs (changes, stored data, default files).
    TVstPrograms Programs;

  private:
    friend class TVstPlugIns;
    int LoadEntryPoint(const std::string& dll);
    std::string TextCall(int32_t opcode, int32_t index, bool nameOpcode);
    void EnsureScratch(int32_t frames);
    bool IsStateOpcode(int32_t opcode) const;

    TVstPlugIns* collection_ = nullptr;
    void* FDLLHandle = nullptr;
    std::string FDisplayName;
    TMainProc FMainFunction = nullptr;
    bool FEditOpen = false;
    bool FWantMidi = false;
    std::atomic<bool> FNeedIdle{false};
    bool FActive = false;
    int32_t FnumInputs = 0, FnumOutputs = 0, FnumPrograms = 0, FnumParams = 0;
    int32_t Fversion = 0;
    int32_t FProgramNr = 0;
    std::string FuID;
    int32_t FVstVersion = -1;
    TVstPluginCategory FPlugCategory = vpcUnknown;
    std::string FDLLFileName;
    std::atomic<TVSTEffect*> vstEffect_{nullptr};
    std::mutex stateLock_;
    // Scratch for the accumulating call of plug-ins that only replace: sized on the GUI thread.
    std::vector<float> scratch_;
    std::vector<float*> scratchPtrs_;
    int32_t scratchFrames_ = 0;
};

// Text of a flags word for the bank information display ("HasEditor, CanReplacing, IsSynth").
std::string EffOptions2String(int32_t flags);

// The default display name of a plug-in item.
inline constexpr std::string_view kPlugInClassName = "TVstPlugIn";

} // namespace playback::vst
