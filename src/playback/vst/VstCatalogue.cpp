/*
 * Keeps two caption-sorted lists of plug-ins, effects and instruments, in step with sections of a
 * settings file, and answers lookups by file path or row index. Loading replaces the lists from
 * the file. A scan collects candidate paths, has each one probed, then applies the results one by
 * one as a new row, a bad-file entry or a message, and reports once at the end. Removal deletes
 * the settings key as well as the row, and for effects also the running instances. Row indexes
 * shift with every insertion or removal, so an index kept across such a call may point at another
 * plug-in.
 */
#include "playback/vst/VstCatalogue.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstUi.h"
#include "song/Common.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace playback::vst {

namespace {

// These section and key names are the stored format: changing one makes existing entries under the
// old name invisible to loading and scanning.
constexpr const char* kEffectsSection = "VST Effects";
constexpr const char* kInstrumentsSection = "VST Instruments";
constexpr const char* kBadEffectsSection = "Bad VST Effects";
constexpr const char* kBadInstrumentsSection = "Bad VST Instruments";
constexpr const char* kNewInstancesKey = "New instances";
// Longest field text kept in a row, applied both when a row is loaded and when it is built from a
// probe, so a row looks the same before and after a reload.
constexpr size_t kFieldLength = 99;
constexpr size_t kSixthFieldLength = 512;
// The scanned folder counts as depth 0. A folder at depth 64 still has its files listed, but its
// subfolders are not entered.
constexpr int kMaxFolderDepth = 64;

// Path() and UID() return references, so their fallback for short rows must outlive the call; a
// temporary would dangle.
const std::string kEmpty;

const char* ListSection(VstKind kind)
{
    return kind == VstKind::Effects ? kEffectsSection : kInstrumentsSection;
}

const char* FolderSection(VstKind kind)
{
    return kind == VstKind::Effects ? "VST Folders" : "VSTI Folders";
}

std::string FileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

// The file name without its extension, as the list shows it.
std::string Caption(const std::string& path)
{
    return fs::path(path).stem().string();
}

// The result ends in a slash unless it is empty, which happens for a bare file name. DropFolder
// relies on the slash for its prefix test: "/opt/vst/" is not a prefix of "/opt/vst2/a.so", while
// "/opt/vst" would be.
std::string FolderOf(const std::string& path)
{
    std::string folder = fs::path(path).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

using platform::SameText;

// Compares without regard to case, like FindRow with ignoreCase set.
bool InList(const std::vector<std::string>& list, const std::string& path)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameText(s, path); });
}

// Folding lets "Synth.SO" match the lower-case kPluginExtension. A file named just ".so" has no
// extension by the rules of std::filesystem and yields an empty string.
std::string LowerExtension(const std::string& name)
{
    return platform::FoldCase(fs::path(name).extension().string());
}

// A field of a catalogue value: the separator cannot appear inside one.
std::string Field(std::string text)
{
    std::replace(text.begin(), text.end(), ';', ',');
    return text;
}

