#include "editors/TrackEditing.h"

#include "mainwindow/ArrWriter.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <algorithm>

namespace editors {

using song::NumMidiTracks;
using song::Tracks;

namespace {

void Analyze(int t)
{
    if (song::MidiIO) song::MidiIO->AnalyzeTracks(t);
}

} // namespace

bool IsMidiTrack(int t)
{
    return t >= 1 && t <= std::min(NumMidiTracks, song::MaxTracks);
}

void EditHost::MidiHasChanged(bool changed)
{
    mainwindow::MidiHasChanged(changed);
}

void EditHost::UndoRefused()
{
    song::Host().Message(song::DlgKind::Error, kUndoOutOfMemory);
}

EditHost& DefaultEditHost()
{
    static EditHost host;
    return host;
}

EventEdit::EventEdit(EditHost& host, int track) : host_(host), track_(track)
{
    if (!IsMidiTrack(track)) return;
    ok_ = CreateUndoData(track);
    if (!ok_) host_.UndoRefused();
}

EventEdit::~EventEdit()
{
    if (ok_ && !done_) Cancel();
}

song::TArrData& EventEdit::Data()
{
    return Tracks[track_].Data;
}

void EventEdit::Commit()
{
    if (!ok_ || done_) return;
    done_ = true;
    Analyze(track_);
    host_.MidiHasChanged(true);
    host_.TrackEdited(track_);
}

void EventEdit::Cancel()
{
    if (!ok_ || done_) return;
    done_ = true;
    song::TrackInfoRec& row = Tracks[track_];
    if (!row.UndoData.Pop(row.Data)) row.UndoData.DropLast();
    host_.TrackEdited(track_);
}

bool CreateUndoData(int t)
{
    if (!IsMidiTrack(t)) return false;
    song::TrackInfoRec& row = Tracks[t];
    return row.UndoData.Push(row.Data);
}

int UndoDepth(int t)
{
    return IsMidiTrack(t) ? static_cast<int>(Tracks[t].UndoData.size()) : 0;
}

bool AnyUndoLeft()
{
    for (int t = 1; t <= std::min(NumMidiTracks, song::MaxTracks); ++t)
        if (!Tracks[t].UndoData.empty()) return true;
    return false;
}

int CountNotes(const song::TArrData& data)
{
    return static_cast<int>(std::count_if(data.begin(), data.end(), [](const song::TrackDataRec& e) {
        return e.Ctrl == song::evNoteOn;
    }));
}

uint32_t FirstSelectedNote(const song::TArrData& data)
{
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i].Ctrl == song::evNoteOn && data[i].Selected) return static_cast<uint32_t>(i);
    return song::NoNoteOff;
}

UndoResult UndoLastEdit(EditHost& host, int t)
{
    if (!IsMidiTrack(t) || Tracks[t].UndoData.empty()) return UndoResult::Empty;
    song::TrackInfoRec& row = Tracks[t];
    if (!row.UndoData.Pop(row.Data)) return UndoResult::Unreadable;
    row.NumNotes = CountNotes(row.Data);
    row.SelNote.EventNr = FirstSelectedNote(row.Data);
    Analyze(t);
    if (!AnyUndoLeft()) host.MidiHasChanged(false);
    host.TrackEdited(t);
    return UndoResult::Done;
}

} // namespace editors
