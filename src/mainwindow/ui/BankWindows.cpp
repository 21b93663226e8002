/*
 * Connects the sound-bank dialogs to the main window in both directions. The dialogs call back
 * through a host object that reads the form, the grid and the global song state, while menu
 * commands, form hooks and song signals drive the dialogs. InstallBankWindows returns the owner of
 * these links: its constructor registers the host, the notices and the index settings, and its
 * destructor withdraws the host, so the result has to be kept while the dialogs are in use. The
 * manager and override windows come later, from StartUp, which both show commands also call.
 * Previews take a separate path, through a stateless adapter to the live engine.
 */
#include "mainwindow/ui/BankWindows.h"

#include "banks/Alternatives.h"
#include "banks/Sf2Pool.h"
#include "banks/SoundFileIndex.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/GigaDimsForms.h"
#include "banks/ui/GroupFileForm.h"
#include "banks/ui/GuiNotices.h"
#include "banks/ui/PresetViews.h"
#include "banks/ui/PresetsDlg.h"
#include "banks/ui/SFManagerForm.h"
#include "banks/ui/Sf2OverrideForm.h"
#include "engine/Render.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/LiveEngine.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/Paths.h"
#include "playback/VstProgramSource.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstProbe.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <chrono>
#include <thread>

namespace mainwindow::ui {

namespace {

// The bank windows' view of the main window.
class MainBankHost : public banks::ui::BankWindowsHost
{
  public:
    MainBankHost(TMainForm& form, TTracksGrid& grid) : form_(&form), grid_(&grid) {}

