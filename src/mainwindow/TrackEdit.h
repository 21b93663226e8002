#pragma once
// One edit of a track's events, in the fixed order every editor follows: an undo copy of the
// track is pushed when the edit starts, the events are changed in place, and Commit runs the
// track analysis, marks the MIDI data changed and announces the edited track. An edit left
// without Commit (an early return, an exception, a drag that changed nothing) takes its undo copy
// off again and puts the events back as they were.
//
// Usage:
//   TrackEdit edit(Document(), t);          // t: a MIDI track 1..NumMidiTracks
//   edit.Data()[i].When = newTick;          // or insert/erase through the shared insertion routines
//   edit.Commit();
// A mouse drag may keep the edit between press and release (std::optional<TrackEdit>); Cancel()
// drops it early. Commit and Cancel are each done at most once; the destructor does the rest.
// An edit whose undo copy cannot be stored is refused: the user is told ("Cannot create undo
// data - out of memory"), the history stays as it was, and the caller changes nothing:
//   TrackEdit edit(Document(), t);
//   if (!edit) return;
#include "song/TrackTable.h"

namespace mainwindow {

class SongDocument;

class TrackEdit
{
  public:
    TrackEdit(SongDocument& doc, int track);
    ~TrackEdit();
    TrackEdit(const TrackEdit&) = delete;
    TrackEdit& operator=(const TrackEdit&) = delete;

    int Track() const { return track_; }
    song::TrackInfoRec& Row();
    song::TArrData& Data();

    // Analysis, MIDI change mark, announcement.
    void Commit();
    // Takes the undo copy off and restores the events.
    void Cancel();
    bool Open() const { return open_; }
    // False when the edit was refused (no MIDI track, or no undo copy could be stored).
    explicit operator bool() const { return !refused_; }

  private:
    SongDocument& doc_;
    int track_;
    bool open_ = true;
    bool refused_ = false;
};

} // namespace mainwindow
