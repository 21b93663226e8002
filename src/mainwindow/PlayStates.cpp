/*
 * Carries out the mute, inactivate, solo and restore commands by changing the Play and Active
 * flags in the shared track table. The click routines change the flags first, then have the host
 * refresh the windows from them and report the change to the document. SwitchStatus and
 * SwitchActivation change one track without that refresh, so a direct caller has to see to it.
 * Engine and windows are reached only through the current host, and the batch host stands in when
 * none is set.
 */
#include "mainwindow/PlayStates.h"

#include "mainwindow/ArrWriter.h"
#include "mainwindow/SongDocument.h"
#include "song/Common.h"
#include "song/Markers.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace mainwindow {

using song::NumTracks;
using song::Tracks;

namespace {

BatchPlayStatesHost noWindows;
// Not owned: a host must stay alive until another one or nullptr is set.
PlayStatesHost* current = nullptr;

bool ValidTrack(int t)
{
    return t >= 1 && t <= NumTracks;
}

// With a modifier held the focused track counts only if it is also in the selection. Track numbers
// outside 1..NumTracks are skipped, so f may index Tracks directly.
template <typename F> void ForChosen(const TrackChoice& choice, F&& f)
{
    if (choice.modifierHeld) {
        for (int t : choice.selected)
            if (ValidTrack(t)) f(t);
    } else if (ValidTrack(choice.focused)) {
        f(choice.focused);
    }
}

void NotesOff(int track)
{
    if (PlayStatesHostNow().EngineExists()) PlayStatesHostNow().AllTrackNotesOff(track);
}

} // namespace

PlayStatesHost& PlayStatesHostNow()
{
    return current ? *current : noWindows;
}

void SetPlayStatesHost(PlayStatesHost* host)
{
    current = host;
}

// Muting clears Play but leaves Active set, so the track's events are still processed. Unmuting
// needs DefPlay: a track that is silent by default stays silent, whatever its Active flag.
void SwitchStatus(int track)
{
    if (!ValidTrack(track)) return;
    song::TrackInfoRec& t = Tracks[track];
    if (t.Play) {
        t.Active = true;
        t.Play = false;
        NotesOff(track);
    } else if (t.DefPlay) {
        t.Play = true;
        t.Active = true;
    }
}

void SwitchActivation(int track)
{
    if (!ValidTrack(track)) return;
    song::TrackInfoRec& t = Tracks[track];
    if (t.Active) {
        t.Active = false;
        NotesOff(track);
    } else if (t.DefActive) {
        t.Active = true;
        // Play starts again from its default, so an earlier mute is lost: with Play false and
        // DefPlay true the track comes back sounding.
        t.Play = t.DefPlay;
    }
}

void MuteTracksClick(const TrackChoice& choice, bool inactivate, bool fromEditMuteButton)
{
    PlayStatesHost& host = PlayStatesHostNow();
    if (inactivate) {
        ForChosen(choice, SwitchActivation);
    } else {
        ForChosen(choice, SwitchStatus);
        // Button down means muted, hence the negated Play. When the command came from that button
        // it already shows its state and is left alone.
        if (!fromEditMuteButton && ValidTrack(choice.focused))
            host.SetEditMuteButton(!Tracks[choice.focused].Play);
    }
    host.SetTracksCheckedStatus();
    Document().TrackChanged(choice.modifierHeld ? kAllTracks : choice.focused, TrackValue::PlayState);
}

void ShowAllClick()
{
    PlayStatesHost& host = PlayStatesHostNow();
    const bool playing = host.EnginePlaying();
    for (int t = 1; t <= NumTracks; ++t) {
        Tracks[t].Play = Tracks[t].DefPlay;
        // Which events are processed cannot change while a song plays.
        if (!playing) Tracks[t].Active = Tracks[t].DefActive;
    }
    host.SetTracksCheckedStatus();
    Document().TrackChanged(kAllTracks, TrackValue::PlayState);
    if (!playing) host.RepaintPianoRoll();
}

// The focused track decides whether a solo is undone, while the selection decides which tracks are
// soloed. If track 3 has the focus and is the only one playing, ShowAllClick restores the
// defaults; otherwise exactly the selected tracks play, and an empty selection silences them all.
void SoloClick(const TrackChoice& choice)
{
    PlayStatesHost& host = PlayStatesHostNow();
    const int f = choice.focused;
    if (ValidTrack(f)) {
        song::TrackInfoRec& focused = Tracks[f];
        // An inactive track is brought back before the test below, since its Play flag then counts
        // in deciding whether the solo is undone.
        if (!focused.Active) {
            focused.Active = focused.DefActive;
            if (focused.Active) focused.Play = focused.DefPlay;
        }
        bool othersPlay = false;
        for (int t = 1; t <= NumTracks && !othersPlay; ++t)
            othersPlay = t != f && Tracks[t].Play;
        if (focused.Play && !othersPlay) {
            // The solo is undone.
            ShowAllClick();
            return;
        }
    }
    int count = 0, last = 0;
    for (int t = 1; t <= NumTracks; ++t) {
        const bool selected =
            std::find(choice.selected.begin(), choice.selected.end(), t) != choice.selected.end();
        // Play follows the selection alone, without regard to DefPlay.
        Tracks[t].Play = selected;
        if (selected) {
            ++count;
            last = t;
        } else {
            NotesOff(t);
        }
    }
    host.SetTracksCheckedStatus();
    Document().TrackChanged(kAllTracks, TrackValue::PlayState);
    host.RepaintPianoRoll();
    if (!host.EnginePlaying() && count == 1) {
        // Playback then starts at the first event of the soloed track.
        // The track's marker is "Track 003 [Bar012]"; a plain "Track 3" is taken as well.
        const std::string text = song::Fmt("Track %d", last);
        const std::string marker = song::Fmt("Track %.3d [", last);
        song::MarkerList& starts = song::StartMarkers;
        // For track 3 the item must equal "Track 3" or begin with "Track 003 [", so "Track 30"
        // does not match. The first match wins.
        for (int i = 0; i < starts.Count(); ++i)
            if (const std::string& item = starts.Items[static_cast<size_t>(i)].Text;
                item == text || item.rfind(marker, 0) == 0) {
                // The old index has to be saved before the next line overwrites it.
                StartMarkersTag = starts.ItemIndex;
                starts.ItemIndex = i;
                break;
            }
    }
}

void TrackInfoGridDblClick(const TrackChoice& choice)
{
    PlayStatesHost& host = PlayStatesHostNow();
    if (host.DoubleClickSolos()) {
        SoloClick(choice);
        return;
    }
    if (!ValidTrack(choice.focused)) return;
    song::TrackInfoRec& t = Tracks[choice.focused];
    // Unlike SwitchStatus, this flips Play without looking at DefPlay and leaves Active as it is.
    t.Play = !t.Play;
    if (!t.Play && host.EngineExists()) {
        host.AllTrackNotesOff(choice.focused);
        host.ShowTrackActivity();
    }
    host.SetTracksCheckedStatus();
    Document().TrackChanged(choice.focused, TrackValue::PlayState);
}

} // namespace mainwindow
