/*
 * Wraps one plug-in library and its effect record, from loading to audio, programs, chunks and the
 * editor. Load finds the entry point and publishes the record; Open then initialises the plug-in,
 * passes sample rate and block size and switches it on; Close ends the plug-in and UnLoad also
 * gives up the library handle. Opcode requests go through CallDispatcher, which catches exceptions
 * and takes stateLock_ for opcodes that change state. Audio and parameter calls use the record's
 * function pointers directly. FActive and the atomic vstEffect_ are the state they share: without
 * a record, requests answer a fixed value and audio calls do nothing.
 */
#include "playback/vst/VstPlugIn.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstFpu.h"
#include "playback/vst/VstHost.h"
#include "song/Common.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace playback::vst {

namespace {

// Text buffers handed to plug-ins: larger than the 255 bytes plug-ins are told, zeroed, and cut at
// the end whatever the plug-in wrote.
constexpr size_t kTextBuffer = 1024;

void Log(const std::string& text)
{
    platform::DebugLine(text);
}

// The entry point found by name must belong to the plug-in's own file, not to a library it pulls in.
bool SymbolInLibrary(void* handle, void* symbol)
{
    link_map* map = nullptr;
    Dl_info info{};
    // The two calls report failure in opposite ways: dlinfo answers 0 on success, dladdr answers 0
    // when it finds nothing.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
    if (dladdr(symbol, &info) == 0 || !info.dli_fname) return false;
    return std::strcmp(info.dli_fname, map->l_name) == 0;
}

} // namespace

TVstPlugIn::TVstPlugIn(TVstPlugIns* collection) : collection_(collection), FDisplayName(kPlugInClassName) {}

TVstPlugIn::~TVstPlugIn()
{
    // An exception leaving a destructor would end the program, so whatever closing throws stops
    // here.
    try {
        if (EditWindow) EditorLink().CloseEditor(*this); // the window closes the editor first
        if (!FDLLFileName.empty() || FDLLHandle) {
            if (FEditOpen) CloseEdit();
            UnLoad();
        }
    } catch (...) {
    }
}

// ---- Loading -----------------------------------------------------------------------------------