    std::string SettingsFile() const override { return form_ ? form_->Settings().iniFile : std::string(); }
    std::string BuiltInGMFile() const override { return form_ ? form_->BuiltInGMFile : std::string(); }
    std::optional<std::string> ChooseSoundFile(const std::string& title, const std::string& initialFile,
                                               int& bank, int& preset) override
    {
        return mainwindow::AssignHostInstance().ChooseSoundFile(title, initialFile, bank, preset);
    }
    int FocusedTrack() const override { return grid_ ? grid_->GetFocusedTrack() : 0; }
    std::unique_ptr<banks::IProgramSource> TrackPrograms(int track) override
    {
        // Tracks count from 1, so the number has to lie within both the song's count and the
        // table's size before the row is read. With NumTracks 4, tracks 0 and 5 give null, as does
        // a track without a VST instrument.
        if (track < 1 || track > song::NumTracks || track > song::MaxTracks || !song::Tracks[track].VSTInstrument)
            return nullptr;
        return std::make_unique<playback::TVstProgramSource>(*song::Tracks[track].VSTInstrument);
    }
    bool SoundFileButtonEnabled() const override { return mainwindow::TrackHasSoundFont(); }
    void AssignFileToTrack(const std::string& file, int track) override
    {
        if (track < 1 || track > song::NumTracks || track > song::MaxTracks) return;
        // The row serves only to find the MIDI channel; the assignment is given that channel, not
        // the track number.
        mainwindow::AssignSf2FileAll(file, song::Tracks[track].MidiChnl, mainwindow::TUSEWHAT{2, 5}, false);
    }
    void AssignPresetFromFile(int track, int progNum, const std::string& file) override
    {
        // The last two arguments are preset and bank, in that order, which is the reverse of
        // AssignPreset's own parameters below. Here they are 0 and -1.
        mainwindow::Assign_Preset(track, progNum, file, false, mainwindow::TUSEWHAT{2}, 0, -1);
    }
    void SetReassigning(bool on) override { mainwindow::Assigning.Reassigning = on; }
    bool SongLoaded() const override
    {
        // Either condition is enough. A MIDI file name counts only while the file exists on disk,
        // so a name left over from a deleted file does not make a song loaded.
        return mainwindow::SongFiles.ArrLoaded || (form_ && platform::FileExists(form_->MidiFileName));
    }
    bool ArrangementOpen() const override { return form_ && !form_->ArrFilename.empty(); }
    void PlayClick() override
    {
        if (form_ && form_->Hooks().playClick) form_->Hooks().playClick();
    }
    bool RomWarning() const override { return banks::BankOptions().RomWarning; }
    // The grid answers with a number in which 0 already means selected, so it must be compared
    // with 0 and not used as a bool.
    bool TrackSelected(int track) const override { return grid_ && grid_->IsTrackSelected(track) >= 0; }
    bool AssignPreset(int track, int progNum, const std::string& file, int bank, int preset,
                      bool letUserChoose) override
    {
        const bool set = mainwindow::Assign_Preset(
            track, progNum, file, false, letUserChoose ? mainwindow::TUSEWHAT{1, 5} : mainwindow::TUSEWHAT{1},
            preset, bank);
        // The document is told whatever Assign_Preset returned; the result itself only goes back
        // to the caller.
        mainwindow::Document().TrackChanged(track, mainwindow::TrackValue::SoundSource);
        return set;
    }
    void ArrHasChanged() override { mainwindow::Document().ArrHasChanged(true); }
    void RepaintTracksGrid() override { mainwindow::AssignHostInstance().RepaintGrid(); }
    banks::RPresetData* CurrPresetData() const override { return mainwindow::Assigning.CurrPresetData; }
    void SetCurrPresetData(banks::RPresetData* preset) override
    {
        mainwindow::Assigning.CurrPresetData = preset;
    }
    const banks::RInstData* CurrInstData() const override
    {
        // The field's type is less specific than the one the bank windows use. The cast holds only
        // while every writer stores an RInstData there, as the setter below does.
        return static_cast<const banks::RInstData*>(mainwindow::Assigning.CurrInstData);
    }
    void SetCurrInstData(const banks::RInstData* inst) override { mainwindow::Assigning.CurrInstData = inst; }
    bool EngineRunning() const override { return engine::RenderThread.load() != nullptr; }
    void NewPreset(int track) override
    {
        // The pointer is read once, so the test and the call use the same value even if another
        // thread changes RenderThread in between. Without an engine nothing happens.
        if (engine::TRender* r = engine::RenderThread.load()) r->NewPreset(track);
    }
    std::optional<int> VstCatalogueKind(const std::string& file) const override
    {
        using playback::vst::VstKind;
        const playback::vst::TVstCatalogue* catalogue = playback::vst::VstCatalogue;
        // The answer has three values: 1 for an instrument, 0 for an effect, and none when there
        // is no catalogue or the file is in neither list. Row 0 is a valid hit, hence the tests
        // for >= 0, and a file found in both lists counts as an instrument.
        if (!catalogue) return std::nullopt;
        if (catalogue->FindRow(VstKind::Instruments, file) >= 0) return 1;
        if (catalogue->FindRow(VstKind::Effects, file) >= 0) return 0;
        return std::nullopt;
    }
    std::function<int(const std::string&)> VstProbe() const override
    {
        // Nothing is probed until the returned function is called. It captures nothing, so it does
        // not depend on this host's lifetime. Any status other than Ok becomes -1, which keeps a
        // failed probe apart from 0, an effect.
        return [](const std::string& file) {
            const playback::vst::ProbeResult result = playback::vst::ProbeFile(file);
            if (result.status != playback::vst::ProbeStatus::Ok) return -1;
            return result.identity.isSynth() ? 1 : 0;
        };
    }

    banks::ui::IPreviewEngine* PreviewEngine() override { return &LivePreview(); }
    QWidget* KeyboardWindow() override
    {
        return form_ && form_->Hooks().previewKeyboard ? form_->Hooks().previewKeyboard() : nullptr;
    }
    void ReleaseKeyboardWindow() override
    {
        if (form_ && form_->Hooks().releasePreviewKeyboard) form_->Hooks().releasePreviewKeyboard();
    }
    bool KeyboardKey(QKeyEvent* event, bool down) override
    {
        // Only the key code and the direction are passed on. Without the hook the answer is false,
        // meaning the key was not taken.
        return form_ && form_->Hooks().previewKeyboardKey &&
               form_->Hooks().previewKeyboardKey(event->key(), down);
    }

