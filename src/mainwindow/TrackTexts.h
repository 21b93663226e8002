#pragma once
// What the tracks grid shows of a track, and the order of its rows. The texts are also used by
// other windows to label a track's sound.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mainwindow {

// What the texts depend on beyond the track table.
struct TrackTextContext
{
    int numberBase = 0;                    // 1 when channels and programs count from 1
    bool engineExists = false;             // columns 2 and 3 show activity
    std::vector<std::string> midiOutPorts; // the settings window's MIDI-out list
    // Name of a track's VST instrument and its current program (empty when it has none);
    // the number of its programs.
    std::function<std::string(int track)> vstName;
    std::function<std::string(int track)> vstProgramName;
    std::function<int(int track)> vstNumPrograms;
};

// The texts of the song's tracks as the program shows them: numbers as the settings count them,
// VST instruments by their catalogue names and current programs.
TrackTextContext SongTextContext();

// Columns of the grid.
enum GridColumn : int {
    colTrack = 0,
    colColor,
    colName,
    colNotes,
    colChannel,
    colBank,
    colMidiProgram,
    colProgramButton,
    colVol,
    colPan,
    colSoundFile,
    colPreset,
    colFxBus,
    colPitchMethod,
    kGridColumns
};
extern const std::array<int, kGridColumns> GridColWidths;
extern const std::array<bool, kGridColumns> GridColFixed;

// Every event of the track (for a layer, of its parent) is a meta event; true for no events.
bool SimpleTrack(int track);
// True when some row NumMidiTracks..NumTracks layers this track.
bool HasLayers(int track);

std::string Show_Bank(int track);
std::string Show_MidiProg(int track, const TrackTextContext& ctx);
// changedBank: the bank of the current program has unsaved changes (drawn in red).
std::string Show_Sf2File(int track, const TrackTextContext& ctx, bool* changedBank = nullptr);
std::string GetCurrPresetName(int track, const TrackTextContext& ctx);
// The text of a track's cell in one column (the row and colour columns draw more than text).
std::string CellText(int track, int column, const TrackTextContext& ctx);

// Grid rows: each MIDI track followed by its layers, then the audio rows; sets GridRow of every
// placed track (others get 0) and returns the number of rows.
int NumberGridRows();
// The first track whose GridRow is row; -1 when none.
int GetTrackForRow(int row);

// Fitted widths of the columns for a grid whose client area is clientWidth wide.
std::array<int, kGridColumns> FitColumnWidths(int clientWidth);

// Stores a new name; for a MIDI track without a name event one is added at time 0. True when the
// MIDI data changed.
bool RenameTrack(int track, const std::string& name);

} // namespace mainwindow
