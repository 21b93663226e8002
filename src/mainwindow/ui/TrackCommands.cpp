/*
 * Brings the track commands of the tracks page together: menu items, keys, buttons and grid
 * signals lead to a handful of click methods. SoloClick, MuteTracksClick and the double-click take
 * the grid's focus and selection from Choice and pass them to the free functions of the same name
 * in mainwindow, while pmPSMClick writes to the track table itself. The play-state code reaches
 * the engine and the windows through StatesHost, which the constructor registers and the
 * destructor takes out again.
 */
#include "mainwindow/ui/TrackCommands.h"
#include "mainwindow/ui/TrackEditForm.h"

#include "engine/Render.h"
#include "mainwindow/PlayStates.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

namespace mainwindow::ui {

using song::NumTracks;
using song::Tracks;

// The play states' view of the windows: the engine releases notes; the grid, the mixer's mute
// boxes and the piano roll follow the document's TrackChanged(PlayState) that comes after each
// of the calls below.
class TTrackCommands::StatesHost final : public PlayStatesHost
{
  public:
    explicit StatesHost(TMainForm& form) : form_(form) {}
    bool EngineExists() override { return engine::RenderThread.load() != nullptr; }
    bool EnginePlaying() override { return form_.Document().Playing(); }
    void AllTrackNotesOff(int track) override
    {
        // The pointer is loaded once, so the test and the call use the same value even if the
        // global one changes in between.
        if (engine::TRender* r = engine::RenderThread.load()) r->AllTrackNotesOff(track);
    }
    void SetTracksCheckedStatus() override { form_.Grid()->viewport()->update(); }
    void RepaintPianoRoll() override
    {
        if (QFrame* strip = form_.Ui().pbAllNotes) strip->update();
    }
    void SetEditMuteButton(bool down) override
    {
        if (TTrackEditForm* edit = form_.TrackEdit()) {
            // The button is only being brought in line with the state; with its signals blocked,
            // nothing connected to it takes this for a user's action.
            const QSignalBlocker quiet(edit->btnMute);
            edit->btnMute->setChecked(down);
        }
    }
    void ShowTrackActivity() override { form_.Grid()->ShowTrack_Activity(); }
    bool DoubleClickSolos() override
    {
        // The settings file is read again at each call, so a changed setting counts from the next
        // double-click once it is written. The value 1 means solo, any other does not.
        const platform::MemIniFile ini(form_.Settings().iniFile);
        return shell::ReadInt(ini, shell::keys::TrackDoubleClick) == 1;
    }

  private:
    TMainForm& form_;
};

TTrackCommands::TTrackCommands(TMainForm& form, const std::vector<QAction*>& extraItems)
    : QObject(&form), form_(form), host_(new StatesHost(form))
{
    setObjectName("TrackCommands");
    // From here on the play-state functions use this host. The destructor has to withdraw it
    // before it is deleted.
    SetPlayStatesHost(host_);
    const MainFormUi& ui = form.Ui();
    QMenu* menu = ui.pmTracksInfo;
    for (QAction* a : extraItems)
        menu->addAction(a);
    // "SF2 File" and "SF2 Preset" in the grid's header give the same two commands.
    if (extraItems.size() >= 2) {
        // The order of extraItems matters: entry 0 goes to the SoundFont file button and entry 1
        // to the preset button. With fewer than two entries neither button is connected.
        connect(form.Grid()->HeaderButton("btnSelSF2File"), &QToolButton::clicked, extraItems[0],
                &QAction::trigger);
        connect(form.Grid()->HeaderButton("btnSelPreset"), &QToolButton::clicked, extraItems[1],
                &QAction::trigger);
    }
    menu->addSeparator();
    Item("Solo", "Solo track", QKeySequence(Qt::CTRL | Qt::Key_P), [this] { SoloClick(); });
    Item("MuteTracks", "Mute notes in track(s)", QKeySequence(Qt::CTRL | Qt::Key_M),
         [this] { MuteTracksClick(false); });
    Item("InactivateTrack", "Inactivate all events in track(s)", QKeySequence(Qt::CTRL | Qt::Key_I),
         [this] { MuteTracksClick(true); });
    Item("ShowAll", "Restore defaults", QKeySequence(Qt::ALT | Qt::Key_Backspace),
         [this] { ShowAllClick(); });
    menu->addSeparator();
    // Their keys belong to the grid (it has the focus on the tracks page).
    menu->addAction("Rename track", form.Grid(), &TTracksGrid::RenameTrackClick)
        ->setObjectName("RenameTrack");
    menu->addAction("Select all", form.Grid(), &TTracksGrid::Selectall1Click)->setObjectName("Selectall1");

    // Hidden items: their keys only.
    AddTracksPageKey(form, "Solotrack1", Qt::Key_F7, this, [this] { SoloClick(); });
    // The flag is the one difference between F8 and F9: false mutes the notes, true inactivates
    // all events of the track.
    AddTracksPageKey(form, "Mutetracks1", Qt::Key_F8, this, [this] { MuteTracksClick(false); });
    AddTracksPageKey(form, "Inactivate1", Qt::Key_F9, this, [this] { MuteTracksClick(true); });

    connect(ui.btnPlaySolo, &QPushButton::clicked, this, &TTrackCommands::SoloClick);
    connect(ui.btnPlayAll, &QPushButton::clicked, this, &TTrackCommands::ShowAllClick);
    ui.btnPlayAll->setToolTip("Restore defaults - play all tracks");

    TTracksGrid* grid = form.Grid();
    connect(grid, &TTracksGrid::muteBoxClicked, this, &TTrackCommands::TrackMuteBoxClick);
    connect(grid, &TTracksGrid::rowDoubleClicked, this, &TTrackCommands::TrackInfoGridDblClick);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [grid, menu](const QPoint& pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });

