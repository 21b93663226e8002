#pragma once
// The song document: the one way in which the song and its arrangement change while the program
// runs. The song itself stays in the shared tables (song::Tracks, song::MidiIO, SongFiles); the
// document is the place every change goes through, so that the change marks, the caption and the
// windows always agree:
//   - events of a track change through a TrackEdit (TrackEdit.h): undo copy, change, analysis,
//     MIDI change mark, announcement;
//   - a track's arrangement values (sound source, play state, name, mixer values, ...) are changed
//     in place and reported with TrackChanged, which marks the arrangement changed and announces;
//   - the whole-song values of the arrangement (play range, tempo factor, volumes, polyphony,
//     mixer view, ...) live in Values(); a window changes them with ChangeValues;
//   - the document owns the one changed mark of the arrangement and of the MIDI data.
// After each change the document tells its listeners. Core code and tests implement SongListener;
// windows connect to the Qt signals of mainwindow::ui::SongSignals, which re-emits everything here.
//
// Usage:
//   SongDocument& doc = Document();                       // the program's one document
//   { TrackEdit edit(doc, t); edit.Data()[i].Vel = 90; edit.Commit(); }
//   Tracks[t].Play = false; doc.TrackChanged(t, TrackValue::PlayState);
//   doc.ChangeValues(SongValue::TempoFactor, [](ArrWindowValues& v) { v.values.bpmFactor = 1.5f; });
//   doc.SetPlaying(true);                                 // the transport: windows stabilise
//   struct Log : SongListener { void TrackEdited(int t) override { ... } } log;
//   doc.AddListener(&log); ... doc.RemoveListener(&log);
// Everything here runs on the GUI thread.
#include "mainwindow/ArrWriter.h"
#include "mainwindow/OpenFile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mainwindow {

// Which arrangement value of a track changed.
enum class TrackValue : int {
    SoundSource, // bank, preset, VST instrument, MIDI-out port
    PlayState,   // Play / Active
    Name,
    Color, // kept in the settings file: no change mark
    Mixer, // volume, pan, velocity dynamics, transpose, filter
    Channel,
    PanSpread,
    PitchMethod,
    Bus,
    Audio, // the wave file of an audio row
};

// Which whole-song value of the arrangement changed.
enum class SongValue : int {
    PlayRange, // markers and bar/beat range, loops
    TempoFactor,
    Volumes, // master volumes and their sync modes
    Effects, // equaliser, reverb, effect chains and their bypass
    Polyphony,
    Markers,
    MixerView,
    Tuning,
    Automation,
    PianoRollView,
    Options, // other options stored in the arrangement
};

// The track number of an announcement that concerns every track.
inline constexpr int kAllTracks = 0;

// What the document announces. Every method has an empty default.
class SongListener
{
  public:
    virtual ~SongListener() = default;
    // A song is in the table (or none after a failed open); Values() hold what was read.
    virtual void SongOpened() {}
    // The events of a track changed (TrackEdit::Commit, undo).
    virtual void TrackEdited(int /*track*/) {}
    // An arrangement value of one track (kAllTracks: of several) changed.
    virtual void TrackChanged(int /*track*/, TrackValue /*what*/) {}
    // Rows were added, moved or removed.
    virtual void RowsChanged() {}
    // A whole-song value of the arrangement changed.
    virtual void SongValueChanged(SongValue /*what*/) {}
    virtual void ChangeMarksChanged(bool /*midiChanged*/, bool /*arrChanged*/) {}
    virtual void CaptionChanged(const std::string& /*caption*/) {}
    // A song play started (true) or ended (false).
    virtual void PlayStateChanged(bool /*playing*/) {}
    // The track the track commands and the editors work on.
    virtual void TrackFocused(int /*track*/) {}
    // An arrangement file was written (newFile: it did not exist before).
    virtual void ArrangementSaved(const std::string& /*file*/, bool /*newFile*/) {}
    // The MIDI file was written; the tracks' undo histories ended with it.
    virtual void MidiSaved(const std::string& /*file*/) {}
};

class SongDocument
{
  public:
    SongDocument();

