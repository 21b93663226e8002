/*
 * Places the focused track's instrument editor and gives the editor windows their hooks into the
 * main form. LinkVstEditors installs the hooks, then lets a change of synth page and a change of
 * track focus both end in PlaceTrackVstEditor. That function works out the whole placement from
 * the current tab and focused track, so it can be run again at any time.
 */
#include "mainwindow/ui/VstEditorDock.h"

#include "engine/Render.h"
#include "mainwindow/ArrWriter.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/TracksGridModel.h"
#include "playback/ui/VstEditWindow.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"
#include "song/TrackTable.h"

#include <QApplication>
#include <QTabWidget>

namespace mainwindow::ui {

namespace {

using playback::ui::TVSTEWindow;

QWidget* PresetDataView(const TMainForm& form)
{
    return form.SynthTabWindow(SynthPage::PresetData);
}

// Null stands for no grid, no focused track (0), a track number outside the table, or a track
// without an instrument; callers treat them alike.
playback::vst::TVstPlugIn* FocusedInstrument(const TMainForm& form)
{
    const int track = form.Grid() ? form.Grid()->GetFocusedTrack() : 0;
    if (track < 1 || track > song::NumTracks || track > song::MaxTracks) return nullptr;
    return song::Tracks[track].VSTInstrument;
}

// With keep null, every docked editor floats.
void FloatOtherDockedEditors(const TVSTEWindow* keep)
{
    if (!playback::vst::VstRack) return;
    playback::vst::TVstPlugIns& list = playback::vst::VstRack->buses.Host().VstPlugIns();
    for (int i = 0; i < list.Count(); ++i)
        if (TVSTEWindow* w = list[i].EditWindow; w && w != keep && w->Docked()) w->ShowAsWindow();
}

} // namespace

void PlaceTrackVstEditor(TMainForm& form)
{
    const QTabWidget* tabs = form.SynthPageControl();
    if (!tabs || form.Terminating()) return;
    const bool presetData = tabs->currentIndex() == static_cast<int>(SynthPage::PresetData);
    playback::vst::TVstPlugIn* instrument = FocusedInstrument(form);
    // The preset-data tab shows the instrument's editor: made when the track has none yet.
    if (instrument && presetData && !instrument->EditWindow)
        playback::vst::EditorLink().CreateVSTEditor(*instrument, -1, -1, -1);
    // Read again here because CreateVSTEditor may just have set it; it can still be null, on
    // another tab for instance.
    TVSTEWindow* editor = instrument ? instrument->EditWindow : nullptr;
    // Must come before the null return: when the focus moves to a track without an editor, the one
    // docked for the previous track still has to leave the tab.
    FloatOtherDockedEditors(editor);
    if (!editor) return;
    if (presetData)
        editor->FitIn_tabPresetData();
    else
        editor->ShowAsWindow();
}

void LinkVstEditors(TMainForm& form)
{
    playback::ui::VstEditorHooks h;
    h.owner = &form;
    // The page to dock in is the parent of the layers view, so hiding that view on docking leaves
    // the page itself visible.
    h.presetDataPage = [&form]() -> QWidget* {
        QWidget* view = PresetDataView(form);
        return view ? view->parentWidget() : nullptr;
    };
    // A docked editor takes the place of the layers view.
    h.presetDataDocked = [&form](bool docked) {
        if (QWidget* view = PresetDataView(form)) view->setVisible(!docked);
    };
    h.keyDown = [&form](int key, Qt::KeyboardModifiers modifiers) { return form.FormKeyDown(key, modifiers); };
    h.showKeyboard = [&form] {
        if (form.Hooks().showKeyboard) form.Hooks().showKeyboard();
    };
    h.keyboardModeRunning = [] {
        // Loaded once into r, so the null test and the PlayMode read use the same pointer.
        const engine::TRender* r = engine::RenderThread.load();
        return r && r->PlayMode.load() == engine::PlayModes::PlayKeyboard;
    };
    h.arrHasChanged = [] { Document().ArrHasChanged(true); };
    h.setProgramCaption = [] { mainwindow::SetProgramCaption(); };
    h.repaintGrid = [&form] {
        if (form.Grid()) form.Grid()->Model()->Refresh();
    };
    // Keyboard visibility comes from the keyboard window, installed later (keeps what it set).
    const playback::ui::VstEditorHooks& old = playback::ui::EditorHooks();
    // Installing replaces the whole set of hooks, so these two are copied over first. A further
    // hook that another window sets beforehand would need the same treatment or be lost here.
    h.keyboardVisible = old.keyboardVisible;
    h.hideKeyboard = old.hideKeyboard;
    playback::ui::InstallVstEditors(std::move(h));

    form.Hooks().synthPageShown = [&form](int /*page*/, int /*track*/) { PlaceTrackVstEditor(form); };
    // With the form as context object, Qt drops the connection when the form is destroyed, so the
    // captured reference is not used after that.
    QObject::connect(&form.Song(), &SongSignals::trackFocused, &form, [&form] { PlaceTrackVstEditor(form); });
    // Back in the program: its plug-in windows come up with it.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &form, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) playback::ui::BringVSTEditorsFront();
    });
}

} // namespace mainwindow::ui
