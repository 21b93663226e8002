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

QString ItemCaption(bool show)
{
    return show ? "Do not show Play Controls" : "Show Play Controls";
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
    QAction* item = form.Ui().mnuView->addAction(ItemCaption(ShowOption(settings)));
    item->setObjectName("Playcontrols1");
    controls->playControlsOptionOff = [item] { item->setText(ItemCaption(false)); };
    // The item switches the option; the window shows exactly while the option is on and a song plays.
    QObject::connect(item, &QAction::triggered, controls, [&form, controls, item, settings] {
        const bool show = !ShowOption(settings);
        platform::IniFile ini(settings);
        shell::WriteBool(ini, shell::keys::PlayControlShow, show);
        item->setText(ItemCaption(show));
        controls->setVisible(show && form.Document().Playing());
    });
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