    // ---- state ----
    SongFileState& Files() { return SongFiles; }
    const SongFileState& Files() const { return SongFiles; }
    bool ArrChanged() const;
    bool MidiChanged() const { return SongFiles.MidiChanged; }
    bool Playing() const { return playing_; }
    // Where the song plays to: 0 idle, 1 speakers, 2 file, 3 both, 4 test mode.
    int PlayTo() const { return playTo_; }
    int FocusedTrack() const { return focusedTrack_; }
    // The files of the song in the table (as the last open left them; empty without a song).
    const std::string& OpenedMidiFile() const { return openedMidi_; }
    const std::string& OpenedArrFile() const { return openedArr_; }
    // The whole-song values of the arrangement: as read by the last open, then as changed.
    const ArrWindowValues& Values() const { return values_; }

    // ---- changes ----
    // The arrangement's change mark, with its rules: nothing while a file opens, without a MIDI
    // file name (and no live-input arrangement), or while the practice window is shown.
    void ArrHasChanged(bool yes);
    // The MIDI data's change mark (nothing while a file opens, without a file name, or while a
    // preview plays); with "Save MIDI data in Arrangement file" it marks the arrangement too.
    void MidiHasChanged(bool yes);
    // Sets both marks as an open or a save leaves them (no rules), and announces a difference.
    void SetChangeMarks(bool midiChanged, bool arrChanged);

    // An arrangement value of a track was changed in place: marks the arrangement changed (not
    // for the colour, which the settings file keeps, nor when markChanged is false) and announces.
    void TrackChanged(int track, TrackValue what, bool markChanged = true);
    // Changes whole-song values, marks the arrangement changed and announces.
    void ChangeValues(SongValue what, const std::function<void(ArrWindowValues&)>& change);
    // Tells the listeners of a whole-song value that changed without being a change of the
    // arrangement (the marker lists of a new song, for example).
    void AnnounceValue(SongValue what);
    // Sets values without marking anything (the windows' state that goes with the arrangement,
    // such as the focused track, or values a window reports while it loads).
    void UpdateValues(const std::function<void(ArrWindowValues&)>& change);
    void RowsChanged();
    // The transport started (with its target) or ended a song play.
    void SetPlaying(bool playing, int playTo = 0);
    void SetFocusedTrack(int track);

    // Track colours ($BBGGRR), kept in the settings file's [Track Colors]; tracks without a
    // stored colour take the default colours in turn.
    uint32_t TrackColor(int track) const;
    void SetTrackColor(int track, uint32_t bgr);
    // Reads the stored colours (empty file name: defaults only; later colours are not stored).
    void LoadTrackColors(const std::string& settingsFile);
    static const std::array<uint32_t, 32>& DefaultTrackColors();

    // Takes a track's last undo copy back (the piano roll's and the event list's "Undo"): the
    // note count is recounted and the selected note is the first selected note-on; when no MIDI
    // track has copies left the MIDI data counts as unchanged. False without a copy, or when the
    // copy cannot be read back (nothing changes then).
    bool UndoTrackEdit(int track);

    // ---- called by the open, the writer and TrackEdit ----
    // An open starts: the values go back to their defaults.
    void SongOpening();
    void SongOpened(const ArrangementValues& read);
    void TrackEdited(int track);
    void ArrangementSaved(const std::string& file, bool newFile);
    void MidiSaved(const std::string& file);
    void AnnounceCaption(const std::string& caption);

    // ---- listeners ----
    void AddListener(SongListener* listener);
    void RemoveListener(SongListener* listener);

  private:
    template <typename F> void Announce(F&& f);

    std::vector<SongListener*> listeners_;
    ArrWindowValues values_;
    std::array<uint32_t, 256> colors_{};
    std::string colorsFile_;
    std::string openedMidi_, openedArr_;
    bool playing_ = false;
    int playTo_ = 0;
    int focusedTrack_ = 0;
    bool lastMidiMark_ = false, lastArrMark_ = false;
};

// The program's one document.
SongDocument& Document();

} // namespace mainwindow
