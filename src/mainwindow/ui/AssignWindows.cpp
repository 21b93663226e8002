/*
 * Answers the requests of the sound-source assignment, the song routines and the bank pool with
 * the program's windows, grid, engine and settings. InstallSoundSources builds one Wiring, which
 * owns the host objects, registers them and adds the menu commands. A command runs in the
 * assignment code, which calls back into AssignWindowsHost for choices and repaints. ReadOverrides
 * is a separate second step, because it starts from the opened default SoundFont. Destroying the
 * Wiring unregisters the hosts, so its owner must keep it for as long as they are needed.
 */
#include "mainwindow/ui/AssignWindows.h"

#include "mainwindow/SongDocument.h"

#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/GigaDimsForms.h"
#include "banks/ui/PresetPane.h"
#include "banks/ui/PresetsDlg.h"
#include "engine/Render.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/Assign.h"
#include "mainwindow/SoundSources.h"
#include "mainwindow/ui/AskBox.h"
#include "mainwindow/ui/AssignFileDlg.h"
#include "mainwindow/ui/BankWindows.h"
#include "mainwindow/ui/GuiSongHost.h"
#include "mainwindow/ui/SfArkWait.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/TracksGridModel.h"
#include "platform/MidiPorts.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/FolderHistory.h"
#include "song/Common.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QThread>

namespace mainwindow::ui {

namespace {

using platform::qt::MessageBoxes;

QString Q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The file's folder and name for an open dialog starting at it.
platform::qt::FileRequest OpenRequest(std::string_view title, const std::string& initialFile,
                                      const std::string& fallbackFolder)
{
    platform::qt::FileRequest request;
    request.title = Q(title);
    request.filter = banks::ui::kSoundFileFilter;
    // A known file decides both folder and name: "/banks/a.sf2" opens in "/banks" with "a.sf2"
    // proposed. The fallback folder counts only when there is no file.
    if (!initialFile.empty()) {
        const QFileInfo info(QString::fromStdString(initialFile));
        request.folder = info.absolutePath();
        request.fileName = info.fileName();
    } else {
        request.folder = QString::fromStdString(fallbackFolder);
    }
    return request;
}

// The file dialog reports a cancel as an empty name; the assignment expects no value instead.
std::optional<std::string> Chosen(const QString& file)
{
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
}

// The assignment's windows: message boxes, the presets dialog, the sound-file dialog with its
// preset pane, and the "Assign file" dialog.
class AssignWindowsHost final : public mainwindow::AssignHost
{
  public:
    AssignWindowsHost(TMainForm& form, TTracksGrid& grid) : form_(&form), grid_(&grid) {}

