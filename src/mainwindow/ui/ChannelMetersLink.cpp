/*
 * Puts the channel meters window in its synth tab and keeps it in step with the song. Installing
 * it fills the window's hooks and connects the song signals, but makes no meters; those come from
 * CreateChannelMeters, run when a song opens, when rows change and when a track's channel changes.
 * Lesser changes refresh only the preset names, the flagged channel or the caption. The hooks hold
 * a reference to the form, which must therefore outlive their use.
 */
#include "mainwindow/ui/ChannelMetersLink.h"

#include "banks/PresetLists.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TabDockable.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/TracksGridModel.h"
#include "song/TrackTable.h"

namespace mainwindow::ui {

namespace {

TrackTextContext TextContext(TMainForm& form)
{
    return form.Grid() ? form.Grid()->Model()->Context() : TrackTextContext{};
}

} // namespace

void CreateChannelMeters(engine::ui::TfVUMeters& meters)
{
    // The panel stays hidden while its meters are replaced, so no half-built row is seen.
    meters.paChnls->hide();
    meters.DeleteMeters();
    const auto addTrack = [&meters](int t) {
        meters.CreateMeter(song::Tracks[t].MidiChnl);
        meters.ShowPreset(t);
    };
    // Layers follow their parent: with 3 MIDI tracks, row 4 under track 2 and row 5 under track 1,
    // the order is 1, 5, 2, 4, 3. Audio rows get no meter.
    for (int t = 1; t <= song::NumMidiTracks; ++t) {
        addTrack(t);
        for (int layer = song::NumMidiTracks + 1; layer <= song::NumTracks; ++layer)
            if (song::Tracks[layer].ParentTrack == t && !song::Tracks[layer].AudioData) addTrack(layer);
    }
    meters.paChnls->show();
    meters.ResizeWindow();
}

engine::ui::TfVUMeters* InstallChannelMeters(TMainForm& form)
{
    auto* meters = new engine::ui::TfVUMeters;
    form.SetSynthTabWindow(SynthPage::VuMeters, meters);
    TabDockable* dock = form.Dockable(SynthPage::VuMeters);
    if (dock) {
        dock->floatingSize = [meters] { return meters->FloatingSize(); };
        meters->hooks.undock = [dock](int x, int y) { dock->Showontop(x, y); };
    }
    engine::ui::ChannelMetersHooks& h = meters->hooks;
    h.selectTrack = [&form](int t) {
        if (form.Grid()) form.Grid()->SetTracksInfoGridRow(t);
    };
    h.presetName = [&form](int t) { return GetCurrPresetName(t, TextContext(form)); };
    h.channelNumbersFromOne = [] { return banks::DisplayOffset() == 1; }; // the settings' box
    // Taken once at installation, whereas the function hooks around it look up the state at each
    // call.
    h.settingsFile = form.Settings().iniFile;
    h.effects.ArrLoaded = [] { return SongFiles.ArrLoaded; };
    h.effects.ArrHasChanged = [&form] { form.Document().ArrHasChanged(true); };

    SongSignals& song = form.Song();
    const auto rebuild = [meters] { CreateChannelMeters(*meters); };
    QObject::connect(&song, &SongSignals::songOpened, meters, rebuild);
    QObject::connect(&song, &SongSignals::rowsChanged, meters, rebuild);
    QObject::connect(&song, &SongSignals::trackChanged, meters, [meters](int t, TrackValue what) {
        // Meters are made by channel, so a new channel needs a full rebuild; a new sound source
        // only changes names.
        if (what == TrackValue::Channel) {
            CreateChannelMeters(*meters);
        } else if (what == TrackValue::SoundSource) {
            for (int r = 1; r <= song::NumTracks; ++r)
                if (t == kAllTracks || r == t) meters->ShowPreset(r);
        }
    });
    QObject::connect(&song, &SongSignals::trackFocused, meters, [meters](int t) {
        meters->FlagChnl(t >= 1 && t <= song::NumTracks ? song::Tracks[t].MidiChnl : -1);
    });
    QObject::connect(&song, &SongSignals::captionChanged, meters, [&form, meters] {
        meters->UpdateCaption(SongFiles.ArrLoaded, form.ArrFilename, form.MidiFileName);
    });
    return meters;
}

} // namespace mainwindow::ui
