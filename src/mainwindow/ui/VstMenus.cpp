/*
 * Builds the instrument and bus menus of the tracks grid and ties the plug-in rack to the song,
 * the grid and the transport. LinkVstRack is the entry point: it fills the hooks of the rack,
 * panel and form, then creates the menus and links the editor windows. The menu handlers find
 * their target tracks in the grid at the moment of the click and leave the actual change to the
 * command functions, the panel or the plug-ins dialog.
 */
#include "mainwindow/ui/VstMenus.h"

#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/VstCommands.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TrackCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/TracksGridModel.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/VstEditorDock.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstInstanceDialog.h"
#include "playback/ui/VstPluginsDialog.h"
#include "playback/vst/VstRack.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

namespace mainwindow::ui {

namespace {

using playback::vst::VstKind;
using song::NumTracks;
using song::Tracks;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TVstMenus::TVstMenus(TMainForm& form, playback::ui::TSynthForm& panel)
    : QObject(&form), form_(form), panel_(panel)
{
    setObjectName("VstMenus");
    TTracksGrid* grid = form.Grid();

    pmVSTInstr = new QMenu(grid);
    pmVSTInstr->setObjectName("pmVSTInstr");
    pmVSTInstr->addAction("Manage VST instruments", this, &TVstMenus::ManageVSTinstrumentsClick)
        ->setObjectName("ManageVSTinstruments");
    pmVSTInstr->addAction("Remove instrument from track", this, &TVstMenus::RemoveVSTIfromTrackClick)
        ->setObjectName("RemoveVSTIfromTrack");
    // The two actions and this separator are the fixed head of the menu, indexes 0 to 2.
    // pmVSTInstrPopup deletes everything from index 3 on, so another fixed entry here means
    // raising that index too.
    pmVSTInstr->addSeparator();
    connect(pmVSTInstr, &QMenu::aboutToShow, this, &TVstMenus::pmVSTInstrPopup);
    QToolButton* vsti = grid->HeaderButton("btnAssignVSTi");
    vsti->setMenu(pmVSTInstr);
    vsti->setPopupMode(QToolButton::InstantPopup);

    pmVSTBuses = new QMenu(grid);
    pmVSTBuses->setObjectName("pmVSTBuses");
    auto* group = new QActionGroup(pmVSTBuses);
    for (int bus = 0; bus <= playback::vst::kLastPanelBus; ++bus) {
        QAction* a = pmVSTBuses->addAction(bus == 0 ? QString("Default (X+M)") : QString("Bus %1").arg(bus));
        a->setCheckable(true);
        a->setData(bus);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, bus] { pmVSTBusClick(bus); });
    }
    // The check mark is worked out at each opening, since focus and routing may have changed
    // meanwhile. Without a valid track or channel, bus 0 is checked. setChecked emits toggled but
    // not triggered, so opening the menu does not assign a bus.
    connect(pmVSTBuses, &QMenu::aboutToShow, this, [this] {
        const int t = form_.Grid()->GetFocusedTrack();
        const int bus = t >= 1 && t <= NumTracks && Tracks[t].MidiChnl >= 0
                            ? playback::vst::BusRouting.MidiChnlToVSTBus[size_t(Tracks[t].MidiChnl)]
                            : 0;
        for (QAction* a : pmVSTBuses->actions())
            a->setChecked(a->data().toInt() == bus);
    });
    QToolButton* fxBus = grid->HeaderButton("btnVstBus");
    fxBus->setMenu(pmVSTBuses);
    fxBus->setPopupMode(QToolButton::InstantPopup);

    QMenu* tracks = form.Ui().pmTracksInfo;
    tracks->addSeparator();
    QAction* assign = tracks->addAction("Assign VST Instrument", this, &TVstMenus::AssignVSTi);
    assign->setObjectName("AssignVSTInstrument1");
    assign->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
    tracks->addAction("Remove VST Fx bus", this, &TVstMenus::RemoveVSTbusClick)
        ->setObjectName("RemoveVSTbus1");
    AddTracksPageKey(form, "AddVSTEffect1", QKeySequence(Qt::CTRL | Qt::Key_E), this,
                     [this] { AddVSTEffectClick(); });
    AddTracksPageKey(form, "DropVSTEffect1", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E), this,
                     [this] { DropVSTEffectClick(); });
}

