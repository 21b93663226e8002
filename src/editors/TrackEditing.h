#pragma once
// The one path every change of a track's events takes in the editors: the undo step is stored
// first, the change is made in place, then the track is committed (analysis, changed mark, news
// for the views). An edit whose undo step cannot be stored is refused; an edit left without
// Commit puts the events back as they were.
//
//   EventEdit edit(host, t);               // stores the undo step
//   if (!edit) return;                     // refused: the host has told the user
//   edit.Data()[i].When = newTick;         // change in place (EventInsert.h keeps the order)
//   edit.Commit();                         // AnalyzeTracks(t), MidiHasChanged(true), TrackEdited(t)
//
// The undo itself (UndoLastEdit) and the undo depth live here too, so the piano roll, the note
// panel, the controller lane, the note tools, the paste dialog and the event list share one stack
// per track (song::TrackInfoRec::UndoData).
#include "song/TrackTable.h"

#include <string_view>

namespace editors {

inline constexpr std::string_view kUndoOutOfMemory = "Cannot create undo data - out of memory";

// What an edit needs from the song document above the editors.
class EditHost
{
  public:
    virtual ~EditHost() = default;
    // The song's MIDI data changed (true) or is back as saved (false).
    virtual void MidiHasChanged(bool changed);
    // A track's events or undo depth changed: views repaint, lists rebuild.
    virtual void TrackEdited(int /*track*/) {}
    // The undo step of an edit could not be stored (the edit is refused): tell the user.
    virtual void UndoRefused();
};

// The host that calls the song model and the main window's change mark directly.
EditHost& DefaultEditHost();

class EventEdit
{
  public:
    EventEdit(EditHost& host, int track);
    ~EventEdit();
    EventEdit(const EventEdit&) = delete;
    EventEdit& operator=(const EventEdit&) = delete;

    // False when the edit was refused (no such MIDI track, or no undo step could be stored).
    explicit operator bool() const { return ok_; }
    int Track() const { return track_; }
    song::TArrData& Data();
    // Analyses the track, marks the song changed and tells the views.
    void Commit();
    // Puts the events back and removes the undo step (nothing happened).
    void Cancel();

  private:
    EditHost& host_;
    int track_;
    bool ok_ = false;
    bool done_ = false;
};

// True for the rows 1..NumMidiTracks (the tracks the editors edit).
bool IsMidiTrack(int t);

// Stores a copy of track t's events as its newest undo step; false when it cannot be stored.
bool CreateUndoData(int t);
// Number of undo steps of track t (0 for a row that is not a MIDI track).
int UndoDepth(int t);
// True while some MIDI track has undo steps.
bool AnyUndoLeft();

enum class UndoResult { Done, Empty, Unreadable };
// Puts track t's newest undo step back: the note count is recounted, the selected note becomes
// the first selected note-on, the track is analysed; when no track has steps left the song is
// back as saved.
UndoResult UndoLastEdit(EditHost& host, int t);

// Counts the note-ons of an event array.
int CountNotes(const song::TArrData& data);
// The first selected note-on, or song::NoNoteOff.
uint32_t FirstSelectedNote(const song::TArrData& data);

} // namespace editors