    // "PSM": the pitch-shifting method of the selected tracks.
    auto* pitch = new QMenu(grid);
    pitch->setObjectName("pmPitchMethod");
    auto* group = new QActionGroup(pitch);
    const char* const methods[] = {"Standard (Fast)", "Perfect Pitch S (Slower)", "Perfect Pitch X (X3m)"};
    // The position m is at once the menu entry's index and the number stored in PerfectPitch, so
    // the captions must stay in the order of those numbers.
    for (int m = 0; m < 3; ++m) {
        QAction* a = pitch->addAction(methods[m]);
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, m] { pmPSMClick(m); });
    }
    pitch->addSeparator();
    QAction* explain = pitch->addAction("Explanations...");
    explain->setObjectName("Explanations2");
    connect(explain, &QAction::triggered, this, [] {
        platform::qt::MessageBoxes::Info(
            "Since version 1.100 the pitch shifting method is a track property\nand thus moved to the Tracks "
            "list "
            "where you can choose between the\nStandard method and the Perfect Pitch method for each track "
            "separately.\nThe choice is saved in the Arrangement. Try the Perfect Pitch method only\nif you "
            "think "
            "some high or low pitch notes sound harsh and dissonant.");
    });
    connect(pitch, &QMenu::aboutToShow, this, [this, pitch] {
        // The tick follows the focused track each time the menu opens. The test for less than 3
        // keeps the index on the three methods; index 3 would be the separator. With no valid
        // track the last tick stays.
        const int t = form_.Grid()->GetFocusedTrack();
        if (t >= 1 && t <= NumTracks && Tracks[t].PerfectPitch < 3)
            pitch->actions()[Tracks[t].PerfectPitch]->setChecked(true);
    });
    QToolButton* psm = grid->HeaderButton("btnPSM");
    psm->setMenu(pitch);
    psm->setPopupMode(QToolButton::InstantPopup);
}

// The action is added to the form because a shortcut works only through a widget that carries it.
// It starts disabled and is switched by pageChanged alone, so it has to exist before the signal
// that shows the tracks page.
QAction* AddTracksPageKey(TMainForm& form, const char* name, const QKeySequence& key, QObject* context,
                          std::function<void()> run)
{
    auto* a = new QAction(&form);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setEnabled(false);
    QObject::connect(a, &QAction::triggered, context, std::move(run));
    form.addAction(a);
    QObject::connect(&form, &TMainForm::pageChanged, a,
                     [a](int page) { a->setEnabled(page == static_cast<int>(MainPage::PlugAndPlay)); });
    return a;
}

TTrackCommands::~TTrackCommands()
{
    // Withdrawn only if it is still the registered one, so that a host set later by someone else
    // stays in place.
    if (&PlayStatesHostNow() == host_) SetPlayStatesHost(nullptr);
    delete host_;
}

// Appends to the end of the pop-up menu, so the order of the calls is the order of the items. The
// object name matters too: TTrackEditForm finds main window actions by theirs.
QAction* TTrackCommands::Item(const char* name, const char* caption, const QKeySequence& key,
                              std::function<void()> run)
{
    QAction* a = form_.Ui().pmTracksInfo->addAction(caption);
    a->setObjectName(name);
    a->setShortcut(key);
    connect(a, &QAction::triggered, this, std::move(run));
    return a;
}

// Collects the facts and decides nothing: focused track, selection and modifier state all go
// along. Tracks count from 1, and the selected ones are listed in ascending order.
TrackChoice TTrackCommands::Choice() const
{
    TTracksGrid* grid = form_.Grid();
    TrackChoice choice;
    choice.focused = grid->GetFocusedTrack();
    choice.modifierHeld = QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    for (int t = 1; t <= NumTracks; ++t)
        if (grid->IsTrackSelected(t) > 0) choice.selected.push_back(t);
    return choice;
}

void TTrackCommands::MuteTracksClick(bool inactivate)
{
    // The qualifier picks the free function; without it the name would mean this method.
    mainwindow::MuteTracksClick(Choice(), inactivate);
}

void TTrackCommands::SoloClick()
{
    mainwindow::SoloClick(Choice());
}

void TTrackCommands::ShowAllClick()
{
    mainwindow::ShowAllClick();
}

void TTrackCommands::TrackMuteBoxClick(int track)
{
    if (track < 1 || track > NumTracks) return;
    // The clicked row is made current first, because MuteTracksClick reads the focused track from
    // the grid right afterwards.
    form_.Grid()->SetTracksInfoGridRow(track);
    MuteTracksClick(false);
}

void TTrackCommands::TrackInfoGridDblClick()
{
    mainwindow::TrackInfoGridDblClick(Choice());
}

// Works on the whole selection, whether or not Ctrl or Shift is held. Tracks with a VST instrument
// keep their method, and the others are announced one by one: three selected tracks with one
// instrument among them give two announcements.
void TTrackCommands::pmPSMClick(int method)
{
    const TrackChoice choice = Choice();
    for (int t : choice.selected) {
        if (Tracks[t].VSTInstrument) continue;
        Tracks[t].PerfectPitch = static_cast<uint8_t>(method);
        form_.Document().TrackChanged(t, TrackValue::PitchMethod);
    }
}

} // namespace mainwindow::ui