  private:
    // Both pointers turn null when Qt destroys their object, which is why the methods above test
    // them first and fall back to an empty string, 0, false or null.
    QPointer<TMainForm> form_;
    QPointer<TTracksGrid> grid_;
};

// Waits for the index: the GUI thread keeps painting (user input waits), other threads sleep.
void WaitForIndex(const std::function<bool()>& done)
{
    const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!done()) {
        // Painting, timers and queued signals are still handled, but clicks and keys are held
        // back, so the user cannot start another command in the middle of the wait.
        if (gui) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        // The sleep keeps the loop from spinning when no events are pending. The condition is
        // tested once a round, so the GUI thread notices the end after about 25 ms at most, unless
        // an event handler takes longer.
        std::this_thread::sleep_for(std::chrono::milliseconds(gui ? 5 : 20));
    }
}

class ProgramBankWindows : public BankWindows
{
  public:
    ProgramBankWindows(TMainForm& form, TTracksGrid& grid) : form_(&form), host_(form, grid)
    {
        // The host is registered by address, so this object must stay where it was built; holding
        // it through a unique_ptr ensures that.
        banks::ui::SetBankHost(&host_);
        banks::SetDefaultNotices(&banks::ui::GuiNotices());
        // The settings file and the waiter are given to the shared index before StartUp builds the
        // manager, because that construction already loads the cache and starts the scan.
        index().SetSettingsFile(form.Settings().iniFile);
        index().SetWaiter(WaitForIndex);
        form.Hooks().saveKnownBanks = [this] {
            if (!index().SaveKnowSf2FolderFiles()) song::BadIniFile();
        };
        AddCommands(form);
        AddPresetViews(form);
        // The picker's KeyPressed takes 27, 38 and 40 for Escape, Up and Down instead of Qt's
        // values, so these three keys are translated. Any other key, or no visible picker, gives
        // false: the key was not taken.
        form.Hooks().presetsKeyPressed = [](int key) {
            banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg();
            if (!picker) return false;
            switch (key) {
            case Qt::Key_Escape:
                return picker->KeyPressed(27);
            case Qt::Key_Up:
                return picker->KeyPressed(38);
            case Qt::Key_Down:
                return picker->KeyPressed(40);
            default:
                return false;
            }
        };
    }
    ~ProgramBankWindows() override
    {
        index().CancelScan();
        index().SetWaiter(nullptr);
        // The notices, and the host on the next line, are withdrawn only if they are still the
        // ones set by the constructor, so a replacement installed since then stays in force.
        if (&banks::DefaultNotices() == &banks::ui::GuiNotices()) banks::SetDefaultNotices(nullptr);
        if (&banks::ui::BankHost() == &host_) banks::ui::SetBankHost(nullptr);
    }

    void StartUp() override
    {
        // Lets StartUp be called repeatedly: once the manager exists, later calls return here, and
        // the playEnded hook is not chained a second time.
        if (!form_ || manager_) return;
        // The default file is read as it stands at this moment, so the default SoundFont has to be
        // open by now. The override window below is handed the alternatives after they are loaded.
        banks::Sf2Alternatives().Load(form_->Settings().iniFile, form_->BuiltInGMFile, banks::DefaultSf2File);
        manager_ = new banks::ui::TSFManagerForm(index(), form_); // loads the cache, starts the scan
        overrides_ = new banks::ui::TSf2OverrideForm(banks::Sf2Overrides(), banks::Sf2Alternatives(), index(),
                                                     manager_, form_);
        // The manager's play button follows the song's end.
        auto previous = form_->Hooks().playEnded;
        // The handler found in the hook is kept and called first, so this one extends the chain
        // and does not replace it.
        form_->Hooks().playEnded = [this, previous] {
            if (previous) previous();
            if (manager_ && manager_->isVisible()) manager_->btnPlayClick(nullptr);
        };
    }

    banks::TOverrideSources OverrideSources() override
    {
        return banks::ui::OverrideSources(banks::Sf2Alternatives(), index());
    }
    banks::RPresetData* FindDefBankPreset(int bank, int preset) override
    {
        return index().FindDefBankPreset(bank, preset);
    }
    void AddToHistoryList(const std::string& file) override { index().AddToHistoryList(file); }

