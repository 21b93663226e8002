#pragma once
// The catalogue of installed VST plug-ins: the effects and instruments lists with their folders,
// kept in the settings file, the lookups other windows use, and the folder scans that fill it.
//
// Settings-file sections:
//   "VST Folders", "VSTI Folders"        folder = 1 with subfolders, 0 without
//   "VST Effects", "VST Instruments"     plug-in file = ;-UID;-version;-name;-vendor;-product
//                                        ("New instances" of "VST Instruments" is left alone)
//   "Bad VST Effects", "Bad VST Instruments"  files scans never load again
//
// A scan never loads a plug-in into the program: every candidate file is identified by the probe
// (VstProbe.h) in a process of its own; a file whose probe crashes or hangs goes into the bad
// section of its page and the scan goes on. Plug-ins named by other files (an arrangement's
// effect chain) are looked up in the catalogue only; what is not listed is not loaded.
//
// GUI thread only. A scan can run in two ways: ScanVstFolder does it all at once (tools, tests,
// single files); the settings pages plan it here, probe on a worker thread and apply each result
// here as it arrives (PlanScan, ApplyProbe, FinishScan), so the window stays responsive.
#include "playback/vst/VstProbe.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class IniFile;
}

namespace playback::vst {

class TVstHost;
class TVstPlugIn;

enum class VstKind { Effects = 0, Instruments = 1 };

// Kinds bit set of a scan.
enum : int { kScanEffects = 1, kScanInstruments = 2 };

// Shown after a folder in a folder list when its subfolders are included.
inline constexpr std::string_view kSubfolderMarker = "/*/*/...";

inline constexpr std::string_view kPluginExtension = ".so";

// One list row: caption (the file name without extension) and the sub-items UID, version, name,
// vendor, product, path (an effects row may carry a seventh).
struct TVstRow
{
    std::string Caption;
    std::vector<std::string> SubItems;
    bool Complete() const { return SubItems.size() > 5; }
    const std::string& Path() const;
    const std::string& UID() const;
};

struct TFolderItem
{
    std::string Text; // the folder, followed by the marker when subfolders are included
    int Number = 0;   // as stored: 1 with subfolders, 0 without
};

// What the pages show and select; the catalogue tells them about changes.
class TVstCatalogueView
{
  public:
    virtual ~TVstCatalogueView() = default;
    virtual void RowsChanged(VstKind /*kind*/) {}
    virtual void FoldersChanged(VstKind /*kind*/) {}
    // Deselects every row of the list, then makes `row` the current one.
    virtual void SelectRow(VstKind /*kind*/, int /*row*/) {}
    virtual std::vector<int> SelectedRows(VstKind /*kind*/) const { return {}; }
};

// One scan in progress.
struct TScanPlan
{
    int kinds = kScanEffects | kScanInstruments;
    bool showErrors = false;
    std::vector<std::string> files; // candidates, in folder order
    std::vector<std::string> badEffects, badInstruments; // the bad sections when the scan began
    std::vector<std::string> newBad;                      // files that crashed or hung in this scan
    bool writeFailed = false;
    int added = 0;
};

class TVstCatalogue
{
  public:
    TVstCatalogue(TVstHost& host, std::string settingsFile);
    ~TVstCatalogue();

    void SetView(TVstCatalogueView* view) { view_ = view; }
    const std::string& SettingsFile() const { return settingsFile_; }

    // ---- Lists ----
    const std::vector<TVstRow>& Rows(VstKind kind) const;
    const std::vector<TFolderItem>& Folders(VstKind kind) const;
    int NumVSTeffs = 0;
    int NumVSTInst = 0;
    // Modes other windows set before they show the instruments or effects page.
    bool AddToChain = false;
    bool AssignVSTI = false;

    // Fills both lists and both folder lists from the settings file; entries whose file is gone or
    // whose value is malformed are dropped and their section rewritten.
    void LoadVstLists();

