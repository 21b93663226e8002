/*
 * Keeps the change marks, whole-song values, focus, play state and track colours consistent, and
 * tells the registered listeners about changes. A change method stores its new state first, then
 * updates the marks where they apply, and announces last, so listeners read finished state. The
 * marks themselves live in shared song variables; private copies of the last announced pair decide
 * whether there is news. An open runs SongOpening before SongOpened, since the first resets the
 * values that the second fills.
 */
#include "mainwindow/SongDocument.h"

#include "platform/IniFile.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace mainwindow {

namespace {

bool ValidTrack(int track)
{
    return track >= 1 && track <= song::MaxTracks;
}

std::optional<uint32_t> ParseHexColor(std::string_view text)
{
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    // The whole text must be hexadecimal: "FF00" passes, while "FF00x", "$FF" and a number beyond
    // 32 bits give nullopt.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value & 0xFFFFFFu;
}

} // namespace

SongDocument::SongDocument()
{
    LoadTrackColors({});
}

SongDocument& Document()
{
    static SongDocument document;
    return document;
}

template <typename F> void SongDocument::Announce(F&& f)
{
    // A listener may remove itself while it is told.
    const std::vector<SongListener*> listeners = listeners_;
    // Looping over the copy keeps the iteration valid when the list changes. The lookup skips a
    // listener removed earlier in the round, whose object may be gone; one added meanwhile waits
    // for the next announcement.
    for (SongListener* l : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(*l);
}

void SongDocument::AddListener(SongListener* listener)
{
    // Null and duplicates are ignored, so a listener is told once per announcement however often
    // it was added.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void SongDocument::RemoveListener(SongListener* listener)
{
    std::erase(listeners_, listener);
}

// ---- change marks ------------------------------------------------------------------------------

bool SongDocument::ArrChanged() const
{
    return song::ArrChanged;
}

void SongDocument::ArrHasChanged(bool yes)
{
    const SongFileState& S = SongFiles;
    if (S.Loading) return;
    if (S.MidiFileName.empty() && !S.LiveInputArrangement) return;
    // Without a real change the caption is not rebuilt and nothing is announced.
    if (yes == song::ArrChanged) return;
    if (SaveHostNow().PracticeWindowVisible()) return;
    song::ods("ArrHasChanged %d", yes ? 1 : 0);
    SetChangeMarks(SongFiles.MidiChanged, yes);
    SetProgramCaption();
}

void SongDocument::MidiHasChanged(bool yes)
{
    SongFileState& S = SongFiles;
    SaveHost& host = SaveHostNow();
    if (S.Loading || S.MidiFileName.empty() || host.PreviewPlaying()) return;
    const bool fromArr = song::MidiIO && song::MidiIO->FromArrangement;
    const bool readOnly = song::MidiIO && song::MidiIO->isReadOnly;
    host.MidiSaveEnabled(!fromArr && !readOnly);
    // The MIDI mark is set before ArrHasChanged, which passes on the stored MIDI mark; in the
    // other order listeners would first hear the old one. Clearing the MIDI mark leaves the
    // arrangement's mark as it is.
    SetChangeMarks(yes, song::ArrChanged);
    if (yes && host.SaveMidiInArrOption()) ArrHasChanged(true);
    SetProgramCaption();
}

void SongDocument::SetChangeMarks(bool midiChanged, bool arrChanged)
{
    SongFiles.MidiChanged = midiChanged;
    song::ArrChanged = arrChanged;
    // Compares with the last announced pair rather than the shared variables, because those can be
    // written directly and would then hide a difference from the listeners.
    if (midiChanged == lastMidiMark_ && arrChanged == lastArrMark_) return;
    lastMidiMark_ = midiChanged;
    lastArrMark_ = arrChanged;
    Announce([&](SongListener& l) { l.ChangeMarksChanged(midiChanged, arrChanged); });
}

// ---- changes -----------------------------------------------------------------------------------

void SongDocument::TrackChanged(int track, TrackValue what, bool markChanged)
{
    if (markChanged && what != TrackValue::Color) ArrHasChanged(true);
    Announce([&](SongListener& l) { l.TrackChanged(track, what); });
}

void SongDocument::ChangeValues(SongValue what, const std::function<void(ArrWindowValues&)>& change)
{
    // An empty function changes no value, yet the mark and the announcement still follow.
    if (change) change(values_);
    ArrHasChanged(true);
    Announce([&](SongListener& l) { l.SongValueChanged(what); });
}

void SongDocument::AnnounceValue(SongValue what)
{
    Announce([&](SongListener& l) { l.SongValueChanged(what); });
}

void SongDocument::UpdateValues(const std::function<void(ArrWindowValues&)>& change)
{
    if (change) change(values_);
}

void SongDocument::RowsChanged()
{
    Announce([](SongListener& l) { l.RowsChanged(); });
}

void SongDocument::SetPlaying(bool playing, int playTo)
{
    // Stored before the early return, so a new target during play takes effect without an
    // announcement, and stopping resets it to 0.
    playTo_ = playing ? playTo : 0;
    if (playing == playing_) return;
    playing_ = playing;
    Announce([&](SongListener& l) { l.PlayStateChanged(playing); });
}

void SongDocument::SetFocusedTrack(int track)
{
    // Written even when the focus stays the same, because SongOpened replaces values_ without
    // touching focusedTrack_. After opening with selected track 3, focusing track 3 is therefore
    // still announced.
    values_.focusedTrack = track;
    if (track == focusedTrack_) return;
    focusedTrack_ = track;
    Announce([&](SongListener& l) { l.TrackFocused(track); });
}

void SongDocument::TrackEdited(int track)
{
    Announce([&](SongListener& l) { l.TrackEdited(track); });
}

bool SongDocument::UndoTrackEdit(int track)
{
    if (track < 1 || track > song::NumTracks) return false;
    song::TrackInfoRec& row = song::Tracks[track];
    // Pop puts the copy straight into the row's events; on failure the method leaves before
    // touching counts, marks or listeners.
    if (!row.UndoData.Pop(row.Data)) return false;
    // The note count and the selected note come from the copy.
    row.NumNotes = 0;
    // Event indexes from before the undo may point at other events now, so the selection is
    // searched afresh; NoNoteOff means that none has been found yet.
    row.SelNote.EventNr = song::NoNoteOff;
    for (size_t i = 0; i < row.Data.size(); ++i) {
        if (!row.Data[i].IsNoteOn()) continue;
        ++row.NumNotes;
        if (row.Data[i].Selected && row.SelNote.EventNr == song::NoNoteOff)
            row.SelNote.EventNr = static_cast<uint32_t>(i);
    }
    if (song::MidiIO) song::MidiIO->AnalyzeTracks(track);
    bool anyLeft = false;
    // The MIDI mark is cleared only once the last copy is used up. With one copy each on tracks 1
    // and 2, undoing track 1 keeps the mark and undoing track 2 clears it.
    for (int t = 1; t <= song::NumMidiTracks && !anyLeft; ++t)
        anyLeft = !song::Tracks[t].UndoData.empty();
    if (!anyLeft) MidiHasChanged(false);
    TrackEdited(track);
    return true;
}

// ---- open and save -----------------------------------------------------------------------------

void SongDocument::SongOpening()
{
    // Nothing is announced here; listeners hear of the new values through SongOpened. With the
    // focus at 0, focusing the same track number in the next song counts as a change.
    values_ = ArrWindowValues{};
    focusedTrack_ = 0;
}

void SongDocument::SongOpened(const ArrangementValues& read)
{
    // A table without rows leaves both opened names empty, even if SongFiles still holds names.
    // The local variable does not hide the namespace, since lookup before :: skips variables.
    const bool song = song::NumTracks > 0;
    openedMidi_ = song ? SongFiles.MidiFileName : std::string();
    openedArr_ = song ? SongFiles.ArrFilename : std::string();
    values_.values = read;
    values_.focusedTrack = read.selectedTrack;
    Announce([](SongListener& l) { l.SongOpened(); });
}

void SongDocument::ArrangementSaved(const std::string& file, bool newFile)
{
    // Saving to a file other than the current arrangement leaves the opened name alone, so a save
    // under a new name must set ArrFilename before this call to be followed.
    if (SongFiles.ArrFilename == file) openedArr_ = file;
    Announce([&](SongListener& l) { l.ArrangementSaved(file, newFile); });
}

void SongDocument::MidiSaved(const std::string& file)
{
    Announce([&](SongListener& l) { l.MidiSaved(file); });
}

void SongDocument::AnnounceCaption(const std::string& caption)
{
    Announce([&](SongListener& l) { l.CaptionChanged(caption); });
}

// ---- track colours -----------------------------------------------------------------------------

const std::array<uint32_t, 32>& SongDocument::DefaultTrackColors()
{
    // Blue is the high byte: 0x0000FF is red and 0xFF0000 is blue.
    static const std::array<uint32_t, 32> colors = {
        0x800080, 0x0000FF, 0xFF0000, 0x00FF00, 0x008080, 0xFF00FF, 0x00FFFF, 0x000080,
        0x008000, 0xC0DCC0, 0x800000, 0xFF7F7F, 0xFFA77F, 0xFFD37F, 0xD1FF73, 0x73FFDF,
        0x73DFFF, 0x73B2FF, 0xDF73FF, 0xFF73DF, 0xFFBEE8, 0xD69DBC, 0xFFAA00, 0xFFBEBE,
        0x55FF00, 0x007AFF, 0xC500FF, 0xFF00C5, 0xA80000, 0xA8A800, 0x00A884, 0x8400A8};
    return colors;
}

uint32_t SongDocument::TrackColor(int track) const
{
    return ValidTrack(track) ? colors_[static_cast<size_t>(track)] : 0;
}

void SongDocument::SetTrackColor(int track, uint32_t bgr)
{
    if (!ValidTrack(track)) return;
    // The top byte is cut off here and in the stored text, so memory and settings file agree.
    colors_[static_cast<size_t>(track)] = bgr & 0xFFFFFFu;
    if (!colorsFile_.empty()) {
        platform::IniFile ini(colorsFile_);
        ini.WriteString("Track Colors", song::Fmt("Track%d", track), song::Fmt("%X", bgr & 0xFFFFFFu));
    }
    TrackChanged(track, TrackValue::Color);
}

void SongDocument::LoadTrackColors(const std::string& settingsFile)
{
    // Remembered as the target for SetTrackColor; the constructor passes an empty name, so colours
    // stay in memory until a load names a file.
    colorsFile_ = settingsFile;
    const auto& defaults = DefaultTrackColors();
    std::unique_ptr<platform::MemIniFile> ini;
    if (!settingsFile.empty()) ini = std::make_unique<platform::MemIniFile>(settingsFile);
    for (int t = 1; t <= song::MaxTracks; ++t) {
        // Tracks count from 1 and the 32 defaults from 0, so track 1 takes entry 0, track 32 entry
        // 31, and track 33 starts over at entry 0.
        uint32_t color = defaults[static_cast<size_t>((t - 1) % 32)];
        if (ini) {
            // A value that is not hexadecimal keeps the default colour.
            const std::string text = ini->ReadString("Track Colors", song::Fmt("Track%d", t), "");
            if (auto parsed = ParseHexColor(text)) color = *parsed;
        }
        colors_[static_cast<size_t>(t)] = color;
    }
}

} // namespace mainwindow