// The pieces of a stored line: the key with its equals sign, then the value split at ";" with the
// leading spaces of each piece skipped and empty pieces dropped.
std::vector<std::string> SplitLine(const std::string& key, const std::string& value)
{
    // The key takes position 0, so the stored fields count from 1. For ";-ABCD;-1;-Echo;-;-" the
    // empty text before the first separator is dropped and the result has six pieces: the key,
    // "-ABCD", "-1", "-Echo", "-" and "-".
    std::vector<std::string> pieces{key + "="};
    size_t start = 0;
    while (start <= value.size()) {
        // Without a further separator the piece runs to the end of the value, and start then
        // becomes size + 1, which ends the loop. An empty value passes once and adds nothing.
        const size_t end = std::min(value.find(';', start), value.size());
        std::string piece = value.substr(start, end - start);
        piece.erase(0, piece.find_first_not_of(' ') == std::string::npos ? piece.size()
                                                                       : piece.find_first_not_of(' '));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

// Skips the dash that MakeRow writes before each field. The dash keeps an empty field from being
// dropped by SplitLine, which would shift the later fields; a piece of "-" gives an empty string
// here. The piece must not be empty, as substr(1) would throw.
std::string FieldOfPiece(const std::string& piece, size_t length)
{
    return piece.substr(1, length);
}

// The order of both lists: first without regard to case, then by exact text so that "echo" and
// "Echo" have a fixed order. LoadSection sorts with it and InsertRow searches with it; both must
// use the same order or the binary search goes wrong.
bool CaptionLess(const TVstRow& a, const TVstRow& b)
{
    const std::string fa = platform::FoldCase(a.Caption), fb = platform::FoldCase(b.Caption);
    if (fa != fb) return fa < fb;
    return a.Caption < b.Caption;
}

} // namespace

// SubItems[5] is the path, which is also the key of the entry in the settings file. A row with
// fewer items gives an empty string.
const std::string& TVstRow::Path() const
{
    return SubItems.size() > 5 ? SubItems[5] : kEmpty;
}

const std::string& TVstRow::UID() const
{
    return SubItems.empty() ? kEmpty : SubItems[0];
}

TVstCatalogue::TVstCatalogue(TVstHost& host, std::string settingsFile)
    : host_(host), settingsFile_(std::move(settingsFile))
{}

TVstCatalogue::~TVstCatalogue()
{
    // Clears the global pointer only if it refers to this object, so destroying a second catalogue
    // leaves the program's current one registered.
    if (VstCatalogue == this) VstCatalogue = nullptr;
}

const std::vector<TVstRow>& TVstCatalogue::Rows(VstKind kind) const
{
    return kind == VstKind::Effects ? effects_ : instruments_;
}

std::vector<TVstRow>& TVstCatalogue::MutableRows(VstKind kind)
{
    return kind == VstKind::Effects ? effects_ : instruments_;
}

const std::vector<TFolderItem>& TVstCatalogue::Folders(VstKind kind) const
{
    return kind == VstKind::Effects ? effectFolders_ : instrumentFolders_;
}

void TVstCatalogue::Notify(VstKind kind)
{
    if (view_) view_->RowsChanged(kind);
}

void TVstCatalogue::UpdateCounts()
{
    NumVSTeffs = int(effects_.size());
    NumVSTInst = int(instruments_.size());
}

// ---- Loading -------------------------------------------------------------------------------------

void TVstCatalogue::LoadVstLists()
{
    platform::IniFile ini(settingsFile_);
    LoadFolders(ini, VstKind::Effects);
    LoadFolders(ini, VstKind::Instruments);
    LoadSection(ini, VstKind::Effects);
    NumVSTeffs = int(effects_.size());
    song::ods("numVSTEffs %d", NumVSTeffs);
    LoadSection(ini, VstKind::Instruments);
    NumVSTInst = int(instruments_.size());
    song::ods("numVSTInst %d", NumVSTInst);
}

void TVstCatalogue::LoadFolders(platform::IniFile& ini, VstKind kind)
{
    // The list is rebuilt from nothing, so a repeated load does not double the folders.
    std::vector<TFolderItem>& folders = kind == VstKind::Effects ? effectFolders_ : instrumentFolders_;
    folders.clear();
    for (const auto& [folder, value] : ini.ReadSectionPairs(FolderSection(kind))) {
        // The number is read through ReadInteger with a default of 0, and only exactly 1 adds the
        // marker to the text. Any other number is kept in Number, but the folder is shown without
        // the marker.
        const int number = ini.ReadInteger(FolderSection(kind), folder, 0);
        (void)value;
        folders.push_back({folder + (number == 1 ? std::string(kSubfolderMarker) : std::string()), number});
    }
    if (view_) view_->FoldersChanged(kind);
}

void TVstCatalogue::LoadSection(platform::IniFile& ini, VstKind kind)
{
    const char* section = ListSection(kind);
    std::vector<TVstRow>& rows = MutableRows(kind);
    rows.clear();
    // Holds the original keys and values of the entries to keep. A rewrite uses these and not the
    // rows, whose fields are cut to kFieldLength.
    std::vector<std::pair<std::string, std::string>> kept;
    bool dropped = false;
    for (const auto& [key, value] : ini.ReadSectionPairs(section)) {
        // This key is a setting and names no file, so the existence test below would drop it. It
        // is kept for the rewrite but gets no row.
        if (kind == VstKind::Instruments && SameText(key, kNewInstancesKey)) {
            kept.emplace_back(key, value);
            continue;
        }
        try {
            const std::vector<std::string> pieces = SplitLine(key, value);
            // Six pieces are the key and five fields. The file test means that a plug-in absent at
            // load time, for instance on a drive that is not mounted, loses its entry and has to
            // be scanned again.
            if (!platform::FileExists(key) || pieces.size() < 6) {
                dropped = true;
                continue;
            }
            TVstRow row;
            row.Caption = Caption(key);
            for (size_t i = 1; i <= 5; ++i)
                row.SubItems.push_back(FieldOfPiece(pieces[i], kFieldLength));
            // With the five fields before it the path lands at index 5, where Path() and
            // Complete() expect it. The optional extra field of an effect therefore has to follow
            // it, at index 6.
            row.SubItems.push_back(key);
            if (kind == VstKind::Effects && pieces.size() > 6)
                row.SubItems.push_back(FieldOfPiece(pieces[6], kSixthFieldLength));
            rows.push_back(std::move(row));
            kept.emplace_back(key, value);
        } catch (...) {
            // An entry that throws is dropped like a malformed one, and loading goes on with the
            // next.
            if (kind == VstKind::Instruments) song::ods("Bad VSTI = %s", key.c_str());
            dropped = true;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), CaptionLess);
    // The file is written only when something was dropped. Erasing the section first is what
    // removes the dropped keys, since writing the kept ones back would leave them in place.
    if (dropped) {
        ini.EraseSection(section);
        for (const auto& [key, value] : kept)
            ini.WriteString(section, key, value);
    }
    Notify(kind);
}

// ---- Lookups -------------------------------------------------------------------------------------

std::string TVstCatalogue::GetVstPluginsPath() const
{
    // The first folder that is not empty wins: the registered one, then song::VSTFolder, then the
    // default.
    if (std::string configured = RegistryVstFolder(); !configured.empty()) return configured;
    return !song::VSTFolder.empty() ? song::VSTFolder : DefaultVstFolder();
}

std::string TVstCatalogue::LongToFourChars(int32_t id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = uint8_t(uint32_t(id) >> shift);
        text += byte < 32 || byte >= 128 ? '?' : char(byte);
    }
    return text;
}