    void ShowOverrides() override
    {
        // The command can be chosen before the first start-up has run, so the windows are made
        // here if necessary.
        StartUp();
        if (!overrides_) return;
        // exec runs its own event loop until the window closes. A window that is already up is
        // therefore brought to the front and not run again.
        if (overrides_->isVisible())
            overrides_->raise();
        else
            overrides_->exec();
    }

    void ShowSoundFileManager() override
    {
        StartUp();
        // The menu command and the tool button both arrive here. managerOpen_ is true for as long
        // as exec runs, so a call made from inside that loop returns at once. A song without MIDI
        // tracks opens nothing.
        if (!manager_ || managerOpen_ || song::NumMidiTracks < 1) return;
        managerOpen_ = true;
        manager_->exec();
        managerOpen_ = false;
    }

    void PresetShown(int track) override
    {
        // No work is lost by skipping hidden tabs, since SynthPageChange refills the views when
        // one of them is shown.
        if (PresetTabShown() && TrackPlaysBank(track)) RefreshPresetViews(track);
    }

    void CreateGroupFile() override
    {
        if (banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg()) picker->hide();
        const int track = host_.FocusedTrack();
        if (!form_ || track < 1 || track > song::NumTracks) return;
        banks::ui::TGroupFileForm editor(form_);
        const song::TrackInfoRec& row = song::Tracks[track];
        // A row without programs fails this test, and the editor then opens without a group, as it
        // does when the current program's bank is of another type.
        if (row.currProg < row.Progs.size()) {
            const auto& bank = row.Progs[row.currProg].Sf2;
            if (bank && bank->FileType == banks::ftGroup) {
                // The name has to be set first, because OpenGroup is called without one.
                editor.GrpFile = bank->FileName;
                editor.OpenGroup();
            }
        }
        editor.exec();
    }

  private:
    static banks::TSoundFileIndex& index() { return banks::SoundFileIndex(); }

    // The views of the synth tabs "Preset data" and "Instruments", refilled when one of those
    // tabs is shown and when the focused track or its preset changes there.
    void AddPresetViews(TMainForm& form)
    {
        layers_ = new banks::ui::TLayersForm;
        splits_ = new banks::ui::TSplitsForm;
        form.SetSynthTabWindow(SynthPage::PresetData, layers_);
        form.SetSynthTabWindow(SynthPage::Instruments, splits_);
        // layers_ is the context object here and for trackFocused below, so both connections end
        // when that view is destroyed.
        if (QTabWidget* tabs = form.SynthPageControl())
            QObject::connect(tabs, &QTabWidget::currentChanged, layers_, [this] { SynthPageChange(); });
        form.Hooks().hideGigaDimensions = [] {
            if (banks::ui::TfGigaDims* dims = banks::ui::ExistingGigaDims()) dims->hide();
        };
        QObject::connect(&form.Song(), &SongSignals::trackFocused, layers_, [this](int track) {
            // The picker hears of every focus change, before the tab test, because it can be open
            // while some other synth tab is shown.
            if (banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg())
                picker->FocusedTrackChanged();
            if (!PresetTabShown()) return;
            mainwindow::CheckSelPresetData();
            if (TrackPlaysBank(track)) RefreshPresetViews(track);
        });
    }

    bool PresetTabShown() const
    {
        const QTabWidget* tabs = form_ ? form_->SynthPageControl() : nullptr;
        // The tab order must match the SynthPage values, as the index is compared with them
        // directly. A missing form or tab control gives -1, which matches neither page.
        const int page = tabs ? tabs->currentIndex() : -1;
        return page == static_cast<int>(SynthPage::PresetData) ||
               page == static_cast<int>(SynthPage::Instruments);
    }

    static bool TrackPlaysBank(int track)
    {
        // The range test also turns away the 0 that FocusedTrack gives when the grid is gone.
        // Tracks with a VST instrument are left out because they have no bank preset to list.
        return track >= 1 && track <= song::NumTracks && !song::Tracks[track].VSTInstrument;
    }

    void RefreshPresetViews(int track)
    {
        if (!layers_) return;
        layers_->ListPresets(track);
        layers_->LayersUpdate();
    }

