// The play-controls window in the program: the main window's View item, the show and hide around
// a song play, the caption of the song and the position texts of the synth panel.
#include "editors/ui/PlayControls.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "platform/IniFile.h"
#include "playback/ui/SynthForm.h"
#include "shell/SettingsKeys.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>

namespace editors::ui {

namespace {

bool ShowOption(const std::string& settingsFile)
{
    return shell::ReadBool(platform::MemIniFile(settingsFile), shell::keys::PlayControlShow);
}

} // namespace

TPlayControlsForm* InstallPlayControls(mainwindow::ui::TMainForm& form, playback::ui::TSynthForm& panel)
{
    const std::string settings = form.Settings().iniFile;
    auto* controls = new TPlayControlsForm(settings, &form);
    controls->ConnectPanel(panel);
    controls->hide();
    controls->focusMainWindow = [&form] {
        if (form.isVisible() && !form.isMinimized()) form.activateWindow();
    };
    // The main window's View item and its page changes reach the window through its hooks; the item
    // switches the option (the program keeps the settings window's box in step with it).
    auto& h = form.Hooks();
    h.playControlsOn = [settings] { return ShowOption(settings); };
    h.showPlayControlsWindow = [controls](bool show) {
        if (show)
            controls->show();
        else if (!controls->Alwaysontop1->isChecked())
            controls->hide();
    };
    h.togglePlayControls = [&form, controls, settings] {
        const bool show = !ShowOption(settings);
        platform::IniFile ini(settings);
        shell::WriteBool(ini, shell::keys::PlayControlShow, show);
        controls->setVisible(show && form.Document().Playing());
    };
    QObject::connect(&form.Song(), &mainwindow::ui::SongSignals::playStateChanged, controls,
                     [controls, settings](bool playing) {
                         if (playing)
                             controls->setVisible(ShowOption(settings));
                         else if (!controls->Alwaysontop1->isChecked())
                             controls->hide();
                     });
    QObject::connect(&form.Song(), &mainwindow::ui::SongSignals::songOpened, controls, [controls] {
        const QString name = QFileInfo(QString::fromStdString(mainwindow::SongFiles.MidiFileName)).completeBaseName();
        if (!name.isEmpty()) controls->setWindowTitle(name);
    });
    auto previous = panel.ports.positionText;
    panel.ports.positionText = [controls, previous](const QString& text) {
        if (previous) previous(text);
        if (controls->isVisible()) controls->stRenderInfo->setText(text);
    };
    return controls;
}

} // namespace editors::ui