namespace {

// The catalogue names only items created as plain plug-ins (whose display name was not changed).
bool Named(const TVstPlugIn* instance)
{
    return instance && instance->DisplayName() == kPlugInClassName;
}

} // namespace

// With withInstance set, "/opt/vst/Echo.so" and instance number 3 give "Echo [3]". A null instance
// or one with a changed display name gives an empty string.
std::string TVstCatalogue::GetEffectName(const TVstPlugIn* instance, bool withInstance) const
{
    if (!Named(instance)) return {};
    std::string name = Caption(instance->DLLFileName());
    if (withInstance) name += " [" + std::to_string(instance->Instance) + "]";
    return name;
}

std::string TVstCatalogue::GetEffectFileName(const TVstPlugIn* instance) const
{
    return Named(instance) ? instance->DLLFileName() : std::string();
}

std::string TVstCatalogue::GetEffectPath(const TVstPlugIn* instance) const
{
    if (!instance) return "???";
    const std::string file = GetEffectFileName(instance);
    return file.empty() ? std::string() : FolderOf(file);
}

std::string TVstCatalogue::GetVSTiName(const TVstPlugIn* instance) const
{
    const int row = FindVSTiRowByFile(instance);
    return row >= 0 ? instruments_[size_t(row)].Caption : "???";
}

std::string TVstCatalogue::GetVSTiFileName(const TVstPlugIn* instance) const
{
    return instance ? instance->DLLFileName() : "???";
}

int TVstCatalogue::FindVSTiRowByFile(const TVstPlugIn* instance) const
{
    return instance ? FindRow(VstKind::Instruments, instance->DLLFileName()) : -1;
}

// Returns the first match from the top, or -1. Incomplete rows are passed over, so an empty path
// cannot match a row that merely lacks its path. Lookups compare exactly by default; the scan
// ignores case to avoid listing a file twice.
int TVstCatalogue::FindRow(VstKind kind, const std::string& path, bool ignoreCase) const
{
    const std::vector<TVstRow>& rows = Rows(kind);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Complete() && (ignoreCase ? SameText(rows[i].Path(), path) : rows[i].Path() == path))
            return int(i);
    return -1;
}