    void SynthPageChange()
    {
        const QTabWidget* tabs = form_ ? form_->SynthPageControl() : nullptr;
        if (!tabs) return;
        if (!PresetTabShown()) {
            // Reached when the user leaves both preset tabs; the dimensions window would otherwise
            // stay open over an unrelated page.
            if (banks::ui::TfGigaDims* dims = banks::ui::ExistingGigaDims()) dims->hide();
            return;
        }
        const int track = host_.FocusedTrack();
        if (!TrackPlaysBank(track)) return;
        mainwindow::CheckSelPresetData();
        // ListPresets gets -1 here; the focused track serves only for the test above. A focus
        // change passes the real number.
        RefreshPresetViews(-1);
        if (tabs->currentIndex() == static_cast<int>(SynthPage::Instruments) && splits_)
            splits_->ShowGigaDims();
    }

    // The actions and the tool button only forward to the public methods. Conditions such as a
    // missing track are tested there, and the actions themselves stay enabled.
    void AddCommands(TMainForm& form)
    {
        QMenu* tools = form.Ui().mnuTools;
        auto* overrides = tools->addAction("Define Default SoundFont Overrides");
        overrides->setObjectName("DefineSf2Overrides");
        overrides->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        overrides->setStatusTip("Define SoundFonts/Presets to override the Default");
        QObject::connect(overrides, &QAction::triggered, &form, [this] { ShowOverrides(); });
        auto* manager = tools->addAction("Sound File Manager");
        manager->setObjectName("SoundFileManager");
        manager->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        QObject::connect(manager, &QAction::triggered, &form, [this] { ShowSoundFileManager(); });
        auto* group = tools->addAction("Create Group file");
        group->setObjectName("CreateGroupfile1");
        group->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
        group->setStatusTip("Make your own \"GM\" SoundFont!");
        QObject::connect(group, &QAction::triggered, &form, [this] { CreateGroupFile(); });
        QToolButton* button = form.Ui().btnSFManager;
        button->setToolTip("Display Sound File Manager");
        QObject::connect(button, &QToolButton::clicked, &form, [this] { ShowSoundFileManager(); });
    }

    QPointer<TMainForm> form_;
    MainBankHost host_;
    QPointer<banks::ui::TSFManagerForm> manager_;
    QPointer<banks::ui::TSf2OverrideForm> overrides_;
    QPointer<banks::ui::TLayersForm> layers_;
    QPointer<banks::ui::TSplitsForm> splits_;
    bool managerOpen_ = false;
};

} // namespace

namespace {

// The live engine in keyboard mode as the bank windows' previews drive it.
class LivePreviewEngine : public banks::ui::IPreviewEngine
{
  public:
    bool EngineExists() const override { return engine::RenderThread.load() != nullptr; }
    bool KeyboardMode() const override
    {
        const engine::TRender* r = engine::RenderThread.load();
        // Without an engine this is false, so StopKeyboard can rely on it alone.
        return r && r->PlayMode.load() == engine::PlayModes::PlayKeyboard;
    }
    bool StartKeyboard() override
    {
        return TLiveEngine::Instance().Start(engine::PlayModes::PlayKeyboard) != nullptr;
    }
    void PlayPreviewNote(int key, int velocity) override
    {
        // The velocity comes before the key in this call, the reverse of this method's parameters.
        if (engine::TRender* r = engine::RenderThread.load())
            r->PlayOneNote(-1, -1, 0, true, true, velocity, key);
    }
    void AllLiveKeysOff() override
    {
        if (engine::TRender* r = engine::RenderThread.load()) r->AllLiveKeysOff();
    }
    bool ProcessingNotes() const override { return false; } // key releases take effect at the next block
    void StopKeyboard() override
    {
        // A run in any other mode, such as the song playing, is left alone when a preview ends.
        if (KeyboardMode()) TLiveEngine::Instance().StopAndWait(10000);
    }
};

} // namespace

banks::ui::IPreviewEngine& LivePreview()
{
    // Built at the first call and kept until the program ends, so callers may hold the reference.
    // It has no fields: each method looks up the current engine again.
    static LivePreviewEngine engine;
    return engine;
}

std::unique_ptr<BankWindows> InstallBankWindows(TMainForm& form, TTracksGrid& grid)
{
    return std::make_unique<ProgramBankWindows>(form, grid);
}

} // namespace mainwindow::ui
