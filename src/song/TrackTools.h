#pragma once
// Track tools over the table of rows: the order of the MIDI rows (a stored order, the order by
// channel, single moves, the file order) and the merge of several rows into one event list.
//
// Every reorder moves whole records and keeps the layer rows pointing at their MIDI rows
// (ParentTrack follows its row). Layer and audio rows never move. GUI thread only, and never
// while an engine plays the table.
#include "song/TrackTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace song {

// The numbers of a "Tracks order" value ("2, 1,3"); entries that are not numbers count as 0.
std::vector<int> ParseTracksOrder(std::string_view text);
// True when every entry but the last is its own 1-based position, checked up to numRows.
bool IsFileOrder(const std::vector<int>& order, int numRows);
// True when the first numRows entries hold each of 1..numRows once.
bool IsRowPermutation(const std::vector<int>& order, int numRows);

// Row i (1..NumMidiTracks) := the row that was at position order[i-1]. False, with nothing
// changed, unless the order is a permutation of the MIDI rows.
bool ReorderMidiRows(const std::vector<int>& order);
// Swaps two MIDI rows; false when either is not a MIDI row.
bool SwapMidiRows(int a, int b);
// The MIDI rows ordered by channel (-1 first, then 0..31), rows of one channel in their order.
void OrderMidiRowsByChannel();
// The MIDI rows in the order of their OrigTrack (ties keep their order).
void OrderMidiRowsByOrigTrack();
// Those two orders as orders for ReorderMidiRows.
std::vector<int> ChannelOrder();
std::vector<int> OrigTrackOrder();

// Applies the arrangement's stored order when a song is opened: the "Tracks order" of
// [Arrangement] in arrFile. A stored order equal to the file order changes nothing; an order
// that is not a permutation of the MIDI rows is ignored with a log line. Without a stored
// order (or without an arrangement) and with autoOrder the rows are ordered by channel. True when a stored
// order other than the file order was found (and, unless checkOnly, applied).
bool SortTracks(bool checkOnly, const std::string& arrFile, bool autoOrder);

// The events of the given rows merged by time: the row whose next event is earliest gives it, the
// lower row first on equal times. An event equal to one of the same time already in the list is
// left out (equal: kind, channel, key or number, velocity or value, and for tempo, signatures and
// bends their value, for texts their text).
TArrData CombineTracks(const std::vector<int>& rows);

} // namespace song