std::string TVstCatalogue::GetEffectUID(const std::string& path) const
{
    if (path.empty()) return {};
    const int row = FindRow(VstKind::Effects, path);
    return row >= 0 ? effects_[size_t(row)].UID() : std::string();
}

TVstPlugIn* TVstCatalogue::FindEffect(const std::string& path, int bus, std::string& displayName)
{
    if (path.empty()) return nullptr;
    const int row = FindRow(VstKind::Effects, path);
    if (row < 0) {
        song::Info("The VST effect " + path + " is not in the plug-in list: not loaded");
        return nullptr;
    }
    // The hook gets the row index and fills displayName itself. Until one is installed even a
    // listed effect gives nullptr, and displayName stays unchanged on each path that returns
    // without calling it.
    return GetEffectAtRow ? GetEffectAtRow(row, bus, displayName) : nullptr;
}

// Counts the host's plug-ins whose file path equals that of the row exactly. An index out of range
// or an incomplete row counts as 0.
int TVstCatalogue::GetVSTINumInstances(int row) const
{
    if (row < 0 || row >= int(instruments_.size()) || !instruments_[size_t(row)].Complete()) return 0;
    const std::string& path = instruments_[size_t(row)].Path();
    int count = 0;
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].DLLFileName() == path) ++count;
    return count;
}

int TVstCatalogue::IsVSTInstrument(const std::string& path) const
{
    if (path.empty()) return -1;
    if (FindRow(VstKind::Effects, path) >= 0) return 0;
    if (FindRow(VstKind::Instruments, path) >= 0) return 1;
    // Both lists are asked first because a probe costs far more and can hold the caller up for as
    // long as probeLimit. The answer is not stored, so asking again about an unlisted file probes
    // it again.
    const ProbeResult result = ProbeFile(path, probeLimit);
    if (result.status != ProbeStatus::Ok) return -1;
    return result.identity.isSynth() ? 1 : 0;
}

// Returns the first running instance of the file, and only without one tries to add it. A file
// that is listed but has no instance is not loaded: AddVstInstrumentFile selects its row and
// returns nullptr, so callers must handle null.
TVstPlugIn* TVstCatalogue::GetVSTIByName(const std::string& path)
{
    TVstPlugIns& list = host_.VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].DLLFileName() == path) return &list[i];
    return AddVstInstrumentFile(path);
}

void TVstCatalogue::SelectStringGridRow1(int row)
{
    if (view_ && row >= 0 && row < int(effects_.size())) view_->SelectRow(VstKind::Effects, row);
}

void TVstCatalogue::SelectStringGridRow2(int row)
{
    if (view_ && row >= 0 && row < int(instruments_.size())) view_->SelectRow(VstKind::Instruments, row);
}

// Matches a caption or a full path, with exact case. Captions need not be unique, since equal file
// names can exist in different folders; the topmost row then wins. The row found is also selected
// in the view.
int TVstCatalogue::SelVSTInstrumentRow(const std::string& nameOrPath)
{
    for (size_t i = 0; i < instruments_.size(); ++i) {
        const TVstRow& row = instruments_[i];
        if (row.Complete() && (row.Caption == nameOrPath || row.Path() == nameOrPath)) {
            SelectStringGridRow2(int(i));
            return int(i);
        }
    }
    return -1;
}

// ---- Rows ----------------------------------------------------------------------------------------

TVstRow TVstCatalogue::MakeRow(const std::string& path, const VstIdentity& id, std::string& value) const
{
    TVstRow row;
    row.Caption = Caption(path);
    // A reported version of 0 is listed as 1.
    const int32_t version = id.vstVersion == 0 ? 1 : id.vstVersion;
    // Fills the row and the settings value together. The row gets the shortened text, the value
    // the full one. For ID "ABCD", version 0, name "Echo; Mono" and no vendor or product, value
    // becomes ";-ABCD;-1;-Echo, Mono;-;-". The text is appended, so value has to be empty on
    // entry.
    for (const std::string& field : {LongToFourChars(id.uniqueID), std::to_string(version), Field(id.effectName),
                                     Field(id.vendor), Field(id.product)}) {
        row.SubItems.push_back(field.substr(0, kFieldLength));
        value += ";-" + field;
    }
    row.SubItems.push_back(path);
    return row;
}

