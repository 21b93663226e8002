#pragma once
// Rows of the track table that the main window adds and removes: new MIDI tracks (empty, copied
// from another track, or split from it by note ranges), layer rows that play their parent's
// events on a channel of their own, the deletion of tracks with their layers, a track's MIDI
// channel, channel slot and MIDI-out port.
//
// The table keeps its order: MIDI rows 1..NumMidiTracks, then layer rows, then audio rows; at most
// 255 rows. Every move renumbers OrigTrack of the moved rows and the ParentTrack of the layers
// that follow them. The commands report through the song document (RowsChanged, TrackChanged,
// the change marks); the questions they ask come through RowsHost. GUI thread only.
#include "song/TrackTable.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

inline constexpr std::string_view kNoFreeChannelText =
    "The maximum number of available midi channels has been reached. Sorry.";
inline constexpr std::string_view kTableFullText =
    "The maximum number of 255 tracks has been reached. No track can be added.";
inline constexpr std::string_view kTempoTrackText =
    "The track seems to contain information about Tempo and should probably NOT be deleted now.\r\n"
    "Are you absolutely sure you want to do it? There is no UNDO.";
inline constexpr std::string_view kCouldNotOpenPortText = "Could not open MIDI Port";

// What the row commands ask of the windows and the engine (abstract: the main window's row
// commands answer; BatchRowsHost answers as a run without windows).
class RowsHost
{
  public:
    virtual ~RowsHost() = default;
    virtual void ErrorBox(std::string_view text) = 0;
    // Yes/No (or Yes/Cancel) question; true for Yes.
    virtual bool Confirm(std::string_view text, bool defaultYes) = 0;
    // The engine exists / plays a song to the speakers with its follower / is in a live mode.
    virtual bool EngineExists() = 0;
    virtual bool EngineFollowerRuns() = 0;
    virtual bool EngineLive() = 0;
    // Opens MIDI-out device `device` (0-based) in the running engine; true when it is open.
    virtual bool OpenMidiOutPort(int device) = 0;
};

class BatchRowsHost : public RowsHost
{
  public:
    void ErrorBox(std::string_view) override {}
    bool Confirm(std::string_view, bool defaultYes) override { return defaultYes; }
    bool EngineExists() override { return false; }
    bool EngineFollowerRuns() override { return false; }
    bool EngineLive() override { return false; }
    bool OpenMidiOutPort(int) override { return true; }
};

RowsHost& RowsHostNow();
void SetRowsHost(RowsHost* host); // nullptr: a BatchRowsHost

// The lowest channel no row 1..NumTracks uses: mode 0 searches 0..31, mode 2 only 16..31.
// -1 when none is free.
int FindFreeMidiChannel(int mode);

// Copies the parent's row into newTrack as a layer: no events of its own, its own copy of the
// parent's program entries (keepSounds: with their banks and presets, else without), the given
// channel, playing and active.
void CreateLayerTrack(int newTrack, int parent, int chnl, bool keepSounds = false);

// Adds an empty MIDI track after the last MIDI track that has notes (rows above move up) on
// the lowest free channel; returns its row, or 0 when the table is full.
int AddEmptyMidiTrack();

// ---- new tracks ----
struct NoteRegion
{
    int lo = 0, hi = 127;
    bool operator==(const NoteRegion&) const = default;
};
// The note ranges of the note-range window: "60-72, 36" (numbers clamped to 0..127, a range
// given high to low means the same as low to high).
std::vector<NoteRegion> GetRegions(const std::string& text);
// No region, or the single region 0..127.
bool AllNotes(const std::vector<NoteRegion>& regions);
// The events of a copy on `channel`: every event, or the notes within the regions and every
// other event. A copy without a channel (-1) keeps only the events that carry none.
song::TArrData CopyEvents(const song::TArrData& source, const std::vector<NoteRegion>& regions, int channel,
                          int32_t& numNotes);

enum class NewTrackKind { Empty, Copy, Split, Merge, LiveInput };
struct NewTrackRequest
{
    NewTrackKind kind = NewTrackKind::Empty;
    int source = 0;                  // Copy and Split: the focused MIDI track
    std::vector<NoteRegion> regions; // Copy and Split
    int newProgram = 0;              // the program of an empty track's first event
    bool createTrackMarkers = false; // "Always create Track Markers in Piano Roll"
};
// Adds the track (steps of the "New track" command after its questions); its row, or 0 when the
// table holds 255 rows (the user is told).
int NewMidiTrack(const NewTrackRequest& request);

// A layer of MIDI track `parent` on the parent's drum twin (25 for 9) or the first free channel of
// the second slot, placed before the audio rows. Its row, or 0 when no channel or row is free.
int AddLayerTrack(int parent);

// Deletes the selected tracks with their layers; a track with tempo or time signatures is kept
// unless the user confirms. The focused track after the deletion (0 when no row is left), or -1
// when nothing was selected.
int DeleteTracks(const std::vector<int>& selected, int focused);

// ---- channel and port ----
// The channel of a track (-1: none). Other MIDI tracks on the channel need the user's consent;
// a move to or from a drum channel switches the banks. False when cancelled.
bool SetMidiChnl(int track, int channel);
// The selected tracks move to the same channel of the other slot (within 0..31).
void ChannelSlot(const std::vector<int>& selected);
// The MIDI-out port of the selected tracks (0: the synthesiser). False when not allowed now or the
// port cannot be opened (the port setting is then undone).
bool SetMidiOutPort(const std::vector<int>& selected, int port);

} // namespace mainwindow
