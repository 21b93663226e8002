/*
 * Builds small event tracks for the editor tests and checks what an edit left behind. Single
 * records go through the editors' own insert code to become a track, so a test starts from linked
 * note pairs. After an edit, one check walks the array and follows the links between note-ons and
 * note-offs, and another compares two arrays, for example before an edit and after its undo. Both
 * checks return a gtest result that names the first event that fails.
 */
#pragma once
// Event arrays built in code and the invariants every edit must keep.
#include "editors/EventInsert.h"
#include "song/TrackTable.h"

#include <gtest/gtest.h>

#include <string>

namespace editortest {

// Makes the note-on half alone. An array holding just this record fails TrackIsConsistent, because
// there is no note-off to link to; pass it through TrackOf or InsertEvent instead.
inline song::TrackDataRec Note(int32_t when, int key, int32_t length, int vel = 100, int chnl = 0)
{
    song::TrackDataRec e;
    e.When = when;
    e.Ctrl = song::evNoteOn;
    e.Note = static_cast<uint8_t>(key);
    e.Vel = static_cast<uint8_t>(vel);
    e.Chnl = static_cast<int8_t>(chnl);
    e.NLength = length;
    return e;
}

// The controller number travels in Note and its value in Vel. The channel is left at the record's
// default.
inline song::TrackDataRec Cc(int32_t when, int number, int value)
{
    song::TrackDataRec e;
    e.When = when;
    e.Ctrl = song::evController;
    e.Note = static_cast<uint8_t>(number);
    e.Vel = static_cast<uint8_t>(value);
    return e;
}

// Events inserted one by one: a consistent track to start from.
inline song::TArrData TrackOf(const std::vector<song::TrackDataRec>& events)
{
    song::TArrData d;
    for (const auto& e : events)
        editors::InsertEvent(d, e);
    return d;
}

// Sorted by time; every note-on points at a note-off at When + NLength that points back; every
// note-off belongs to exactly one note-on.
inline testing::AssertionResult TrackIsConsistent(const song::TArrData& d)
{
    // One counter per array index, raised at the note-off that a note-on points to.
    std::vector<int> owners(d.size(), 0);
    for (size_t i = 0; i < d.size(); ++i) {
        // Equal times pass, so the order of events within one tick is not checked.
        if (i > 0 && d[i].When < d[i - 1].When) return testing::AssertionFailure() << "out of order at " << i;
        if (d[i].Ctrl != song::evNoteOn) continue;
        // Being unsigned, a link of -1 turns into a huge index and fails the range test before
        // d[off] is read.
        const uint32_t off = d[i].NoteOffEvent;
        if (off >= d.size() || d[off].Ctrl != song::evNoteOff)
            return testing::AssertionFailure() << "note-on " << i << " has no note-off";
        // Pointr can name one index, so a second note-on sharing this note-off fails here.
        if (d[off].Pointr != static_cast<int32_t>(i))
            return testing::AssertionFailure() << "note-off " << off << " does not point back at " << i;
        if (d[off].When != d[i].When + d[i].NLength)
            return testing::AssertionFailure() << "note-off " << off << " at " << d[off].When << ", note ends at "
                                               << d[i].When + d[i].NLength;
        if (d[off].Note != d[i].Note) return testing::AssertionFailure() << "note-off " << off << " of another key";
        ++owners[off];
    }
    // Catches the orphans: a note-off that no note-on points to has a count of 0, which the first
    // loop cannot see.
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i].Ctrl == song::evNoteOff && owners[i] != 1)
            return testing::AssertionFailure() << "note-off " << i << " owned " << owners[i] << " times";
    return testing::AssertionSuccess();
}

// Field-by-field equality of two arrays.
inline testing::AssertionResult SameEvents(const song::TArrData& a, const song::TArrData& b)
{
    if (a.size() != b.size()) return testing::AssertionFailure() << a.size() << " vs " << b.size() << " events";
    for (size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i], &y = b[i];
        // Links are compared as plain indexes, so the same notes stored in another order count as
        // different.
        if (x.When != y.When || x.Chnl != y.Chnl || x.Vel != y.Vel || x.Note != y.Note || x.Ctrl != y.Ctrl ||
            x.Selected != y.Selected || x.KeyIsDown != y.KeyIsDown || x.NLength != y.NLength ||
            x.NoteOffEvent != y.NoteOffEvent || x.Pointr != y.Pointr || x.GroupData != y.GroupData)
            return testing::AssertionFailure() << "event " << i << " differs";
    }
    return testing::AssertionSuccess();
}

} // namespace editortest
