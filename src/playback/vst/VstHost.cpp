/*
 * Answers the calls that plug-ins make back into the host, and keeps the state those answers come
 * from. AudioMasterCallback finds the host through ActiveVstHost and the calling plug-in through
 * its effect record, then Answer picks the reply by opcode. Tempo, sample rate, block size and the
 * can-do set are atomics shared by the process, while the time record and the plug-in list belong
 * to the TVstHost. A tempo set while the transport runs is parked and reaches the time record at
 * the next block, reset or stop.
 */
#include "playback/vst/VstHost.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "playback/vst/VstFpu.h"
#include "playback/vst/VstPlugIn.h"
#include "song/Common.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace playback::vst {

// The position of a name is its bit number in CanDos: "sendVstTimeInfo" stands at 2 and is
// answered from bit 2. Moving or inserting a name shifts the meaning of the bits after it.
const std::array<const char*, 18> HostCanDoNames = {
    "sendVstEvents",     "sendVstMidiEvent",  "sendVstTimeInfo",         "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges",
    "sizeWindow",        "asyncProcessing",   "offline",                 "supplyIdle",
    "supportShell",      "openFileSelector",  "closeFileSelector",       "editFile",
    "shellCategory",     "startStopProcess"};

// The highest byte comes first, so 0x41424344 gives "ABCD". The result has four characters even
// when some are zero or unprintable.
std::string LongToRawChars(int32_t id)
{
    const auto u = uint32_t(id);
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

// ---- Time information --------------------------------------------------------------------------

void TVstTimeInformation::SetSampleRate(double v)
{
    // audioMasterGetSampleRate answers from this atomic while Advance calculates with the record,
    // so both are set together.
    HostSampleRate.store(float(v), std::memory_order_relaxed);
    Set(fVstTimeInfo.SampleRate, v);
}

void TVstTimeInformation::Assign(const TVstTimeInformation& source)
{
    fVstTimeInfo = source.fVstTimeInfo;
    if (OnChange) OnChange();
}

// The position runs in a loop of four beats. At 44100 Hz and tempo 120 the loop is 44100 * 240 /
// 120 = 88200 samples, so position 88000 plus a block of 512 becomes 312. One subtraction is
// enough as long as a block is no longer than the loop. With tempo 0 the position grows without
// wrapping and ppqPos stays 0.
void TVstTimeInformation::Advance(uint16_t samples)
{
    TVstTimeInfo& t = fVstTimeInfo;
    t.SamplePos += samples;
    if (t.Tempo > 0) {
        const double wrap = t.SampleRate * 240 / t.Tempo; // samples in four beats
        if (t.SamplePos >= wrap) t.SamplePos -= wrap;
    }
    t.ppqPos = t.SampleRate > 0 ? t.SamplePos / t.SampleRate * (t.Tempo / 60) : 0;
}

// ---- Plug-in list ------------------------------------------------------------------------------

TVstPlugIns::~TVstPlugIns()
{
    // Freed one at a time from the front, as each unloads its library.
    while (!items_.empty())
        items_.erase(items_.begin());
}

// The list holds pointers, so the returned reference stays valid when later additions move the
// list's storage.
TVstPlugIn& TVstPlugIns::Add()
{
    items_.push_back(std::make_unique<TVstPlugIn>(this));
    return *items_.back();
}

TVstPlugIn& TVstPlugIns::CloneAdd(TVstPlugIn& source)
{
    TVstPlugIn& item = Add();
    source.AssignTo(item);
    return item;
}

// The index is clamped: a negative one inserts at the front, one past the end appends.
TVstPlugIn& TVstPlugIns::Insert(int index)
{
    if (index < 0) index = 0;
    if (index > Count()) index = Count();
    auto it = items_.insert(items_.begin() + index, std::make_unique<TVstPlugIn>(this));
    return **it;
}

// An index out of range is ignored. The item leaves the list and loses its link to it before
// RetirePlugIn takes ownership; without that hook it is destroyed on return.
void TVstPlugIns::Delete(int index)
{
    if (index < 0 || index >= Count()) return;
    std::unique_ptr<TVstPlugIn> item = std::move(items_[size_t(index)]);
    items_.erase(items_.begin() + index);
    item->collection_ = nullptr;
    if (owner_.RetirePlugIn) owner_.RetirePlugIn(std::move(item));
}

bool TVstPlugIns::Remove(const TVstPlugIn* plugIn)
{
    const int index = IndexOf(plugIn);
    if (index < 0) return false;
    Delete(index);
    return true;
}

int TVstPlugIns::IndexOf(const TVstPlugIn* plugIn) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == plugIn) return int(i);
    return -1;
}