// Keeps the list sorted and places a row after those with an equal caption. It does not look for
// duplicates; callers check the path before they probe.
int TVstCatalogue::InsertRow(VstKind kind, TVstRow row)
{
    std::vector<TVstRow>& rows = MutableRows(kind);
    const auto at = std::upper_bound(rows.begin(), rows.end(), row, CaptionLess);
    // Taken before the insertion, which invalidates the iterator.
    const int index = int(at - rows.begin());
    rows.insert(at, std::move(row));
    // The counts are updated before the view is told, so a view that reads them in RowsChanged
    // sees the new values.
    UpdateCounts();
    Notify(kind);
    return index;
}

// ---- Scans ---------------------------------------------------------------------------------------

int TVstCatalogue::ProbeThreads() const
{
    // hardware_concurrency may return 0 when the number is unknown, which gives 2 threads here; a
    // machine with 16 gives 4.
    return int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
}

std::string TVstCatalogue::FolderOfItem(const std::string& text)
{
    const size_t marker = text.find(kSubfolderMarker);
    return marker == std::string::npos ? text : text.substr(0, marker);
}

namespace {

// Collects candidates into the plan, and reads the catalogue only to skip what is listed already.
// It holds references, so it must not outlive the plan or the catalogue.
struct FolderWalk
{
    const TVstCatalogue& catalogue;
    TScanPlan& plan;
    std::string mask;
    bool recursive;

    void Scan(std::string folder, int depth)
    {
        folder = TVstCatalogue::FolderOfItem(folder);
        if (folder.empty()) return;
        if (folder.back() != '/') folder += '/';
        // The entries are read in full and sorted by name, because directory order is unspecified
        // and the plan should come out the same each time. An unreadable folder ends the loop
        // through the error code and adds no files, without stopping the scan.
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(*it);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const fs::directory_entry& entry : entries) {
            std::error_code e;
            const std::string name = entry.path().filename().string();
            // The mask is matched against the bare name without regard to case. It can only narrow
            // the choice, as Consider still demands the plug-in extension.
            if (entry.is_directory(e) || fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
            Consider(folder + name);
        }
        VstUi().StatusText("Please wait ...");
        if (!recursive || depth >= kMaxFolderDepth) return;
        for (const fs::directory_entry& entry : entries) {
            std::error_code e;
            const std::string name = entry.path().filename().string();
            // Linked folders are not followed: a link cycle would never end.
            if (entry.is_symlink(e) || !entry.is_directory(e)) continue;
            // A folder whose own name carries the plug-in extension is not searched.
            if (LowerExtension(name) == kPluginExtension) continue;
            Scan(folder + name, depth + 1);
        }
    }

    void Consider(const std::string& full)
    {
        // A file in either bad section is skipped, even when the scan is for the other kind, and
        // without a message.
        if (InList(plan.badEffects, full) || InList(plan.badInstruments, full)) return;
        if (LowerExtension(full) != kPluginExtension) return;
        if (catalogue.FindRow(VstKind::Effects, full, true) >= 0) {
            song::Info("%s exists already in VST effects list", FileName(full).c_str());
            return;
        }
        if (catalogue.FindRow(VstKind::Instruments, full, true) >= 0) {
            song::Info("%s exists already in VST instruments list", FileName(full).c_str());
            return;
        }
        plan.files.push_back(full);
    }
};

} // namespace

TScanPlan TVstCatalogue::PlanScan(const std::string& folder, const std::string& mask, bool recursive,
                                  bool showErrors, int kinds)
{
    TScanPlan plan;
    // Passing 0 for kinds asks for both.
    plan.kinds = kinds == 0 ? (kScanEffects | kScanInstruments) : kinds;
    plan.showErrors = showErrors;
    {
        const platform::MemIniFile ini(settingsFile_);
        plan.badEffects = ini.ReadSection(kBadEffectsSection);
        plan.badInstruments = ini.ReadSection(kBadInstrumentsSection);
    }
    // An empty mask becomes "*.so".
    FolderWalk walk{*this, plan, mask.empty() ? std::string("*") + std::string(kPluginExtension) : mask, recursive};
    walk.Scan(folder, 0);
    return plan;
}

