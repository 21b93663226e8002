#pragma once
// Copying and pasting events: the plain-text form other programs and other copies of this one read
// and write, the three copy buffers, which selected events a copy takes, and where the events of a
// paste land.
//
// Clipboard text (no spaces; numbers may carry a minus sign):
//   "Corvalune:Evnts=" count "|PPQN=" ppqn "|" then per event When,Ctrl,Note,Vel,NLength "|"
//   "Corvalune:Notes=" ... per note When,Note,Vel,NLength "|"      (older form, read only)
// The tag is 16 characters; the count is the leading digits of the next five characters.
// Text from outside is checked: only the six channel kinds a copy writes are taken (note-ons bring
// their own note-offs, so note-offs are left out quietly); an entry with another kind, a value
// outside 0..127, a note-on of velocity 0, or a negative time or note length is skipped and
// counted; the events are never more than the text holds.
//
//   CopyFilter f{notes, ctrls, kind};
//   const int n = KeepCopyableSelection(edit track data, f);   // unselects the rest
//   std::string text = ClipboardText(SelectedEvents(data), ppqn);
//   ClipboardEvents got = ReadClipboardEvents(text, filePpqn);
//   InsertEvents(dest, PastedEvents(got.events, got.ppqn, filePpqn, cursor, channel, noteShift,
//                                   LatestEditTick(io), &leftOut));
#include "song/TrackTable.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace editors {

inline constexpr std::string_view kClipTagEvents = "Corvalune:Evnts=";
inline constexpr std::string_view kClipTagNotes = "Corvalune:Notes=";

// The clipboard text of the events (current form), with the PPQN they were copied at.
std::string ClipboardText(const song::TArrData& events, int32_t ppqn);

// What a clipboard text announces: its form (0 none, 1 notes, 2 events) and the event count.
struct ClipboardProbe
{
    int version = 0;
    int32_t count = 0;
};
ClipboardProbe ProbeClipboard(std::string_view text);

// The events of a clipboard text: checked as described above; count is the announced count, at
// most the number of events read; skipped the entries left out for their values. Empty for a text
// without a tag, a count or "PPQN=".
struct ClipboardEvents
{
    song::TArrData events;
    int32_t ppqn = 0;
    int32_t count = 0;
    int skipped = 0;
};
ClipboardEvents ReadClipboardEvents(std::string_view text, int32_t filePpqn);

// Which selected events a copy takes: notes, every controller, and one further kind (the
// controller lane's kind: 0 program change, 1 channel pressure, 2 pitch wheel, 3 aftertouch,
// 100 + n controller n; -1 none).
struct CopyFilter
{
    bool notes = true;
    bool allControllers = false;
    int kind = -1;
};
// Unselects the selected events the filter leaves out (note-offs always); returns how many stay.
int KeepCopyableSelection(song::TArrData& data, const CopyFilter& filter);
// Copies of the selected events in order, without group data.
song::TArrData SelectedEvents(const song::TArrData& data);

// The piano roll's three copy buffers, each with the PPQN of the song it was copied from.
struct CopyBuffers
{
    std::array<song::TArrData, 3> events;
    std::array<int32_t, 3> ppqn{96, 96, 96};
};

// The ticks a source spans at the song's PPQN: from its earliest event to its latest end.
struct SourceExtent
{
    int64_t first = 0, last = 0;
    int64_t Span() const { return last - first; }
};
SourceExtent ExtentOf(const song::TArrData& source, int32_t sourcePpqn, int32_t filePpqn);

// The events a paste inserts: rescaled from the source's PPQN to the song's, moved so that the
// earliest lands at the cursor, on the destination's channel, note-ons and note-offs moved by
// noteShift keys (kept within 0..127). An event that would land after latest is left out (counted
// in leftOut) and a note ends at latest at the latest. The result goes to InsertEvents in this order.
song::TArrData PastedEvents(const song::TArrData& source, int32_t sourcePpqn, int32_t filePpqn,
                            uint32_t cursor, int8_t channel, int noteShift,
                            int32_t latest = std::numeric_limits<int32_t>::max(), int* leftOut = nullptr);

} // namespace editors