    void Message(song::DlgKind kind, std::string_view text) override { MessageBox(kind, text); }
    int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer) override
    {
        return AskBox(kind, text, buttons, defaultAnswer);
    }
    void ChoosePreset(int track, std::shared_ptr<banks::TSf2Riff>& bank, int& bankNr, int& presetNr) override
    {
        if (MessageBoxes::Automatic()) return; // no one to ask: the proposal stands
        // Moves the grid to the track first, so that the row behind the dialog is the one being
        // asked about.
        if (grid_ && track >= 1) grid_->SetTracksInfoGridRow(track);
        banks::ui::PresetsDlg(form_)->ChooseForTrack(track, bank, bankNr, presetNr);
        RepaintGrid();
    }
    void ShowPresetsDialog(int track, bool drumsOnly) override
    {
        // Tracks count from 1, so 0 (no focused track) and numbers beyond the table open nothing.
        if (track < 1 || track > song::NumTracks) return;
        banks::ui::PresetsDlg(form_)->ShowForTrack(track, drumsOnly);
    }
    // paneBank and panePreset go in as the proposal of the preset pane and come back as the
    // choice. After a cancel they keep their old values, since they are written only once the
    // dialog was accepted.
    std::optional<std::string> ChooseSoundFile(std::string_view title, const std::string& initialFile,
                                               int& paneBank, int& panePreset) override
    {
        banks::ui::TSoundFileChoice choice;
        choice.Title = std::string(title);
        choice.InitialFile = initialFile;
        choice.Bank = paneBank;
        choice.Preset = panePreset;
        // ListTag ends up as the number of selected tracks: with tracks 2 and 5 selected it is 2.
        for (int t = 1; t <= song::NumTracks; ++t)
            choice.ListTag += TrackSelected(t) ? 1 : 0; // several tracks: no preset choice
        if (!banks::ui::ChooseSoundFiles(choice, form_)) return std::nullopt;
        paneBank = choice.Bank;
        panePreset = choice.Preset;
        // Only the first file is used; this relies on an accepted dialog having at least one.
        return choice.Files.front();
    }
    int AssignFileScope(int track) override
    {
        TAssignFileDlg dialog(form_);
        return dialog.AssignFileTo(track);
    }
    std::optional<std::string> LookForMissingBank(std::string_view title, const std::string& folder,
                                                  const std::string& fileName) override
    {
        // Passes no initial file, so the dialog opens in the given folder; the missing bank's name
        // is then filled in separately, because OpenRequest sets a name only together with an
        // initial file.
        platform::qt::FileRequest request = OpenRequest(title, {}, folder);
        request.fileName = QString::fromStdString(fileName);
        return Chosen(MessageBoxes::AskFileName(request));
    }
    std::optional<std::string> ChooseDefaultSoundFont(const std::string& initialFile) override
    {
        platform::qt::FileRequest request =
            OpenRequest("Select default SoundFont", initialFile, form_ ? form_->Environment().exePath : "");
        // Replaces the general sound-file filter set by OpenRequest, as the default has to be a
        // SoundFont.
        request.filter = "SoundFont files (*.sf2)|*.sf2|All files |*.*";
        return Chosen(MessageBoxes::AskFileName(request));
    }

    mainwindow::VstAssign AssignVstInstrument(int track, const std::string& file, int program) override
    {
        return mainwindow::RackAssignVstInstrument(track, file, program, SettingsFile());
    }
    bool VstInstrumentOk(int track) override { return mainwindow::RackVstInstrumentOk(track); }
    void ShowVstEditor(int track) override { mainwindow::RackShowVstEditor(track); }
    void CloseVstEditor(int track) override { mainwindow::RackCloseVstEditor(track); }
    bool AssignVstFromArrangement(int track, const std::string& file, int program) override
    {
        return mainwindow::RackAssignVstFromArrangement(track, file, program);
    }
    void PlaceVstEditor(int track, int left, int top) override
    {
        mainwindow::RackPlaceVstEditor(track, left, top);
    }
    // The sound-file dialogs' folder history ([FolderHistory SF2]) is searched for a bank that moved.
    std::string SearchForFile(const std::string& file) override
    {
        shell::FolderHistory history;
        history.SetFolderHistory(shell::hoAssignSoundFont, SettingsFile(), song::ArrPath);
        return history.SearchForFile(file);
    }
    // The index counts from 0 in the current port list: for ports "A" and "B", "B" gives 1 and an
    // unknown name -1. The list is read afresh on each call, so the index is good only while the
    // ports stay the same.
    int MidiOutPortIndex(const std::string& name) override
    {
        const std::vector<std::string> ports = platform::MidiOutPortNames();
        const auto it = std::find(ports.begin(), ports.end(), name);
        return it == ports.end() ? -1 : static_cast<int>(it - ports.begin());
    }
    void DisableVolumeBar(int track) override
    {
        if (form_ && form_->Mixer()) form_->Mixer()->RefreshTrack(track); // a MIDI-out track's bar is off
    }
    bool MidiInputOn() override { return form_ && form_->LiveMidiInput(); }
    void RefreshGigaDims() override { banks::ui::fUseGigaDims(form_)->ListItems(false); }
    void NewPreset(int track) override
    {
        // The pointer is loaded once into r, so the test and the call use the same renderer;
        // without one there is nothing to tell.
        if (engine::TRender* r = engine::RenderThread.load()) r->NewPreset(track);
    }
    bool EngineRunning() override
    {
        // The hook may be unset, and calling an empty std::function would throw; without it the
        // engine counts as not running.
        return form_ && form_->Hooks().enginePlaying && form_->Hooks().enginePlaying();
    }
    // Spreads a preset change to the places that show it: the track's grid row, the bank windows
    // and the VU meters. The preset number is not needed, since only the track is passed on.
    void Show_Preset(int track, int /*num*/) override
    {
        if (grid_) grid_->Model()->RefreshTrack(track);
        if (bankWindows) bankWindows->PresetShown(track);
        if (engine::ui::fVUMeters) engine::ui::fVUMeters->ShowPreset(track);
    }
    // A repaint: the rows stay as they are, and so does the grid's current row.
    void RepaintGrid() override
    {
        if (grid_) grid_->Model()->RefreshColumns(0, kGridColumns - 1);
    }
    int FocusedTrack() override { return grid_ ? grid_->GetFocusedTrack() : 0; }
    // The grid returns a position, not a flag, so 0 also means selected and only a negative number
    // means not selected.
    bool TrackSelected(int track) override { return grid_ && grid_->IsTrackSelected(track) >= 0; }
    std::string SettingsFile() override { return form_ ? form_->Settings().iniFile : std::string(); }
    void DefaultSoundFontChanged(const std::string& file) override
    {
        if (form_) form_->DefaultSf2File = file;
    }
    void CloseMainWindow() override
    {
        if (form_) form_->close();
    }
    void AddToHistoryList(const std::string& file) override
    {
        if (bankWindows) bankWindows->AddToHistoryList(file);
    }
    banks::RPresetData* FindDefBankPreset(int bank, int preset) override
    {
        return bankWindows ? bankWindows->FindDefBankPreset(bank, preset) : nullptr;
    }