std::vector<int> TVstMenus::SelectedTracks() const
{
    std::vector<int> selected;
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) > 0) selected.push_back(t);
    return selected;
}

// ---- Instruments ---------------------------------------------------------------------------------

void TVstMenus::pmVSTInstrPopup()
{
    playback::vst::TVstCatalogue* catalogue = playback::vst::VstCatalogue;
    // The dialog is queued so that it opens after this aboutToShow handler has returned, not from
    // inside it. AssignVSTi applies its own conditions, so on an unsuitable track nothing opens.
    if (!catalogue || catalogue->NumVSTInst == 0) {
        // Nothing to choose from: the instruments page opens so that some can be added.
        QMetaObject::invokeMethod(
            this, [this] { AssignVSTi(); }, Qt::QueuedConnection);
        return;
    }
    // items is a copy of the action list, so its indexes stay valid while deleting an action takes
    // its entry out of the menu.
    const QList<QAction*> items = pmVSTInstr->actions();
    for (int i = 3; i < items.size(); ++i)
        delete items[i];
    const auto& rows = catalogue->Rows(VstKind::Instruments);
    for (int row = 0; row < int(rows.size()); ++row) {
        const QString caption = Q(rows[size_t(row)].Caption);
        QMenu* instances = pmVSTInstr->addMenu(caption);
        instances->setProperty("Tag", row);
        QAction* fresh = instances->addAction("Create new instance");
        connect(fresh, &QAction::triggered, this, [this, row] { pmAssignVSTInstrument(row, -1); });
        instances->addSeparator();
        // Instances are numbered from 1, while -1 asks for a new one. A row "Piano" with two
        // instances offers "Piano(1)" and "Piano(2)", which pass 1 and 2.
        for (int n = 1; n <= catalogue->GetVSTINumInstances(row); ++n)
            connect(instances->addAction(caption + "(" + QString::number(n) + ")"), &QAction::triggered, this,
                    [this, row, n] { pmAssignVSTInstrument(row, n); });
    }
}

// tag is -1 for a new instance or the number of an existing one. The catalogue row is selected
// before the track is checked, so it stays selected even when no track has the focus and nothing
// is assigned.
void TVstMenus::pmAssignVSTInstrument(int row, int tag)
{
    if (row < 0 || !playback::vst::VstCatalogue) return;
    playback::vst::VstCatalogue->SelectStringGridRow2(row);
    const int focused = form_.Grid()->GetFocusedTrack();
    if (focused < 1) return;
    // Qt stacks override cursors, so each set needs its restore; a return added between the two
    // would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read from the settings file at each assignment, so a changed option counts from the next
    // one; a missing entry means false.
    const bool toAll =
        platform::MemIniFile(form_.Settings().iniFile).ReadBool("Options", "Assign VSTi to all", false);
    AssignInstrumentFromMenu(row, tag, focused, toAll);
    form_.Grid()->Model()->Refresh();
    QApplication::restoreOverrideCursor();
}

void TVstMenus::AssignVSTi()
{
    if (form_.Hooks().enginePlaying && form_.Hooks().enginePlaying()) return;
    const int t = form_.Grid()->GetFocusedTrack();
    // An empty track still qualifies when it has a parent track, but a track without a MIDI
    // channel does not.
    if (t < 1 || t > NumTracks || (Tracks[t].Data.empty() && Tracks[t].ParentTrack == 0) ||
        Tracks[t].MidiChnl < 0)
        return;
    // The flag is up just while this call shows the dialog; ManageVSTinstrumentsClick opens the
    // same page without raising it. The catalogue pointer is tested again afterwards, not assumed
    // to have outlasted the dialog.
    if (playback::vst::VstCatalogue) playback::vst::VstCatalogue->AssignVSTI = true;
    playback::ui::ShowVstPluginsDialog(&form_, VstKind::Instruments);
    if (playback::vst::VstCatalogue) playback::vst::VstCatalogue->AssignVSTI = false;
    form_.Grid()->Model()->Refresh();
}