// ---- Folders -----------------------------------------------------------------------------------

namespace {

// Splits at colons and drops empty parts, so "/a::/b" adds /a and /b. An unset variable adds
// nothing.
void AddPathList(std::vector<std::string>& out, const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value) return;
    std::string list = value;
    size_t start = 0;
    while (start <= list.size()) {
        // At the last part find returns npos, which min turns into the list's length; start then
        // passes the end and the loop stops.
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

// The order is the order of preference, as DefaultVstFolder takes the first folder that exists:
// environment, then home, then system. Nothing is checked for existence here, and each entry ends
// in a slash.
std::vector<std::string> DefaultVstFolders()
{
    std::vector<std::string> folders;
    AddPathList(folders, "LXVST_PATH");
    AddPathList(folders, "VST_PATH");
    const std::string home = platform::HomePath();
    if (!home.empty()) {
        folders.push_back(WithSlash(home) + ".lxvst");
        folders.push_back(WithSlash(home) + ".vst");
    }
    for (const char* f : {"/usr/local/lib/lxvst", "/usr/local/lib/vst", "/usr/lib/lxvst", "/usr/lib/vst"})
        folders.emplace_back(f);
    for (std::string& f : folders)
        f = WithSlash(std::move(f));
    return folders;
}

std::string DefaultVstFolder()
{
    for (const std::string& folder : DefaultVstFolders())
        if (platform::DirectoryExists(folder)) return folder;
    return platform::ExePath();
}

// Empty when the value is not set, which makes the constructor fall back to DefaultVstFolder.
std::string RegistryVstFolder()
{
    const platform::Registry registry;
    if (std::optional<std::string> value = registry.ReadString("HKLM\\Software\\VST", "VSTPluginsPath"))
        return *value;
    return {};
}

// ---- Host --------------------------------------------------------------------------------------

TVstHost::TVstHost() : creationThread_(std::this_thread::get_id())
{
    ActiveVstHost.store(this);
    HostSampleRate.store(44100.0f);
    HostBlockSize.store(2048);
    FLanguage = kVstLangEnglish;
    CanDos.store(kDefaultCanDos);
    const std::string configured = RegistryVstFolder();
    SetPlugInDir(!configured.empty() ? configured : DefaultVstFolder());
    FVstPlugIns = std::make_unique<TVstPlugIns>(*this);
    FVTI = std::make_unique<TVstTimeInformation>();
    FVTI->OnChange = [] {};
    if (FOnCreate) FOnCreate();
}

// The plug-ins are freed while this host is still registered, so calls they make during unloading
// can find it. The time record goes after them because audioMasterGetTime hands out a pointer to
// it.
TVstHost::~TVstHost()
{
    if (FOnDestroy) FOnDestroy();
    FVstPlugIns.reset();
    FVTI.reset();
    TVstHost* self = this;
    // Clears the registration only if it still names this host, so a host created later stays
    // active. The exchange overwrites its first argument on failure, hence the local copy of this.
    ActiveVstHost.compare_exchange_strong(self, nullptr);
}

void TVstHost::SetBlockSize(int32_t frames)
{
    HostBlockSize.store(frames, std::memory_order_relaxed);
    for (int i = 0; i < FVstPlugIns->Count(); ++i) {
        TVstPlugIn& p = (*FVstPlugIns)[i];
        // An entry whose effect is not loaded has no record to call, so it is passed over.
        if (p.VstEffect()) p.SetBlockSize(frames);
    }
}

// While the transport runs, the time record is left to the code that advances it, and only the
// flag is raised. The tempo is stored before the flag, so whoever sees the flag also sees the
// tempo. Several changes within one block collapse into the last.
void TVstHost::SetTempo(float bpm)
{
    Tempo.store(bpm, std::memory_order_relaxed);
    if (transportRunning_.load(std::memory_order_acquire))
        tempoPending_.store(true, std::memory_order_release);
    else
        FVTI->SetTempo(bpm);
}

void TVstHost::ApplyPendingTempo()
{
    // The flag is cleared before the tempo is read. A change arriving in between raises it again
    // and is applied on the next call, so it is not lost.
    if (tempoPending_.exchange(false, std::memory_order_acq_rel))
        FVTI->SetTempo(Tempo.load(std::memory_order_relaxed));
}

void TVstHost::SetPlugInDir(std::string dir)
{
    FPlugInDir = std::move(dir);
    plugInDirText_ = FPlugInDir;
}

// The parked tempo goes in first, so that the loop length and ppqPos for this block are calculated
// with it.
void TVstHost::UpdateVstTimeInfo(uint16_t samples)
{
    ApplyPendingTempo();
    FVTI->Advance(samples);
}

// Only the position returns to zero; tempo, sample rate and flags are kept.
void TVstHost::ResetVstTimeInformation()
{
    ApplyPendingTempo();
    TVstTimeInfo& t = *FVTI->Record();
    t.SamplePos = 0;
    t.ppqPos = 0;
}

// The record is completed before transportRunning_ is set, because from then on SetTempo no longer
// writes to it directly.
void TVstHost::StartTransport()
{
    FVTI->SetTempo(Tempo.load(std::memory_order_relaxed));
    FVTI->SetFlags(uint16_t(FVTI->Flags() | vtiTransportPlaying));
    ResetVstTimeInformation();
    transportRunning_.store(true, std::memory_order_release);
}

// The running flag falls first, so that new tempo changes go straight to the record. The last step
// picks up one that was parked before that.
void TVstHost::StopTransport()
{
    transportRunning_.store(false, std::memory_order_release);
    FVTI->SetFlags(uint16_t(FVTI->Flags() & ~vtiTransportPlaying));
    ApplyPendingTempo();
}

void TVstHost::AddPlugInWindow(TPlugInWindow window)
{
    windows_.push_back(std::move(window));
}

// ---- Host callback -----------------------------------------------------------------------------

namespace {

// The plug-in object behind an effect record: the host stores it in resvd1 right after the entry
// point returns, so a call from inside the entry point finds none.
TVstPlugIn* FindCaller(TVSTEffect* effect)
{
    if (!effect) return nullptr;
    auto* plugIn = reinterpret_cast<TVstPlugIn*>(effect->resvd1);
    // The plug-in has to point back to the same record; otherwise the call is treated as having no
    // known caller.
    return plugIn && plugIn->VstEffect() == effect ? plugIn : nullptr;
}

// The result is 0 even when text was copied. Longer text is cut: 70 characters become 63 and a
// closing zero.
intptr_t CopyText(void* ptr, const std::string& text)
{
    if (!ptr) return 0;
    // Vendor and product buffers are 64 bytes by convention.
    const size_t n = std::min<size_t>(text.size(), 63);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = 0;
    return 0;
}

// The match is exact and case-sensitive. With the set at binary 101, "sendVstTimeInfo" at index 2
// gives 1 and "sendVstMidiEvent" at index 1 gives 0. Unknown names also give 0.
intptr_t AnswerCanDo(const void* ptr)
{
    if (!ptr) return 0;
    const auto* text = static_cast<const char*>(ptr);
    // The text comes from plug-in code, so the search for its end stops after 256 characters.
    const size_t length = strnlen(text, 256);
    const std::string_view asked(text, length);
    const uint32_t set = CanDos.load(std::memory_order_relaxed);
    for (size_t n = 0; n < HostCanDoNames.size(); ++n)
        if (asked == HostCanDoNames[n]) return (set >> n) & 1u;
    return 0;
}

void IdleAll(TVstHost* host, TVstPlugIn* caller)
{
    if (caller && caller->EditOpen()) caller->EditIdle();
    if (!host) return;
    TVstPlugIns& list = host->VstPlugIns();
    // Count is read again on each round, since EditIdle runs between the checks.
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].EditOpen()) list[i].EditIdle();
}

// Only the description of the window is stored, and the 0 returned tells the plug-in that it got
// no handle. Calls from other threads are turned down before the host's window list is touched.
intptr_t OpenWindow(TVstHost* host, void* ptr)
{
    if (!ptr || !host || !host->OnCreationThread()) return 0;
    const auto* record = static_cast<const TVstWindow*>(ptr);
    TPlugInWindow window;
    // The title may fill its field without a closing zero, so its length is limited to the field.
    window.Caption.assign(record->title, strnlen(record->title, sizeof record->title));
    window.Left = record->xPos;
    window.Top = record->yPos;
    window.Width = record->width;
    window.Height = record->height;
    window.Style = record->style;
    window.Parent = record->parent;
    host->AddPlugInWindow(std::move(window));
    return 0;
}

// Host and caller may each be null, so the cases that use them test first and fall back to a fixed
// answer or 0.
intptr_t Answer(TVstHost* host, TVstPlugIn* caller, int32_t opcode, int32_t index, intptr_t value, void* ptr,
               float opt)
{
    switch (opcode) {
    case audioMasterVersion:
        return VstVersion.load(std::memory_order_relaxed);
    case audioMasterCurrentId:
        if (!caller) return 0;
        caller->Identify();
        return caller->UniqueID();
    case audioMasterIdle:
        // The request is noted even when FAutoIdle is off; the setting only decides whether idling
        // also happens at once, inside this call.
        if (caller) caller->SetNeedIdle(true);
        if (host && host->FAutoIdle) IdleAll(host, caller);
        return 0;
    case audioMasterGetTime:
        // This is the host's own record, not a copy, so a plug-in that keeps the pointer sees
        // later positions through it.
        return host ? reinterpret_cast<intptr_t>(host->VstTimeInfo().Record()) : 0;
    case audioMasterTempoAt:
        // The tempo is rounded to whole beats and then scaled by 10000, so 119.6 is answered as
        // 1200000.
        return intptr_t(std::nearbyint(Tempo.load(std::memory_order_relaxed))) * 10000;
    case audioMasterGetNumAutomatableParameters:
        return host ? host->FnumAutomatable : 0;
    case audioMasterGetParameterQuantization:
        return value == -1 && host ? host->FParamQuan : 0;
    case audioMasterIOChanged:
        // The plug-in has changed its own record, so the counts held in the plug-in object are
        // refreshed from it.
        if (caller) caller->CopyCountsFromRecord();
        return 0;
    case audioMasterNeedIdle:
        if (!caller) return 0;
        caller->SetNeedIdle(true);
        if (host && host->FAutoIdle) caller->Idle();
        return 0;
    case audioMasterGetSampleRate:
        return intptr_t(std::nearbyint(HostSampleRate.load(std::memory_order_relaxed)));
    case audioMasterGetBlockSize:
        return HostBlockSize.load(std::memory_order_relaxed);
    case audioMasterGetInputLatency:
        return host ? host->FInputLatency : 0;
    case audioMasterGetOutputLatency:
        return host ? host->FOutputLatency : 0;
    case audioMasterSetOutputSampleRate:
        HostSampleRate.store(opt, std::memory_order_relaxed);
        return 0;
    case audioMasterGetVendorString:
        return CopyText(ptr, host ? host->FVendorString : std::string("Corvalune"));
    case audioMasterGetProductString:
        return CopyText(ptr, host ? host->FProductString : std::string());
    case audioMasterGetVendorVersion:
        return host ? host->FVendorVersion : 1300;
    case audioMasterSetIcon:
        // Plug-ins call this from audio threads too: logged, never shown.
        platform::DebugLine(song::Fmt("TODO: audioMasterSetIcon, void* in %p, format not defined yet, Could be "
                                      "a CBitmap .",
                                      ptr));
        return 0;
    case audioMasterCanDo:
        return AnswerCanDo(ptr);
    case audioMasterGetLanguage:
        return host ? host->FLanguage : kVstLangEnglish;
    case audioMasterSizeWindow:
        // index is the width, value the height.
        return caller && host && host->OnSizeWindow && host->OnSizeWindow(*caller, index, int(value)) ? 1 : 0;
    case audioMasterOpenWindow:
        return OpenWindow(host, ptr);
    case audioMasterCloseWindow:
        platform::DebugLine(
            song::Fmt("TODO: audioMasterCloseWindow, close window, platform specific handle in %p", ptr));
        return 0;
    case audioMasterGetDirectory:
        return host ? reinterpret_cast<intptr_t>(host->PlugInDirText()) : 0;
    default:
        return 0; // everything else, and every opcode above audioMasterEndEdit
    }
}

} // namespace

intptr_t AudioMasterCallback(TVSTEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt)
{
    // Stands outside the try block, so the plug-in's floating-point state is put back after a
    // normal answer and after an exception alike.
    FpuCallScope fpu;
    try {
        return Answer(ActiveVstHost.load(std::memory_order_acquire), FindCaller(effect), opcode, index, value, ptr, opt);
    } catch (...) {
        // An exception must not pass into plug-in code, which may not be able to unwind it, so it
        // becomes the answer 0.
        return 0;
    }
}

} // namespace playback::vst