    // ---- Lookups ----
    std::string GetVstPluginsPath() const;
    static std::string LongToFourChars(int32_t id);
    std::string GetEffectName(const TVstPlugIn* instance, bool withInstance) const;
    std::string GetEffectFileName(const TVstPlugIn* instance) const;
    std::string GetEffectPath(const TVstPlugIn* instance) const;
    std::string GetVSTiName(const TVstPlugIn* instance) const;
    std::string GetVSTiFileName(const TVstPlugIn* instance) const;
    int FindVSTiRowByFile(const TVstPlugIn* instance) const;
    int FindRow(VstKind kind, const std::string& path, bool ignoreCase = false) const;
    // The unique ID of a listed effect; empty for an empty path or a file that is not listed.
    std::string GetEffectUID(const std::string& path) const;
    // An effect instance for a listed effect (through GetEffectAtRow); nil for other files.
    TVstPlugIn* FindEffect(const std::string& path, int bus, std::string& displayName);
    // The instance for an effects row, installed by the part that hands out effect instances.
    std::function<TVstPlugIn*(int row, int bus, std::string& displayName)> GetEffectAtRow;
    // Takes an instance out of every effect chain before the catalogue deletes it (installed by
    // the effect chains).
    std::function<void(TVstPlugIn& plugIn)> DropEffectFromAllBuses;
    int GetVSTINumInstances(int row) const;
    // 0 effect, 1 instrument, -1 empty path or no plug-in (unlisted files are probed).
    int IsVSTInstrument(const std::string& path) const;
    TVstPlugIn* GetVSTIByName(const std::string& path);
    void SelectStringGridRow1(int row);
    void SelectStringGridRow2(int row);
    int SelVSTInstrumentRow(const std::string& nameOrPath);

    // ---- Scans ----
    void ScanVstFolder(const std::string& folder, const std::string& mask, bool recursive, bool showErrors,
                       int kinds);
    TScanPlan PlanScan(const std::string& folder, const std::string& mask, bool recursive, bool showErrors,
                       int kinds);
    void ApplyProbe(TScanPlan& plan, const ProbeResult& result);
    void FinishScan(TScanPlan& plan, VstKind page);
    // Probe threads of a scan (files are probed side by side).
    int ProbeThreads() const;
    // How long one file may take to be identified.
    std::chrono::milliseconds probeLimit = kProbeTimeLimit;

    // ---- Maintenance ----
    // Adds a folder to a folder list (unless present) and to its settings section; the index.
    int AddFolder(VstKind kind, const std::string& folder, bool subfolders);
    // Forgets a folder and removes the plug-ins in it (and below it when it was recursive).
    void DropFolder(VstKind kind, int index);
    // Takes a row that failed to load out of the list shown (the settings file keeps it).
    void DropRowFromList(VstKind kind, int row);
    void RemoveEffects(const std::vector<int>& rows);
    void RemoveAllEffects();
    void RemoveInstruments(const std::vector<int>& rows);
    void RemoveAllInstruments();
    // Adds one instrument file, loaded into the host; nil when it is none, or listed already
    // (then its row is selected).
    TVstPlugIn* AddVstInstrumentFile(const std::string& path);

    // The folder part of a folder-list item (marker removed).
    static std::string FolderOfItem(const std::string& text);

  private:
    std::vector<TVstRow>& MutableRows(VstKind kind);
    void LoadSection(platform::IniFile& ini, VstKind kind);
    void LoadFolders(platform::IniFile& ini, VstKind kind);
    int InsertRow(VstKind kind, TVstRow row);
    TVstRow MakeRow(const std::string& path, const VstIdentity& id, std::string& value) const;
    void RemoveEffect(platform::IniFile& ini, int row);
    void UpdateCounts();
    void Notify(VstKind kind);

    TVstHost& host_;
    std::string settingsFile_;
    std::vector<TVstRow> effects_, instruments_;
    std::vector<TFolderItem> effectFolders_, instrumentFolders_;
    TVstCatalogueView* view_ = nullptr;
};

// The program's catalogue while it exists.
inline TVstCatalogue* VstCatalogue = nullptr;

} // namespace playback::vst