void TVstMenus::ManageVSTinstrumentsClick()
{
    playback::ui::ShowVstPluginsDialog(&form_, VstKind::Instruments);
    form_.Grid()->Model()->Refresh();
}

void TVstMenus::RemoveVSTIfromTrackClick()
{
    RemoveVSTIfromTrack(form_.Grid()->GetFocusedTrack());
}

// ---- Buses -----------------------------------------------------------------------------------------

void TVstMenus::pmVSTBusClick(int bus)
{
    // Works on all selected tracks, whereas RemoveVSTbusClick takes the focused one.
    AssignTracksToBus(bus, SelectedTracks());
}

void TVstMenus::RemoveVSTbusClick()
{
    RemoveVSTbus(form_.Grid()->GetFocusedTrack());
}

void TVstMenus::AddVSTEffectClick()
{
    panel_.btnAddEffectsClick();
}

void TVstMenus::DropVSTEffectClick()
{
    panel_.btnDropEffectClick();
}

// ---- Links ---------------------------------------------------------------------------------------

void LinkVstRack(TMainForm& form, playback::ui::TSynthForm& panel, TTransport& transport)
{
    // Without a rack nothing is linked, neither the menus nor the editor windows. The hooks below
    // keep this raw pointer, so they must not be called once the panel has released its rack.
    playback::vst::TVstRack* rack = panel.Rack.get();
    if (!rack) return;
    TTracksGrid* grid = form.Grid();
    auto selected = [grid](int t) { return grid->IsTrackSelected(t) > 0; };
    auto changed = [] { Document().ArrHasChanged(true); };

    playback::vst::TVstBusesHooks& b = rack->buses.hooks;
    b.isTrackSelected = selected;
    // A bus change also announces the Effects value, on top of the change mark that an instrument
    // change sets.
    b.arrHasChanged = [changed] {
        changed();
        Document().AnnounceValue(SongValue::Effects);
    };
    b.arrLoaded = [] { return SongFiles.ArrLoaded; };
    b.arrangementFile = [] { return SongFiles.ArrFilename; };
    // A render of one file per channel or bus takes its routing at the start: it may not change.
    b.refuseEdits = [&transport] {
        return transport.IsPlaying.load() && transport.SeparateChannelFiles &&
               (transport.PlayTo == ptFile || transport.PlayTo == ptBoth || transport.PlayTo == ptTest);
    };

    playback::vst::TVstInstrumentHooks& i = rack->instruments.hooks;
    i.isTrackSelected = selected;
    i.arrHasChanged = changed;
    i.repaintGrid = [grid] { grid->Model()->Refresh(); };
    i.askIndividualInstances = [&form] { return playback::ui::TfVSTInstance::AskIndividual(&form); };
    // True means the user chose "yes to all"; a plain OK gives false.
    i.sharingNotice = [](std::string_view text) {
        using platform::qt::Answer;
        return platform::qt::MessageBoxes::Info(Q(std::string(text)), {Answer::Ok, Answer::YesToAll}) ==
               Answer::YesToAll;
    };

    panel.showPlugInPages = [&form](VstKind page) { playback::ui::ShowVstPluginsDialog(&form, page); };
    panel.terminating = [&form] { return form.Terminating(); };
    form.Hooks().releasePlugIns = [rack] { rack->buses.EmptyVSTHost(); };
    form.Hooks().vstHasChanged = [rack] { return rack->buses.VSTHasChanged(); };

    // A reference to the model's own context: just the three plug-in texts are taken from the
    // song's, and its other entries stay as they are.
    TrackTextContext& texts = grid->Model()->Context();
    const TrackTextContext song = mainwindow::SongTextContext();
    texts.vstName = song.vstName;
    texts.vstProgramName = song.vstProgramName;
    texts.vstNumPrograms = song.vstNumPrograms;

    // The form is the QObject parent and deletes the menus object, so no pointer is kept.
    new TVstMenus(form, panel);
    LinkVstEditors(form);
}

} // namespace mainwindow::ui
