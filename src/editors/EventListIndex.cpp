/*
 * Filters a track's events into list rows and keeps two arrays that undo each other: one leads
 * from row to event, the other from event to row, with -1 for events left out. Both hold plain
 * indices, so they fit only the data last given to Build.
 */
#include "editors/EventListIndex.h"

#include "editors/EventRows.h"

namespace editors {

bool PassesFilter(const song::TrackDataRec& e, const EventFilter& f)
{
    switch (e.Ctrl) {
    case song::evMeta:
        return f.meta;
    case song::evController:
        return f.controllers;
    case song::evNoteOff:
        return f.noteOff && (f.keyFilter <= 0 || e.Note == f.keyFilter);
    case song::evNoteOn:
        return f.noteOn && (f.keyFilter <= 0 || e.Note == f.keyFilter);
    case song::evProgram:
        return f.programs;
    default:
        return f.others;
    }
}

void EventListIndex::Build(const song::TArrData& data, const EventFilter& filter)
{
    ix2ev_.clear();
    ix2ev_.reserve(data.size());
    ev2row_.assign(data.size(), -1);
    surplus_ = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const song::TrackDataRec& e = data[i];
        if (!PassesFilter(e, filter)) continue;
        // The row number is the count of rows so far, so it has to be taken before the push_back.
        ev2row_[i] = static_cast<int32_t>(ix2ev_.size());
        ix2ev_.push_back(static_cast<int32_t>(i));
        if (IsSurplus(e)) ++surplus_;
    }
}

void EventListIndex::Clear()
{
    ix2ev_.clear();
    ev2row_.clear();
    surplus_ = 0;
}

} // namespace editors