    // Not owned. Wiring sets it after the bank windows are built and clears it before they go, so
    // it is null at both ends of the host's life and each use tests it.
    BankWindows* bankWindows = nullptr; // the sound-file manager's searches

  private:
    // These pointers turn null by themselves when the widgets are destroyed, which can happen
    // before this host goes. That is why the methods test them and fall back to a neutral answer
    // such as 0, false or an empty string.
    QPointer<TMainForm> form_;
    QPointer<TTracksGrid> grid_;
};

// The pool asks for a default SoundFont when its file vanished.
class MainPoolHost : public banks::IPoolHost
{
  public:
    bool SelectingDefaultSf2() const override { return mainwindow::DefaultSoundFont.SelectingDefaultSf2; }
    void SetDefSf2FileClick() override { mainwindow::SetDefSf2FileClick(); }
};

// Owns the hosts and the bank windows and ties their registration to its own lifetime: the
// constructor registers, the destructor takes back.
class Wiring : public SoundSourceWindows
{
  public:
    Wiring(TMainForm& form, TTracksGrid& grid)
        : form_(&form), assignHost_(form, grid), songHost_(form), sfArkView_(form)
    {
        banks::SetSfArkView(&sfArkView_);
        // The settings file has to be set before the instrument table is loaded in the next step.
        banks::Sf2Overrides().SetSettingsFile(form.Settings().iniFile);
        banks::Sf2Overrides().LoadInstrumentTableFile();
        mainwindow::InstallSoundSourceReader();
        song::SetSongHost(&songHost_);
        mainwindow::SetAssignHost(&assignHost_);
        AddCommands(form);
        // Comes after the hosts are registered; until the pointer is passed on below, the
        // assignment host works without bank windows.
        bankWindows_ = InstallBankWindows(form, grid);
        assignHost_.bankWindows = bankWindows_.get();
    }
    // Runs before the members are destroyed, so nothing registered is left pointing at a dead
    // host. The song and assignment hosts are removed only if they are still the ones installed
    // here; a host that someone else has set since then stays.
    ~Wiring() override
    {
        assignHost_.bankWindows = nullptr;
        if (&song::Host() == &songHost_) song::SetSongHost(nullptr);
        if (&mainwindow::AssignHostInstance() == &assignHost_) mainwindow::SetAssignHost(nullptr);
        // The pool may not exist, or may already be gone.
        if (banks::Sf2Pool) banks::Sf2Pool->SetHost(nullptr);
        banks::SetSfArkView(nullptr);
    }