void TVstCatalogue::ApplyProbe(TScanPlan& plan, const ProbeResult& result)
{
    const std::string& full = result.file;
    platform::IniFile ini(settingsFile_);
    auto write = [&](const char* section, const std::string& key, const std::string& value) {
        // The flag is only ever set, so one failed write among many is still known when FinishScan
        // reports it, in a single message for the scan.
        if (!ini.WriteString(section, key, value) || !ini.LastWriteOk()) plan.writeFailed = true;
    };
    switch (result.status) {
    case ProbeStatus::Ok: {
        const bool synth = result.identity.isSynth();
        // The kind is known only after the probe, so a plug-in of a kind not asked for is passed
        // over here without a message.
        if (synth ? !(plan.kinds & kScanInstruments) : !(plan.kinds & kScanEffects)) return;
        const VstKind kind = synth ? VstKind::Instruments : VstKind::Effects;
        VstUi().StatusText("Adding " + FolderOf(full) + Caption(full));
        VstUi().ProcessMessages();
        std::string value;
        // MakeRow fills value as well as the row, so it has to run before the write below.
        TVstRow row = MakeRow(full, result.identity, value);
        InsertRow(kind, std::move(row));
        write(ListSection(kind), full, value);
        // A file that now identifies itself is taken out of the bad section, or later scans would
        // go on skipping it.
        ini.DeleteKey(kBadEffectsSection, full);
        if (synth) ini.DeleteKey(kBadInstrumentsSection, full);
        ++plan.added;
        return;
    }
    case ProbeStatus::NotPlugin:
        if (plan.showErrors) VstUi().ErrorBox("Invalid VST file: " + full);
        return;
    case ProbeStatus::Crashed:
    case ProbeStatus::TimedOut: {
        const char* reason = result.status == ProbeStatus::Crashed ? "crashed" : "timed out";
        // A file that crashed or hung never revealed its kind, so it is recorded for each kind the
        // scan asked for: with both, in both sections.
        if (plan.kinds & kScanEffects) write(kBadEffectsSection, full, reason);
        if (plan.kinds & kScanInstruments) write(kBadInstrumentsSection, full, reason);
        plan.newBad.push_back(full);
        return;
    }
    case ProbeStatus::ProbeMissing:
        // The fault lies with the probe and not with the file, so the file is not recorded as bad
        // and the next scan tries it again.
        song::Info("The plug-in probe " + ProbeExecutable() + " could not be started for " + full);
        return;
    }
}

void TVstCatalogue::FinishScan(TScanPlan& plan, VstKind page)
{
    if (plan.writeFailed)
        VstUi().ErrorBox("Could not update to Corvalune's configurations settings file! Changes may not have "
                         "been stored.");
    if (!plan.newBad.empty()) {
        std::string text = "These plug-in files crashed or stopped answering while they were identified. Later "
                           "scans skip them:";
        for (const std::string& file : plan.newBad)
            text += "\n" + file;
        VstUi().ErrorBox(text);
    }
    UpdateCounts();
    VstUi().StatusText(page == VstKind::Effects ? "Manage VST Effects and folders"
                                                : "Manage VST Intruments and folders");
}

void TVstCatalogue::ScanVstFolder(const std::string& folder, const std::string& mask, bool recursive,
                                  bool showErrors, int kinds)
{
    VstUi().BusyCursor(true);
    TScanPlan plan = PlanScan(folder, mask, recursive, showErrors, kinds);
    // Probes run side by side and may finish in any order. Each result goes into the slot of its
    // file, and the slots are applied in plan order afterwards, so rows and messages come in the
    // same order each time. This needs every result to carry the exact path that was passed in.
    std::vector<ProbeResult> results(plan.files.size());
    ProbeFiles(
        plan.files, ProbeThreads(),
        [&](ProbeResult&& r) {
            const auto at = std::find(plan.files.begin(), plan.files.end(), r.file) - plan.files.begin();
            results[size_t(at)] = std::move(r);
        },
        {}, probeLimit);
    for (const ProbeResult& r : results)
        ApplyProbe(plan, r);
    FinishScan(plan, (plan.kinds & kScanEffects) ? VstKind::Effects : VstKind::Instruments);
    VstUi().BusyCursor(false);
}

