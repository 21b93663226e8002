/*
 * Brackets an in-place change of one track between an undo copy, pushed by the constructor, and
 * whichever of Commit and Cancel comes first.
 */
#include "mainwindow/TrackEdit.h"

#include "mainwindow/SongDocument.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <algorithm>

namespace mainwindow {

TrackEdit::TrackEdit(SongDocument& doc, int track) : doc_(doc), track_(track)
{
    // The range tests come first, because Row() indexes the table with this number.
    refused_ = track < 1 || track > std::min(song::NumMidiTracks, song::MaxTracks) || !Row().UndoData.Push(Row().Data);
    if (!refused_) return;
    open_ = false;
    if (track >= 1 && track <= song::NumMidiTracks)
        song::Host().Message(song::DlgKind::Error, "Cannot create undo data - out of memory");
}

TrackEdit::~TrackEdit()
{
    if (open_) Cancel();
}

song::TrackInfoRec& TrackEdit::Row()
{
    return song::Tracks[track_];
}

song::TArrData& TrackEdit::Data()
{
    return Row().Data;
}

void TrackEdit::Commit()
{
    if (!open_) return;
    // Cleared before the work, so an exception further down does not make the destructor cancel
    // the edit.
    open_ = false;
    if (song::MidiIO) song::MidiIO->AnalyzeTracks(track_);
    doc_.MidiHasChanged(true);
    doc_.TrackEdited(track_);
}

void TrackEdit::Cancel()
{
    if (!open_) return;
    open_ = false;
    song::TrackInfoRec& row = Row();
    if (!row.UndoData.Pop(row.Data)) row.UndoData.DropLast();
}

} // namespace mainwindow