    void ReadOverrides() override
    {
        songHost_.DefaultSf2(); // the overrides and the lookups start from the open default
        if (banks::Sf2Pool) banks::Sf2Pool->SetHost(&poolHost_);
        // Takes the stored choice from the form into the assignment; the F3 command copies it back
        // after each run, so the two stay in step.
        if (form_) mainwindow::Assigning.AssignToAll = form_->AssignToAll;
        bankWindows_->StartUp(); // the alternatives and the index come first
        // bankWindows_ is used without a test because the constructor has set it and nothing here
        // resets it.
        banks::Sf2Overrides().ReadOverrides("", bankWindows_->OverrideSources());
    }

  private:
    void AddCommands(TMainForm& form)
    {
        QMenu* fileMenu = form.Ui().mnuFile;
        QMenu* toolsMenu = form.Ui().mnuTools;

        auto* setDefault = new QAction("Set default SoundFont file", &form);
        setDefault->setObjectName("SetDefSf2File");
        setDefault->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
        setDefault->setStatusTip("SoundFont use by all tracks by default");
        QObject::connect(setDefault, &QAction::triggered, &form, [this] { SetDefaultSoundFont(); });
        // insertAction places the command directly above Exit in the File menu.
        fileMenu->insertAction(form.Ui().Exit1, setDefault);

        auto* assignFile = assignFile_ = toolsMenu->addAction("Assign SoundFont file");
        assignFile->setObjectName("AssignSf2File");
        assignFile->setShortcut(Qt::Key_F3);
        QObject::connect(assignFile, &QAction::triggered, &form, [this] {
            mainwindow::AssignSf2FileClick();
            // The user may have changed "assign to all" during the command, so the form gets the
            // new value.
            if (form_) form_->AssignToAll = mainwindow::Assigning.AssignToAll;
        });
        auto* assignPreset = assignPreset_ = toolsMenu->addAction("Assign Preset");
        assignPreset->setObjectName("AssignPreset");
        assignPreset->setShortcut(Qt::Key_F4);
        QObject::connect(assignPreset, &QAction::triggered, &form, [] { mainwindow::AssignPresetClick(); });
    }

    void SetDefaultSoundFont()
    {
        mainwindow::SetDefSf2FileClick();
        // Read back from the bank code even if the choice was cancelled; the form then simply gets
        // the value in force.
        if (form_) form_->DefaultSf2File = banks::DefaultSf2File;
    }

    // The same action objects as in the Tools menu, so their shortcuts and enabled state are
    // shared with whoever shows them. They belong to the menu and must not be deleted by the
    // caller.
    std::vector<QAction*> TrackActions() const override { return {assignFile_, assignPreset_}; }

    QPointer<TMainForm> form_;
    QAction* assignFile_ = nullptr;
    QAction* assignPreset_ = nullptr;
    AssignWindowsHost assignHost_;
    GuiSongHost songHost_;
    SfArkWaitView sfArkView_; // the "Processing..." window of sfArk extractions
    MainPoolHost poolHost_;
    // Declared last and therefore destroyed first, while the hosts above still exist.
    std::unique_ptr<BankWindows> bankWindows_;
};

} // namespace

// The hosts stay registered only while the returned object lives, so dropping the result undoes
// the installation at once.
std::unique_ptr<SoundSourceWindows> InstallSoundSources(TMainForm& form, TTracksGrid& grid)
{
    return std::make_unique<Wiring>(form, grid);
}

} // namespace mainwindow::ui