// ---- Maintenance ---------------------------------------------------------------------------------

int TVstCatalogue::AddFolder(VstKind kind, const std::string& folder, bool subfolders)
{
    std::vector<TFolderItem>& folders = kind == VstKind::Effects ? effectFolders_ : instrumentFolders_;
    const std::string text = folder + (subfolders ? std::string(kSubfolderMarker) : std::string());
    auto it = std::find_if(folders.begin(), folders.end(), [&](const TFolderItem& f) { return f.Text == text; });
    if (it == folders.end()) {
        folders.push_back({text, subfolders ? 1 : 0});
        // push_back may move the storage, so the iterator is taken afresh before the index is
        // computed from it.
        it = folders.end() - 1;
    }
    // Written even when the folder was listed already. The key is the plain folder, without the
    // marker.
    platform::IniFile(settingsFile_).WriteInteger(FolderSection(kind), folder, subfolders ? 1 : 0);
    if (view_) view_->FoldersChanged(kind);
    return int(it - folders.begin());
}

void TVstCatalogue::DropFolder(VstKind kind, int index)
{
    std::vector<TFolderItem>& folders = kind == VstKind::Effects ? effectFolders_ : instrumentFolders_;
    if (index < 0 || index >= int(folders.size())) return;
    // A copy, because the item is erased below while its folder is still needed.
    std::string folder = folders[size_t(index)].Text;
    const bool marked = folder.find(kSubfolderMarker) != std::string::npos;
    const bool recursive = marked || folders[size_t(index)].Number == 1;
    folder = FolderOfItem(folder);
    // The key must be deleted before the slash is added, since the settings hold the folder as
    // AddFolder received it.
    platform::IniFile(settingsFile_).DeleteKey(FolderSection(kind), folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folders.erase(folders.begin() + index);
    if (view_) view_->FoldersChanged(kind);
    std::vector<int> rows;
    const std::vector<TVstRow>& list = Rows(kind);
    for (size_t i = 0; i < list.size(); ++i) {
        // Row folders end in a slash too. Dropping "/opt/vst" takes "/opt/vst/a.so", and when it
        // was recursive also "/opt/vst/x/b.so", but not "/opt/vst2/c.so".
        const std::string rowFolder = FolderOf(list[i].Path());
        if (rowFolder == folder || (recursive && rowFolder.starts_with(folder))) rows.push_back(int(i));
    }
    if (kind == VstKind::Effects)
        RemoveEffects(rows);
    else
        RemoveInstruments(rows);
}

// Removes one effect from the settings, the host and the list, in that order. Counts and view are
// left to the callers, which update them once for a whole batch. An exception is swallowed and
// leaves the row in place, so one failing plug-in does not stop the others.
void TVstCatalogue::RemoveEffect(platform::IniFile& ini, int row)
{
    try {
        if (row < 0 || row >= int(effects_.size()) || !effects_[size_t(row)].Complete()) return;
        // A copy, since the row that owns the text is erased at the end.
        const std::string path = effects_[size_t(row)].Path();
        ini.DeleteKey(kEffectsSection, path);
        TVstPlugIns& list = host_.VstPlugIns();
        // Runs backwards because deleting an instance moves the later ones down. The hook comes
        // before the deletion so that no effect chain is left with a pointer to a deleted plug-in.
        for (int i = list.Count() - 1; i >= 0; --i)
            if (list[i].DLLFileName() == path) {
                if (DropEffectFromAllBuses) DropEffectFromAllBuses(list[i]);
                list.Delete(i);
            }
        effects_.erase(effects_.begin() + row);
    } catch (...) {
    }
}

// Only the list in memory changes, so the next LoadVstLists brings the row back.
void TVstCatalogue::DropRowFromList(VstKind kind, int row)
{
    std::vector<TVstRow>& rows = MutableRows(kind);
    if (row < 0 || row >= int(rows.size())) return;
    rows.erase(rows.begin() + row);
    UpdateCounts();
    Notify(kind);
}

// The indexes must be distinct: with 3 given twice, the second pass would remove the row that
// moved up into place 3. Indexes out of range are ignored.
void TVstCatalogue::RemoveEffects(const std::vector<int>& rows)
{
    // The pause lasts until the method returns, so it covers the deletion of instances as well as
    // the update of the view.
    IdleTimerPause pause;
    platform::IniFile ini(settingsFile_);
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend()); // from the end: indexes stay valid
    for (int row : sorted)
        RemoveEffect(ini, row);
    UpdateCounts();
    Notify(VstKind::Effects);
}