int TVstPlugIn::LoadEntryPoint(const std::string& dll)
{
    {
        FpuCallScope fpu; // library constructors run here
        // A plug-in's library stays loaded once loaded: one that draws its editor with GTK leaves
        // sources in the GLib main loop the GUI thread shares, which would call into unloaded code.
        FDLLHandle = dlopen(dll.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    // RTLD_NOW makes an unresolved function fail the dlopen itself, not a later call in the middle
    // of a block. Reading dlerror clears it, so the text is fetched once, and it can be null.
    if (!FDLLHandle) {
        const char* error = dlerror();
        throw std::runtime_error(error ? error : "dlopen failed");
    }
    // dlsym also searches the libraries the plug-in depends on. A name found only there is passed
    // over and the next one is tried.
    for (const char* name : {"main", "VSTPluginMain"}) {
        void* symbol = dlsym(FDLLHandle, name);
        if (symbol && SymbolInLibrary(FDLLHandle, symbol)) {
            FMainFunction = reinterpret_cast<TMainProc>(symbol);
            return 0;
        }
    }
    FMainFunction = nullptr; // calling it would be "This is not a valid Vst Plugin!"
    return 1;
}

// Failures arrive in two ways, as an exception from LoadEntryPoint or as its result 1 when no
// entry point exists. Both are logged, leave the object unloaded and return false, so callers must
// check the result.
bool TVstPlugIn::Load(const std::string& dll)
{
    UnLoad();
    FMainFunction = nullptr;
    try {
        if (!platform::FileExists(dll)) throw std::runtime_error("File " + dll + " does not exists");
        if (LoadEntryPoint(dll) != 0) {
            Log("This is not a valid Vst Plugin!");
            UnLoad();
            return false;
        }
        TVSTEffect* effect = nullptr;
        {
            FpuCallScope fpu;
            // The plug-in may already call AudioMasterCallback from inside this call. Its record
            // does not yet carry the pointer back to this object, so the callback cannot identify
            // the caller at that time.
            effect = FMainFunction(AudioMasterCallback);
        }
        if (!effect) throw std::runtime_error("PlugIn " + dll + " could not be loaded");
        // From here on the host callback knows its caller in O(1).
        effect->resvd1 = reinterpret_cast<intptr_t>(this);
        // Published after resvd1 is written: with release order, a thread that acquires the
        // pointer also sees the link back to this object.
        vstEffect_.store(effect, std::memory_order_release);
    } catch (const std::exception& e) {
        Log(e.what());
        UnLoad();
        return false;
    } catch (...) {
        Log("PlugIn " + dll + " could not be loaded");
        UnLoad();
        return false;
    }
    TVSTEffect* effect = VstEffect();
    // Needed before any text or program request, since those return early while FActive is false.
    FActive = true;
    FDLLFileName = dll;
    FuID = LongToRawChars(effect->UniqueID);
    isSynth = (effect->EffectFlags & effFlagsIsSynth) != 0;
    inUse = false;
    hasProgChunks = (effect->EffectFlags & effFlagsProgramChunks) != 0;
    return true;
}

bool TVstPlugIn::Open()
{
    // Load receives a reference to FDLLFileName itself. This works because UnLoad, which Load runs
    // first, keeps the name; clearing it there would empty the path before it is used.
    if (!VstEffect()) Load(FDLLFileName);
    FEditOpen = false;
    FNeedIdle = false;
    FWantMidi = false;
    TVSTEffect* effect = VstEffect();
    if (!effect) return false;
    if (effect->Magic != kEffectMagic) return false;
    // Comes before every other request, because the plug-in sets itself up in this call.
    CallDispatcher(effOpen, 0, 0, nullptr, 0);
    // The plug-in answers 1 for yes, 0 for not known and -1 for no. Only a clear yes counts.
    const bool canBypass = CanDo("bypass") == 1;
    SetSampleRate(HostSampleRate.load(std::memory_order_relaxed));
    SetBlockSize(HostBlockSize.load(std::memory_order_relaxed));
    // Only to plug-ins that can bypass: some that cannot crash on the call.
    if (canBypass) SetBypass(false);
    // Set before the next questions: GetVstVersion answers -1 and GetPlugCategory 0 while
    // inactive.
    FActive = true;
    Fversion = effect->Version;
    FVstVersion = GetVstVersion();
    FPlugCategory = TVstPluginCategory(GetPlugCategory());
    CopyCountsFromRecord();
    // Switched on last, when rate and block size are known, since plug-ins commonly prepare their
    // buffers on this call.
    MainsChanged(true);
    return true;
}

void TVstPlugIn::Close()
{
    if (FEditOpen) CloseEdit();
    // effClose makes the plug-in free its record, so the pointer is cleared right after it and
    // nothing may read the record again. CallDispatcher sends this opcode under stateLock_, so a
    // block in progress ends first.
    if (FActive && VstEffect()) {
        try {
            CallDispatcher(effClose, 0, 0, nullptr, 0);
        } catch (...) {
        }
        vstEffect_.store(nullptr, std::memory_order_release);
    }
    FActive = false;
    Fversion = 0;
    FPlugCategory = vpcUnknown;
    // After Close the stored counts are 0, while UnLoad sets the program count to -1. numPrograms
    // returns these values when there is no record.
    FnumInputs = FnumOutputs = FnumPrograms = FnumParams = 0;
}

void TVstPlugIn::CloseEdit()
{
    TVSTEffect* effect = VstEffect();
    if (effect && (effect->EffectFlags & effFlagsHasEditor)) EditClose();
    // Cleared even when the plug-in reports no editor or is already gone, so no later idle call is
    // sent.
    FEditOpen = false;
}

void TVstPlugIn::UnLoad()
{
    bool closeEditOk = true;
    try {
        CloseEdit();
    } catch (...) {
        closeEditOk = false;
    }
    // A plug-in whose editor failed to close is not sent effClose, but its handle and pointer are
    // still given up below.
    if (closeEditOk) {
        try {
            Close();
        } catch (...) {
        }
    }
    FnumInputs = FnumOutputs = FnumPrograms = -1;
    Fversion = -1;
    FuID.clear();
    // This gives back the handle only. The library was opened with RTLD_NODELETE, so its code
    // stays mapped and pointers into it remain valid.
    if (FDLLHandle) {
        FpuCallScope fpu;
        dlclose(FDLLHandle);
    }
    FDLLHandle = nullptr;
    // Close clears the pointer only when it has sent effClose; this covers the other ways through.
    vstEffect_.store(nullptr, std::memory_order_release);
    FActive = false;
}

void TVstPlugIn::SetActive(bool on)
{
    // Being active without a record does not count as done: SetActive(true) then goes on to Open,
    // which loads the file again. After Close it does the same, since the record is gone.
    if (on == FActive && (!on || VstEffect())) return;
    if (on)
        Open();
    else
        Close();
}

// The order matters. Activation loads the library from the name just copied, and SetProgram does
// nothing on an inactive plug-in. The bank chunk goes last, on top of the chosen program. Its
// memory belongs to the source plug-in, so it is passed on at once and SetChunk makes its own
// copy.
void TVstPlugIn::AssignTo(TVstPlugIn& target)
{
    target.FDisplayName = FDisplayName;
    target.FDLLFileName = FDLLFileName;
    target.SetActive(FActive);
    target.SetProgram(FProgramNr);
    void* chunk = nullptr;
    const intptr_t size = GetChunk(&chunk, false);
    if (chunk && size > 0) target.SetChunk(chunk, int32_t(size), false);
}

// ---- Counts ------------------------------------------------------------------------------------

int32_t TVstPlugIn::numPrograms() const
{
    const TVSTEffect* e = VstEffect();
    // The live record comes first, so a count the plug-in changes while running is seen without
    // another copy. The stored value serves only when nothing is loaded.
    return e ? e->numPrograms : FnumPrograms;
}

int32_t TVstPlugIn::numParams() const
{
    const TVSTEffect* e = VstEffect();
    return e ? e->numParams : FnumParams;
}

int32_t TVstPlugIn::EffectOptions() const
{
    const TVSTEffect* e = VstEffect();
    // Keeps the low 16 bits of the flags; the bits named in EffOptions2String, 0 to 11, lie within
    // them.
    return e ? (e->EffectFlags & 0xFFFF) : 0;
}

int32_t TVstPlugIn::UniqueID() const
{
    const TVSTEffect* e = VstEffect();
    return e ? e->UniqueID : 0;
}

void TVstPlugIn::CopyCountsFromRecord()
{
    const TVSTEffect* e = VstEffect();
    if (!e) return;
    FnumInputs = e->numInputs;
    FnumOutputs = e->numOutputs;
    FnumPrograms = e->numPrograms;
    FnumParams = e->numParams;
}

// ---- Processing --------------------------------------------------------------------------------

void TVstPlugIn::EnsureScratch(int32_t frames)
{
    // Builds the buffers Process needs for plug-ins that can only overwrite their outputs.
    // CallDispatcher calls this before it passes on a block size, so the audio path itself never
    // allocates.
    const TVSTEffect* e = VstEffect();
    if (!e || e->Process || frames <= 0) return; // only plug-ins without the accumulating call
    const int32_t outputs = std::clamp(e->numOutputs, 0, 1024);
    if (frames <= scratchFrames_ && int32_t(scratchPtrs_.size()) >= outputs) return;
    // The size only grows: after 1024 frames, a request for 256 keeps the larger buffers.
    scratchFrames_ = std::max(frames, scratchFrames_);
    scratch_.assign(size_t(scratchFrames_) * size_t(std::max(outputs, 1)), 0.0f);
    scratchPtrs_.resize(size_t(std::max(outputs, 1)));
    // The channels lie one after another in a single block. With 512 frames and 2 outputs there
    // are 1024 floats; channel 0 starts at 0 and channel 1 at 512.
    for (size_t c = 0; c < scratchPtrs_.size(); ++c)
        scratchPtrs_[c] = scratch_.data() + c * size_t(scratchFrames_);
}

// Adds the plug-in's sound to what outputs already holds. When the plug-in has no accumulating
// call, it renders into the scratch buffers and the result is added here.
void TVstPlugIn::Process(float** inputs, float** outputs, int32_t frames) noexcept
{
    TVSTEffect* e = VstEffect();
    if (!e || frames <= 0) return;
    FpuKeepScope fpu;
    // The function is noexcept, so an exception from the plug-in would end the program if it were
    // not caught here.
    try {
        if (e->Process) {
            e->Process(e, inputs, outputs, frames);
            return;
        }
        // Without scratch buffers, which come with the first block size, outputs stay as they
        // were.
        if (!e->ProcessReplacing || scratchFrames_ == 0) return;
        // Only channels that have a scratch buffer are added, even if the plug-in has raised its
        // output count since.
        const int32_t channels = std::min<int32_t>(e->numOutputs, int32_t(scratchPtrs_.size()));
        // In pieces of the scratch size; the inputs move on with each piece.
        std::array<float*, 64> in{};
        const int32_t numIn = std::clamp(e->numInputs, 0, int32_t(in.size()));
        // With scratch buffers of 512 frames, a block of 1200 runs as 512, 512 and 176. This keeps
        // the plug-in within the buffer size however long the block is.
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(frames - done, scratchFrames_);
            for (int32_t c = 0; c < numIn; ++c)
                in[size_t(c)] = inputs[c] + done;
            e->ProcessReplacing(e, in.data(), scratchPtrs_.data(), n);
            for (int32_t c = 0; c < channels; ++c) {
                float* out = outputs[c] + done;
                const float* add = scratchPtrs_[size_t(c)];
                for (int32_t i = 0; i < n; ++i)
                    out[i] += add[i];
            }
            done += n;
        }
    } catch (...) {
    }
}

void TVstPlugIn::ProcessReplacing(float** inputs, float** outputs, int32_t frames) noexcept
{
    TVSTEffect* e = VstEffect();
    if (!e || frames <= 0) return;
    FpuKeepScope fpu;
    try {
        if (e->ProcessReplacing) {
            e->ProcessReplacing(e, inputs, outputs, frames);
        } else if (e->Process) {
            // The fallback call adds to its outputs, so they are cleared first to give the same
            // result as replacing.
            for (int32_t c = 0; c < e->numOutputs; ++c)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
            e->Process(e, inputs, outputs, frames);
        }
    } catch (...) {
    }
}

void TVstPlugIn::ProcessDoubleReplacing(double** inputs, double** outputs, int32_t frames) noexcept
{
    TVSTEffect* e = VstEffect();
    // There is no fallback to the single precision calls: without a double precision entry the
    // outputs stay untouched.
    if (!e || !e->ProcessDoubleReplacing || frames <= 0) return;
    FpuKeepScope fpu;
    try {
        e->ProcessDoubleReplacing(e, inputs, outputs, frames);
    } catch (...) {
    }
}

void TVstPlugIn::SetParameter(int32_t index, float value) noexcept
{
    TVSTEffect* e = VstEffect();
    // Parameters go straight to the record's function and do not take stateLock_, so a change need
    // not wait for a block to end. The index is passed on unchecked.
    if (!e || !e->SetParameter) return;
    try {
        e->SetParameter(e, index, value);
    } catch (...) {
    }
}

float TVstPlugIn::GetParameter(int32_t index) noexcept
{
    TVSTEffect* e = VstEffect();
    // The answer 0 can also mean no record, no such function or an exception, so it does not prove
    // that the parameter stands at 0.
    if (!e || !e->GetParameter) return 0;
    try {
        return e->GetParameter(e, index);
    } catch (...) {
        return 0;
    }
}

// ---- Dispatcher ----------------------------------------------------------------------------------

bool TVstPlugIn::IsStateOpcode(int32_t opcode) const
{
    // These opcodes replace or reconfigure what a block works with, so CallDispatcher sends them
    // under stateLock_. Adding one here makes its caller wait for the audio thread. Others, such
    // as effGetChunk or effProcessEvents, go without the lock.
    switch (opcode) {
    case effClose:
    case effSetProgram:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effSetChunk:
    case effBeginLoadProgram:
    case effBeginLoadBank:
        return true;
    default:
        return false;
    }
}

// Answers -1 without a record and 0 when the plug-in has no dispatcher or throws; otherwise the
// answer is the plug-in's own. Callers that expect a size must therefore test for more than 0, not
// just for a value other than 0.
intptr_t TVstPlugIn::CallDispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    TVSTEffect* e = VstEffect();
    if (!e) return -1;
    if (!e->Dispatcher) return 0;
    FpuCallScope fpu;
    try {
        if (IsStateOpcode(opcode)) {
            std::lock_guard lock(stateLock_); // waits for a running block to end
            // Done inside the lock and before the plug-in learns the size, so no block meets
            // buffers that are being moved or are still too small.
            if (opcode == effSetBlockSize) EnsureScratch(int32_t(value));
            return e->Dispatcher(e, opcode, index, value, ptr, opt);
        }
        return e->Dispatcher(e, opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

std::string TVstPlugIn::TextCall(int32_t opcode, int32_t index, bool nameOpcode)
{
    if (!FActive) return {};
    std::array<char, kTextBuffer> buffer{};
    const intptr_t answer = CallDispatcher(opcode, index, 0, buffer.data(), 0);
    buffer.back() = 0;
    // Name opcodes (effect, vendor, product) say whether they wrote a text. What program and parameter
    // opcodes answer is not defined: many plug-ins answer 1 after writing, so their zeroed buffer
    // decides.
    if (nameOpcode && answer == 0) return {};
    return std::string(buffer.data());
}

void TVstPlugIn::SetProgram(int32_t n)
{
    // While inactive the number is not even stored, so the plug-in must be open before a program
    // is chosen.
    if (!FActive) return;
    FProgramNr = n;
    CallDispatcher(effSetProgram, 0, n, nullptr, 0);
}

int32_t TVstPlugIn::GetProgram()
{
    // Asking also refreshes FProgramNr, which AssignTo hands to a copy; an inactive plug-in sets
    // it to -1.
    FProgramNr = FActive ? int32_t(CallDispatcher(effGetProgram, 0, 0, nullptr, 0)) : -1;
    return FProgramNr;
}

void TVstPlugIn::SetProgramName(const std::string& name)
{
    if (!FActive) return;
    std::array<char, kTextBuffer> buffer{};
    // At most 1023 bytes are copied, so the last zero of the buffer always ends the name.
    std::memcpy(buffer.data(), name.data(), std::min(name.size(), buffer.size() - 1));
    CallDispatcher(effSetProgramName, 0, 0, buffer.data(), 0);
}

std::string TVstPlugIn::GetProgramName() { return TextCall(effGetProgramName, 0, false); }
std::string TVstPlugIn::GetParamLabel(int32_t i) { return TextCall(effGetParamLabel, i, false); }
std::string TVstPlugIn::GetParamDisplay(int32_t i) { return TextCall(effGetParamDisplay, i, false); }
std::string TVstPlugIn::GetParamName(int32_t i) { return TextCall(effGetParamName, i, false); }
std::string TVstPlugIn::GetEffectName() { return TextCall(effGetEffectName, 0, true); }
std::string TVstPlugIn::GetVendorString() { return TextCall(effGetVendorString, 0, true); }
std::string TVstPlugIn::GetProductString() { return TextCall(effGetProductString, 0, true); }

// The rate travels in the float argument; the block size and the on/off switch below use value.
intptr_t TVstPlugIn::SetSampleRate(float rate) { return CallDispatcher(effSetSampleRate, 0, 0, nullptr, rate); }
intptr_t TVstPlugIn::SetBlockSize(int32_t frames) { return CallDispatcher(effSetBlockSize, 0, frames, nullptr, 0); }
intptr_t TVstPlugIn::MainsChanged(bool on) { return CallDispatcher(effMainsChanged, 0, on ? 1 : 0, nullptr, 0); }

std::optional<ERect> TVstPlugIn::EditGetRect()
{
    if (!FActive) return std::nullopt;
    // The plug-in is given the address of this pointer and sets it to a rectangle of its own. Null
    // afterwards means it gave none; otherwise the rectangle is copied, since its memory is not
    // ours.
    ERect* rect = nullptr;
    CallDispatcher(effEditGetRect, 0, 0, &rect, 0);
    if (!rect) return std::nullopt;
    return *rect;
}

intptr_t TVstPlugIn::EditOpen(void* windowHandle)
{
    const intptr_t answer = CallDispatcher(effEditOpen, 0, 0, windowHandle, 0);
    // Only an answer above 0 counts as open. After any other answer EditIdle and EditClose send
    // nothing.
    FEditOpen = answer > 0;
    return answer;
}

void TVstPlugIn::EditClose()
{
    if (!FEditOpen) return;
    CallDispatcher(effEditClose, 0, 0, nullptr, 0);
    FEditOpen = false;
}

intptr_t TVstPlugIn::EditIdle()
{
    return FEditOpen ? CallDispatcher(effEditIdle, 0, 0, nullptr, 0) : 0;
}

intptr_t TVstPlugIn::Identify() { return CallDispatcher(effIdentify, 0, 0, nullptr, 0); }

// The pointer is cleared first, so a plug-in that writes nothing leaves null behind. The memory
// stays the plug-in's: callers use it soon and do not free it.
intptr_t TVstPlugIn::GetChunk(void** data, bool isPreset)
{
    *data = nullptr;
    return CallDispatcher(effGetChunk, isPreset ? 1 : 0, 0, data, 0);
}

intptr_t TVstPlugIn::SetChunk(const void* data, int32_t size, bool isPreset)
{
    // Some plug-ins keep their state as text and read it up to a zero byte, past the size given:
    // the chunk goes over with a zero after its last byte.
    std::vector<char> chunk(std::size_t(std::max(size, 0)) + 1, '\0');
    if (data && size > 0) std::memcpy(chunk.data(), data, std::size_t(size));
    // The size passed leaves out the added zero: for 3 bytes the buffer has 4 and the plug-in is
    // told 3. The copy lives only until this call returns.
    return CallDispatcher(effSetChunk, isPreset ? 1 : 0, size, chunk.data(), 0);
}

intptr_t TVstPlugIn::ProcessEvents(TVstEvents* events) noexcept
{
    return CallDispatcher(effProcessEvents, 0, 0, events, 0);
}

intptr_t TVstPlugIn::GetProgramNameIndexed(int32_t category, int32_t index, std::string& name)
{
    name.clear();
    if (!FActive) return -1;
    std::array<char, kTextBuffer> buffer{};
    // The category goes in value and the program number in index, the reverse of the order in this
    // method's parameters.
    const intptr_t answer = CallDispatcher(effGetProgramNameIndexed, index, category, buffer.data(), 0);
    buffer.back() = 0;
    name = buffer.data();
    return answer;
}

int32_t TVstPlugIn::GetPlugCategory()
{
    return FActive ? int32_t(CallDispatcher(effGetPlugCategory, 0, 0, nullptr, 0)) : 0;
}

intptr_t TVstPlugIn::SetBypass(bool on) { return CallDispatcher(effSetBypass, 0, on ? 1 : 0, nullptr, 0); }

intptr_t TVstPlugIn::CanDo(const std::string& text)
{
    std::array<char, kTextBuffer> buffer{};
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
    return CallDispatcher(effCanDo, 0, 0, buffer.data(), 0);
}

intptr_t TVstPlugIn::Idle()
{
    // Only a plug-in that has asked for idle time gets the call; for others the answer is 0.
    return NeedIdle() ? CallDispatcher(effIdle, 0, 0, nullptr, 0) : 0;
}

int32_t TVstPlugIn::GetVstVersion()
{
    return FActive ? int32_t(CallDispatcher(effGetVstVersion, 0, 0, nullptr, 0)) : -1;
}

intptr_t TVstPlugIn::GetMidiProgramName(TMidiProgramName& record)
{
    if (!FActive) return 0;
    const intptr_t answer = CallDispatcher(effGetMidiProgramName, 0, 0, &record, 0);
    // Ends the name whatever the plug-in wrote, so HasMidiPrograms and others can read it as text.
    record.name[sizeof record.name - 1] = 0;
    return answer;
}

intptr_t TVstPlugIn::BeginLoadBank(TVstPatchChunkInfo& info)
{
    if (FActive) CallDispatcher(effBeginLoadBank, 0, 0, &info, 0);
    return 0;
}

intptr_t TVstPlugIn::BeginLoadProgram(TVstPatchChunkInfo& info)
{
    return FActive ? CallDispatcher(effBeginLoadProgram, 0, 0, &info, 0) : 0;
}

// ---- Texts -------------------------------------------------------------------------------------

std::string EffOptions2String(int32_t flags)
{
    // Pairs a bit number with its text. Bits 6 and 7 have no entry and are left out: flags 0x101
    // have bits 0 and 8 set and give "HasEditor, IsSynth".
    static constexpr std::array<std::pair<int, const char*>, 10> pieces = {{{0, "HasEditor, "},
                                                                           {1, "HasClip, "},
                                                                           {2, "HasVU, "},
                                                                           {3, "CanMono, "},
                                                                           {4, "CanReplacing, "},
                                                                           {5, "ProgramChunks, "},
                                                                           {8, "IsSynth, "},
                                                                           {9, "NoSoundInStop, "},
                                                                           {10, "ExtIsAsync, "},
                                                                           {11, "ExtHasBuffer, "}}};
    std::string text;
    for (const auto& [bit, piece] : pieces)
        if (flags & (1 << bit)) text += piece;
    // Every piece ends in a comma and a space, so the last two characters go; with no known bit
    // set the text stays empty.
    if (text.size() > 2) text.resize(text.size() - 2);
    return text;
}

} // namespace playback::vst
