#include "mainwindow/TrackEdit.h"

#include "mainwindow/SongDocument.h"
#include "song/MidiIO.h"

namespace mainwindow {

TrackEdit::TrackEdit(SongDocument& doc, int track) : doc_(doc), track_(track)
{
    song::TrackInfoRec& row = Row();
    row.UndoData.push_back(row.Data);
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
    if (row.UndoData.empty()) return;
    row.Data = std::move(row.UndoData.back());
    row.UndoData.pop_back();
}

} // namespace mainwindow