void TVstCatalogue::RemoveAllEffects()
{
    IdleTimerPause pause;
    platform::IniFile ini(settingsFile_);
    while (!effects_.empty()) {
        const size_t before = effects_.size();
        RemoveEffect(ini, 0);
        // Also takes away a row whose removal threw. Without this the loop would never end, as row
        // 0 would be tried again and again.
        if (effects_.size() == before) effects_.erase(effects_.begin()); // an incomplete row
    }
    UpdateCounts();
    Notify(VstKind::Effects);
}

// Works on the list and the settings only: running instances of a removed instrument stay in the
// host, unlike with RemoveEffects. The indexes must be distinct here too.
void TVstCatalogue::RemoveInstruments(const std::vector<int>& rows)
{
    if (instruments_.empty() || !instruments_.front().Complete()) return;
    platform::IniFile ini(settingsFile_);
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int row : sorted) {
        if (row < 0 || row >= int(instruments_.size())) continue;
        ini.DeleteKey(kInstrumentsSection, instruments_[size_t(row)].Path());
        instruments_.erase(instruments_.begin() + row);
    }
    UpdateCounts();
    Notify(VstKind::Instruments);
}

void TVstCatalogue::RemoveAllInstruments()
{
    if (instruments_.empty() || !instruments_.front().Complete()) return;
    platform::IniFile ini(settingsFile_);
    // The keys are deleted one at a time because erasing the section would also take the "New
    // instances" setting with it.
    for (const TVstRow& row : instruments_)
        ini.DeleteKey(kInstrumentsSection, row.Path());
    instruments_.clear();
    UpdateCounts();
    Notify(VstKind::Instruments);
}

TVstPlugIn* TVstCatalogue::AddVstInstrumentFile(const std::string& path)
{
    if (LowerExtension(path) != kPluginExtension || !platform::FileExists(path)) return nullptr;
    // Checked before the probe, so choosing a listed file costs no probe process and adds no
    // second row.
    if (const int row = FindRow(VstKind::Instruments, path); row >= 0) {
        SelectStringGridRow2(row);
        return nullptr;
    }
    const ProbeResult probe = ProbeFile(path, probeLimit);
    if (probe.Bad()) {
        // A plan for this one file reuses the scan's handling: the file is recorded in the bad
        // instruments section and the user is told. The bad sections are not read here, so a file
        // that scans skip can still be tried by hand.
        TScanPlan plan;
        plan.kinds = kScanInstruments;
        ApplyProbe(plan, probe);
        FinishScan(plan, VstKind::Instruments);
        return nullptr;
    }
    if (probe.status != ProbeStatus::Ok) return nullptr;
    if (!probe.identity.isSynth()) {
        VstUi().ErrorBox("Invalid VST Instrument file: " + path);
        return nullptr;
    }
    IdleTimerPause pause;
    TVstPlugIns& list = host_.VstPlugIns();
    TVstPlugIn& plugIn = list.Add();
    if (!plugIn.Load(path)) {
        // The entry was added before loading, so a failed load has to take it out again. The row
        // and the settings are written only after a successful load, which leaves no trace of a
        // failed one.
        list.Remove(&plugIn);
        return nullptr;
    }
    std::string value;
    InsertRow(VstKind::Instruments, MakeRow(path, probe.identity, value));
    platform::IniFile(settingsFile_).WriteString(kInstrumentsSection, path, value);
    // The instance stays in the host's list; the caller gets a pointer to it and must not delete
    // it.
    return &plugIn;
}

} // namespace playback::vst
