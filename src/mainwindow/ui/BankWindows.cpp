#include "mainwindow/ui/BankWindows.h"

#include "banks/Alternatives.h"
#include "banks/Sf2Pool.h"
#include "banks/SoundFileIndex.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/SFManagerForm.h"
#include "banks/ui/Sf2OverrideForm.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/Paths.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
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
    bool SoundFileButtonEnabled() const override { return mainwindow::TrackHasSoundFont(); }
    void AssignFileToTrack(const std::string& file, int track) override
    {
        if (track < 1 || track > song::NumTracks || track > song::MaxTracks) return;
        mainwindow::AssignSf2FileAll(file, song::Tracks[track].MidiChnl, mainwindow::TUSEWHAT{2, 5}, false);
    }
    void AssignPresetFromFile(int track, int progNum, const std::string& file) override
    {
        mainwindow::Assign_Preset(track, progNum, file, false, mainwindow::TUSEWHAT{2}, 0, -1);
    }
    void SetReassigning(bool on) override { mainwindow::Assigning.Reassigning = on; }
    bool SongLoaded() const override
    {
        return mainwindow::SongFiles.ArrLoaded || (form_ && platform::FileExists(form_->MidiFileName));
    }
    bool ArrangementOpen() const override { return form_ && !form_->ArrFilename.empty(); }
    void PlayClick() override
    {
        if (form_ && form_->Hooks().playClick) form_->Hooks().playClick();
    }

  private:
    QPointer<TMainForm> form_;
    QPointer<TTracksGrid> grid_;
};

// Waits for the index: the GUI thread keeps painting (user input waits), other threads sleep.
void WaitForIndex(const std::function<bool()>& done)
{
    const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!done()) {
        if (gui) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(gui ? 5 : 20));
    }
}

class ProgramBankWindows : public BankWindows
{
  public:
    ProgramBankWindows(TMainForm& form, TTracksGrid& grid) : form_(&form), host_(form, grid)
    {
        banks::ui::SetBankHost(&host_);
        index().SetSettingsFile(form.Settings().iniFile);
        index().SetWaiter(WaitForIndex);
        form.Hooks().saveKnownBanks = [this] {
            if (!index().SaveKnowSf2FolderFiles()) song::BadIniFile();
        };
        AddCommands(form);
    }
    ~ProgramBankWindows() override
    {
        index().CancelScan();
        index().SetWaiter(nullptr);
        if (&banks::ui::BankHost() == &host_) banks::ui::SetBankHost(nullptr);
    }

    void StartUp() override
    {
        if (!form_ || manager_) return;
        banks::Sf2Alternatives().Load(form_->Settings().iniFile, form_->BuiltInGMFile, banks::DefaultSf2File);
        manager_ = new banks::ui::TSFManagerForm(index(), form_); // loads the cache, starts the scan
        overrides_ = new banks::ui::TSf2OverrideForm(banks::Sf2Overrides(), banks::Sf2Alternatives(), index(),
                                                     manager_, form_);
        // The manager's play button follows the song's end.
        auto previous = form_->Hooks().playEnded;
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
        StartUp();
        if (!overrides_) return;
        if (overrides_->isVisible())
            overrides_->raise();
        else
            overrides_->exec();
    }

    void ShowSoundFileManager() override
    {
        StartUp();
        if (!manager_ || managerOpen_ || song::NumMidiTracks < 1) return;
        managerOpen_ = true;
        manager_->exec();
        managerOpen_ = false;
    }

  private:
    static banks::TSoundFileIndex& index() { return banks::SoundFileIndex(); }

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
        QToolButton* button = form.Ui().btnSFManager;
        button->setToolTip("Display Sound File Manager");
        QObject::connect(button, &QToolButton::clicked, &form, [this] { ShowSoundFileManager(); });
    }

    QPointer<TMainForm> form_;
    MainBankHost host_;
    QPointer<banks::ui::TSFManagerForm> manager_;
    QPointer<banks::ui::TSf2OverrideForm> overrides_;
    bool managerOpen_ = false;
};

} // namespace

std::unique_ptr<BankWindows> InstallBankWindows(TMainForm& form, TTracksGrid& grid)
{
    return std::make_unique<ProgramBankWindows>(form, grid);
}

} // namespace mainwindow::ui
