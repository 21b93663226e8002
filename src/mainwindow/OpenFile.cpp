/*
 * Opens a song named in the shared SongFiles: it refuses unusable files while the old song is
 * still loaded, clears the old song, pairs a MIDI file with its arrangement, reads the events,
 * adds layer and audio rows and then applies the stored settings. An Opener carries one open
 * through these stages, and window work and questions go through Host(). A failing stage ends the
 * run with its own result code. The remaining functions are steps that hosts can use, plus
 * OpenMidiFile, which reads a MIDI file without any arrangement.
 */
#include "mainwindow/OpenFile.h"

#include "mainwindow/AudioTracks.h"

#include "banks/Sf2Pool.h"
#include "engine/EffectsIni.h"
#include "mainwindow/ArrVstChains.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackRows.h"
#include "platform/FileAccess.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstRack.h"
#include "song/Common.h"
#include "song/Markers.h"
#include "song/MidiCheck.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"
#include "song/TrackTools.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace mainwindow {

using song::Info;
using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

// Serves every open while no other host is set, so Host() always has an object to return.
BatchOpenHost batchHost;
OpenHost* currentHost = nullptr;

// The trailing separator is kept, so a file name can be appended directly: "songs/a.mid" gives
// "songs/", and a bare name gives an empty string.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool HasFolder(const std::string& path)
{
    return path.find_first_of("/\\") != std::string::npos;
}

std::string ChangeExt(const std::string& path, std::string_view ext)
{
    size_t slash = path.find_last_of("/\\");
    // A dot counts as the start of an extension only after the last separator: "my.songs/tune"
    // with ".mid" becomes "my.songs/tune.mid".
    size_t dot = path.rfind('.');
    std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                           ? path.substr(0, dot)
                           : path;
    return stem + std::string(ext);
}

std::string StemOf(const std::string& path)
{
    std::string name = path.substr(FolderOf(path).size());
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::unique_ptr<platform::IniFile> OpenSettings()
{
    // Null means there are no settings; the callers then use their defaults.
    std::string file = Host().SettingsFile();
    if (file.empty()) return nullptr;
    return std::make_unique<platform::IniFile>(file);
}

int RunningVersion()
{
    return ParseInt(VersionWithoutDots(song::ProgramVersion)).value_or(kC2ArrVersion);
}

// A stage failed: the open goes straight to its completion with this result.
struct StageFailed
{
    // Becomes the value that Run returns.
    int code;
};
// The open ended early through MidiFileNotFound (no completion step).
struct OpenAbandoned
{
};

// Holds the state of one open. Fields filled by one stage are read by later ones, so the stages
// keep the order given in Run, and an object serves a single Run.
class Opener
{
  public:
    explicit Opener(bool noMessages) : noMessages_(noMessages), S(SongFiles) {}

    // Up to StartName the old song is untouched and an early return leaves it open. From
    // ResetForOpen on it is gone, so a failure there has to pass through Complete or
    // MidiFileNotFound, which leave the loading state.
    int Run()
    {
        const auto start = std::chrono::steady_clock::now();
        LastFileName();
        if (!LooksReadable()) return orUnreadable;
        if (!StartName()) {
            KeepOpenSong();
            return orNotFound;
        }
        try {
            // Pairing can empty or replace the name, so the file to show in an error message is
            // noted first. The arrangement takes its place once one is paired.
            if (!S.MidiFileName.empty() && S.MidiFileName[0] != '?') failedFile_ = S.MidiFileName;
            ResetForOpen();
            Pairing();
            if (!S.ArrFilename.empty()) failedFile_ = S.ArrFilename;
            S.ArrLoaded = arr_ != nullptr;
            Info("OpenFile (MIDI): " + S.MidiFileName);
            if (arr_) Info("OpenFile (ARR): " + S.ArrFilename);
            WholeSongValues();
            MissingMidiCheck();
            song::ClearMarkerLists();
            // Must be -1 before SoundsAndRegion, because ReadUserMarkers stores the index of the
            // first marker it adds only while this is -1.
            song::FirstNewMarker = -1;
            SongData();
            if (result_ == orOk) {
                // The counts come first because Buses creates the layer and audio rows they
                // announce, and later stages use rowsBeforeAudio_ as a loop bound.
                Stage(orTrackCounts, [&] { TrackCounts(); });
                Stage(orBuses, [&] { Buses(); });
                Stage(orDefaultBank, [&] { DefaultBank(); });
            }
            if (result_ == orOk) {
                Stage(orTempo, [&] { Tempo(); });
                Stage(orBankFixups, [&] {
                    BankFixups();
                    ReadTrackExtra();
                    GetPanScatter();
                });
                Stage(orMarkers, [&] { MarkersAndFlags(); });
                Stage(orSounds, [&] { SoundsAndRegion(); });
                Stage(orPianoRoll, [&] { PianoRollView(); });
                Stage(orTuning, [&] { Tuning(); });
                Stage(orFinalStep, [&] { Finish(); });
            }
        } catch (const StageFailed& f) {
            // A reason set by the failing step itself is kept; the text of the caught exception
            // only fills an empty one.
            result_ = f.code;
            if (reason_.empty()) reason_ = stageError_;
        } catch (const OpenAbandoned&) {
            // MidiFileNotFound has already cleared the names and the loading flag, so Complete is
            // skipped.
            return orNotFound;
        }
        Complete();
        auto secs =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (result_ == orOk) {
            Info("<< Open file DONE!");
            Info("<< %d sec", static_cast<int>(secs.count()));
        }
        return result_;
    }

  private:
    // Runs one step and turns a std::exception into StageFailed with that step's code, keeping the
    // message for the user. A StageFailed thrown inside passes with its own code: a missing
    // default bank arrives as orNoDefaultSf2, not as orDefaultBank.
    template <typename F> void Stage(int code, F&& f)
    {
        try {
            f();
        } catch (const StageFailed&) {
            throw;
        } catch (const OpenAbandoned&) {
            throw;
        } catch (const std::exception& e) {
            Info("OpenFile: stage %d: %s", code, e.what());
            stageError_ = e.what();
            throw StageFailed{code};
        }
    }

    // ---- Start name and reset ----------------------------------------------------------------

    // "<<" stands for the last file of the settings.
    void LastFileName()
    {
        if (S.MidiFileName == "<<") {
            auto settings = OpenSettings();
            // Without settings or a stored entry the name becomes empty. An empty name passes the
            // checks before the reset and ends in Pairing through MidiFileNotFound.
            S.MidiFileName = settings ? settings->ReadString("Files", "Last 2", "") : std::string();
        }
    }

    bool StartName()
    {
        // A name starting with "?" asks for a new song and is not looked for on disk. For other
        // names CheckDrive may replace the name with the place where the file was found.
        if (!S.MidiFileName.empty() && S.MidiFileName[0] != '?')
            return CheckDrive(S.MidiFileName, true, noMessages_);
        return true;
    }

    // An open refused before the open song was released: that song stays, with its names.
    void KeepOpenSong()
    {
        S.MidiFileName = Document().OpenedMidiFile();
        S.ArrFilename = Document().OpenedArrFile();
    }

    // A file that cannot be read (a folder, pipe, device, link loop, no permission), a MIDI file
    // that is plainly none and an arrangement that cannot be used are refused before the open
    // song is released; a damaged MIDI file is read as far as it goes, with a warning.
    bool LooksReadable()
    {
        // This has to be a copy: KeepOpenSong puts the old song's name into S.MidiFileName before
        // the error text is built.
        const std::string name = S.MidiFileName;
        struct stat st
        {
        };
        // lstat looks at the link itself, so a broken or looping link counts as present and
        // reaches InputProblem, while a name that does not exist is left to the search in
        // StartName.
        if (name.empty() || name[0] == '?' || ::lstat(name.c_str(), &st) != 0)
            return true; // searched for later
        std::string problem = platform::InputProblem(name);
        bool fatal = !problem.empty();
        if (!fatal && IsArrangementFile(name)) {
            problem = ArrangementProblem(name);
            // Every problem of an arrangement is fatal. For a MIDI file the check itself decides,
            // and a problem that is not fatal becomes a warning below.
            fatal = !problem.empty();
        } else if (!fatal && song::IsMidiFile(name)) {
            const song::MidiFileCheck check = song::CheckMidiFile(name);
            problem =
                check.problem == "not a MIDI file" ? std::string("Not a valid MIDI file") : check.problem;
            fatal = check.fatal;
        }
        if (problem.empty()) return true;
        if (!fatal) {
            const std::string text = name + ": " + problem + "; reading what it holds";
            if (noMessages_)
                Info("OpenFile: " + text);
            else
                Host().Ask(song::DlgKind::Warning, text, song::mbOK, song::mrOk);
            return true;
        }
        Info("OpenFile: cannot open " + name + ": " + problem);
        KeepOpenSong();
        if (!noMessages_) Host().ErrorBox(OpenFailedText(name, problem));
        return false;
    }

    // Why an arrangement cannot be opened: not an arrangement at all, or its MIDI file is there
    // but cannot be read (and the arrangement holds no copy of the song).
    static std::string ArrangementProblem(const std::string& name)
    {
        const platform::MemIniFile arr(name);
        if (!arr.SectionExists("Arrangement") && !arr.SectionExists("File")) return "Not an arrangement file";
        // Neither kind needs its MIDI file: one carries the events itself, the other has no
        // recorded events to read.
        if (arr.ReadBool("File", "Has midi data", false) ||
            arr.ReadBool("File", "For live input only", false))
            return {};
        const std::string midi = arr.ReadString("Arrangement", "Midi file", "");
        struct stat st
        {
        };
        // A MIDI file that is merely absent is no problem here, because pairing searches for it in
        // other folders later.
        if (midi.empty() || midi[0] == '?' || ::lstat(midi.c_str(), &st) != 0) return {};
        const std::string why = platform::InputProblem(midi);
        return why.empty() ? why : "Its MIDI file " + midi + ": " + why;
    }

    void ResetForOpen()
    {
        // Loading first: the windows' reset must not act on the old song.
        S.Loading = true;
        Document().AnnounceCaption(std::string(kNoFileCaption));
        Host().ResetWindows();
        S.LiveInputArrangement = false;
        // The pool object is created once and emptied for each later open.
        if (!banks::Sf2Pool)
            banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
        else
            banks::Sf2Pool->Clear();
        // A fresh reader drops what the previous song left in it. The preview flag is set at once
        // because later stages read it from here.
        song::MidiIO = std::make_shared<song::TMidiIO>();
        song::MidiIO->ForPreview = S.ForPreview;
        Document().SongOpening();
        Document().SetChangeMarks(false, false);
        Host().ClearVSTUsage();
        playback::vst::TakeMissingPlugIns(); // what an earlier open left unreported
        // The old song's rows are reached through NumTracks, so their widgets are released before
        // the table is reset.
        for (int row = 1; row <= NumTracks && row <= song::MaxTracks; ++row)
            Host().ReleaseTrackWidgets(row);
        song::ResetTracksForOpen();
    }

    // Ends the open for good by throwing. Since Run then skips Complete, the names, the loading
    // flag and the arrangement are cleared here.
    [[noreturn]] void MidiFileNotFound()
    {
        S.MidiFileName.clear();
        S.ArrFilename.clear();
        Host().ShowFirstPage();
        S.Loading = false;
        arr_.reset();
        throw OpenAbandoned{};
    }

    void SaveMidiFilename()
    {
        // A name that no existing file has does not replace the one stored in the arrangement, so
        // a cancelled search leaves the entry as it was.
        if (!arr_ || !platform::FileExists(S.MidiFileName)) return;
        arr_->WriteString("Arrangement", "Midi file", S.MidiFileName);
        if (!arr_->UpdateFile()) Info("Could not store the MIDI file's name in " + S.ArrFilename);
    }

    // ---- Pairing ------------------------------------------------------------------------------

    void Pairing()
    {
        // A reference, so the changes below go straight into the shared state.
        std::string& name = S.MidiFileName;
        // Taken before pairing changes the name. It later decides whether the user is asked which
        // copy of the song to read, and whether the last-file entry switches to the arrangement.
        givenWasMidi_ = song::IsMidiFile(name) && platform::FileExists(name);
        if (!name.empty() && name[0] != '?') {
            S.MidiPath = FolderOf(name);
            S.ArrFilename.clear();
            if (S.ReadArrData) {
                if (IsArrangementFile(name)) {
                    S.ArrFilename = name;
                    // An arrangement given directly leaves no MIDI name; PairWithArrangement fills
                    // it from the file.
                    name.clear();
                } else if (song::IsGoodFileExt(name)) {
                    S.ArrFilename = Host().FindArrFile(name);
                    if (!S.ArrFilename.empty()) {
                        // An arrangement found for a MIDI file is used only if it names exactly
                        // that file. One that merely shares the name but stores another path is
                        // dropped, and the MIDI file opens alone.
                        platform::MemIniFile found(S.ArrFilename);
                        if (found.ReadString("Arrangement", "Midi file", "") != name) S.ArrFilename.clear();
                    }
                }
            }
            // For a given MIDI file the result still holds after PairWithArrangement rereads the
            // name, because an accepted arrangement stores the same one.
            midiFound_ = platform::FileExists(name);
            S.ArrHasMidiData = false;
            if (!S.ArrFilename.empty()) PairWithArrangement();
        }
        // Only an arrangement for live input may go on without a name.
        if (!S.LiveInputArrangement && name.empty()) MidiFileNotFound();
    }

    void PairWithArrangement()
    {
        std::string& name = S.MidiFileName;
        if (!HasFolder(S.ArrFilename)) {
            if (song::ArrPath.empty())
                song::ArrPath = FolderOf(S.ArrFilename);
            else
                S.ArrFilename = song::ArrPath + S.ArrFilename;
        }
        arr_ = std::make_unique<platform::MemIniFile>(S.ArrFilename);
        arr_->ReadBool("File", "Start immediately", false);
        S.LiveInputArrangement = arr_->ReadBool("File", "For live input only", false);
        S.ArrHasMidiData = arr_->ReadBool("File", "Has midi data", false);
        readFromArr_ = S.ArrHasMidiData;
        // Live input has no MIDI file, so the search below is skipped and the name stays empty.
        if (S.LiveInputArrangement) return;
        name = arr_->ReadString("Arrangement", "Midi file", "");

        if (S.ArrHasMidiData) {
            Info("Has midi data");
            if (!midiFound_) midiFound_ = CheckDrive(name, false, true);
            // The question is put only when there is a real choice: the user named an existing
            // MIDI file, the arrangement holds its own copy and messages are allowed. Otherwise
            // the copy in the arrangement is chosen.
            if (noMessages_ || !midiFound_ || !givenWasMidi_)
                readFromArr_ = true;
            else
                readFromArr_ = Host().Ask(song::DlgKind::Confirmation,
                                          "The Arrangement file has MIDI data. Read that data instead of "
                                          "the actual MIDI file?",
                                          song::mbYes | song::mbNo, song::mrYes) == song::mrYes;
        }
        if (!midiFound_) {
            if (name.empty()) {
                if (!readFromArr_) MidiFileNotFound();
                // The arrangement holds the events but names no file, so the song takes the
                // arrangement's own name with ".mid".
                name = ChangeExt(S.ArrFilename, ".mid");
                midiFound_ = CheckDrive(name, false, true);
            } else {
                // Kept for comparison: the arrangement is rewritten only if the search really
                // changed the name.
                const std::string stored = name;
                ResolveBareName(name);
                // With the events at hand in the arrangement, a failed search is accepted without
                // a message. Otherwise the file is needed, and a failure ends the open.
                if (readFromArr_)
                    CheckDrive(name, false, true);
                else if (!CheckDrive(name, true, noMessages_))
                    MidiFileNotFound();
                if (name != stored) SaveMidiFilename();
            }
        }
        // Names made up from a "?" request and songs with their own data need no existing file, so
        // they skip this last check.
        if (!S.ArrHasMidiData && !name.empty() && name[0] != '?') StoredMidiName();
    }

    // A stored name without folder is looked for beside the file given to the open and in the
    // arrangement folder, with ".mid" when it has no extension.
    void ResolveBareName(std::string& name)
    {
        if (HasFolder(name) || name.empty() || name[0] == '?') return;
        std::string withExt = song::LowCaseFileExt(name).empty() ? name + ".mid" : name;
        // The folder of the given file comes before the arrangement folder, and the first hit
        // wins. If neither has the file, the name stays unchanged.
        for (const std::string& folder : {S.MidiPath, song::ArrPath})
            if (!folder.empty() && platform::FileExists(folder + withExt)) {
                name = folder + withExt;
                return;
            }
    }

    // The final attempt to turn the stored name into an existing file: as it stands, then in the
    // two known folders for a bare name, and at last by asking. A silent open or a cancelled
    // dialog leaves the name empty, and Pairing then ends the open.
    void StoredMidiName()
    {
        std::string& name = S.MidiFileName;
        if (song::LowCaseFileExt(name).empty()) name += ".mid";
        bool goodExt = song::IsGoodFileExt(name);
        if (goodExt && platform::FileExists(name)) return;
        if (goodExt && !HasFolder(name)) {
            for (const std::string& folder : {S.MidiPath, song::ArrPath})
                if (platform::FileExists(folder + name)) {
                    name = folder + name;
                    return;
                }
        }
        if (noMessages_) {
            name.clear();
        } else {
            Host().ErrorBox("Midi file " + name +
                            (goodExt ? " does not exist!" : " has no or wrong file extension!"));
            name = Host().LookForMidiFile(name, FolderOf(name)).value_or(std::string());
        }
        SaveMidiFilename();
    }

    // ---- Whole-song values ----------------------------------------------------------------------

    void WholeSongValues()
    {
        // Complete and the host need to know this after arr_ has been released, so it is copied
        // into the values.
        values_.fromArrangement = arr_ != nullptr;
        if (!arr_) {
            // The option to freeze volumes counts only without an arrangement, which brings
            // volumes of its own.
            keepVolumes_ = Host().FreezeVolumesOption();
            return;
        }
        const platform::MemIniFile& a = *arr_;
        version_ = ArrangementVersion(a, S.ArrFilename, RunningVersion());
        // Files older than kVerActiveTracks keep the play flags under another key and have no list
        // of active tracks. The lists are only stored here; MarkersAndFlags applies them when all
        // rows exist.
        playList_ =
            a.ReadString("Arrangement", version_ < kVerActiveTracks ? "ShowTracks" : "Play Tracks", "");
        if (version_ >= kVerActiveTracks) activeList_ = a.ReadString("Arrangement", "Active Tracks", "");
        values_.volAutoL = ReadVolAuto(a, "L");
        values_.volAutoR = ReadVolAuto(a, "R");
        values_.volAutoScale = ReadVolAutoScale(a);
        values_.bpmAuto = ReadBPMAuto(a, Host().DecimalSeparator());
        values_.volL = Volume("Left");
        values_.volR = Volume("Right");
        values_.syncLR = a.ReadBool("Arrangement", "Sync LR Vol", true);
        values_.syncAtSameLevel = a.ReadBool("Arrangement", "Sync LR Vol mode", true);
        values_.logVolMode = a.ReadInteger("Arrangement", "Log Vol mode", 0);
    }

    // The text entry with decimals is preferred. If it is missing or unreadable, the whole
    // percentage is used: 80 gives 0.8, and no entry at all gives 1.0.
    double Volume(const std::string& side)
    {
        std::string text = arr_->ReadString("Arrangement", side + " Volume 2", "");
        if (auto v = GetFloatVal(text, Host().DecimalSeparator())) return *v;
        return arr_->ReadInteger("Arrangement", side + " Volume", 100) / 100.0;
    }

    void MissingMidiCheck()
    {
        const std::string& name = S.MidiFileName;
        // Runs after pairing, because only then is it settled whether the events come from a file,
        // from the arrangement or from a new song.
        if (S.LiveInputArrangement || S.ArrHasMidiData || name.empty() || name[0] == '?' ||
            platform::FileExists(name))
            return;
        if (!noMessages_) Host().ErrorBox("Midi file " + name + " does not exist!");
        MidiFileNotFound();
    }

    // ---- Song data --------------------------------------------------------------------------

    void SongData()
    {
        song::TMidiIO& io = *song::MidiIO;
        if (S.LiveInputArrangement) {
            Stage(orSongData, [&] { CreateNewFile(); });
            return;
        }
        Stage(orSongData, [&] {
            io.Rearrange = false;
            auto settings = OpenSettings();
            if (arr_) {
                // An arrangement brings its own split settings, so its track numbers meet the same
                // rows again. Without one the split mode comes from the settings and rearranging
                // is switched on.
                io.DoSplitTracks = arr_->ReadInteger("File", "Split tracks", 6);
                io.Rearrange = arr_->ReadBool("File", "Rearrange split tracks", false);
            } else {
                io.DoSplitTracks = settings ? settings->ReadInteger("Options", "Split tracks", -1) : -1;
                io.Rearrange = true;
            }
            if (S.MidiFileName[0] == '?') {
                CreateNewFile();
            } else {
                ReadSong(io, settings.get());
            }
        });
        io.AnalyzeTracks(0);
        if (!noMessages_ && song::Host().CheckEmptyBarsOption())
            io.CheckEmptyBars(song::Host().NumEmptyBarsOption());
        for (int row = 1; row <= NumTracks; ++row) {
            song::TrackInfoRec& t = Tracks[row];
            // The original number ties a row to its entries in the arrangement, such as sounds and
            // flags, when rows are sorted later. It is set here while rows are still in reading
            // order.
            t.OrigTrack = static_cast<uint16_t>(row);
            t.SelNote.EventNr = song::NoNoteOff;
            if (!arr_) continue;
            // Rows without a channel, such as the metadata track of a new song, have no
            // pitch-shifting choice. Stored values are held to 0..2 before the cast to a byte.
            if (t.MidiChnl >= 0)
                t.PerfectPitch = static_cast<uint8_t>(std::clamp(
                    arr_->ReadInteger("Pitch Shifting Method", "Track" + std::to_string(row), 0), 0, 2));
            std::string name = arr_->ReadString("Track names", std::to_string(row), "");
            if (!name.empty()) t.TrName = name;
        }
        // ReadSong records a failed read in result_ and does not throw, so the failure is raised
        // here and the later stages are skipped.
        if (result_ != orOk) throw StageFailed{result_};
    }

    void ReadSong(song::TMidiIO& io, platform::IniFile* settings)
    {
        // All three must agree: the data exists, reading it is enabled, and pairing chose it.
        bool fromArr = S.ArrHasMidiData && S.ReadMidiFromArrMenu && readFromArr_;
        io.Filename = S.MidiFileName;
        if (fromArr) {
            // If the data in the arrangement cannot be read, fromArr turns false and the block
            // below tries the MIDI file.
            fromArr = io.ReadMidiFromArr(*arr_);
            if (fromArr && readFromArr_ && givenWasMidi_ && settings)
                settings->WriteString("Files", "Last 2", S.ArrFilename);
        }
        // A file that is read without error but yields no MIDI track counts as a failure too.
        if (!fromArr && (!io.ReadFile(S.MidiFileName, noMessages_) || NumMidiTracks == 0)) {
            failedFile_ = S.MidiFileName;
            reason_ = !io.ReadError.empty() ? io.ReadError : std::string("The file holds no MIDI track");
            S.ArrFilename.clear();
            // With no track at all the name is cleared as well, which also keeps the failed file
            // out of the last-file entry below.
            if (NumMidiTracks == 0) {
                Host().ShowFirstPage();
                S.MidiFileName.clear();
            }
            io.NewUnsavedFile = false;
            result_ = orUnreadable;
        }
        if (settings && io.DoSplitTracks == 10) settings->WriteInteger("Options", "Split tracks", 10);
        // Playlist entries and previews do not count as the last file. An arrangement is preferred
        // to its MIDI file, so that reopening brings the settings back.
        if (settings && S.PlaylistMode == 0 && !io.ForPreview) {
            const std::string& last = !S.ArrFilename.empty() ? S.ArrFilename : S.MidiFileName;
            if (!last.empty()) settings->WriteString("Files", "Last 2", last);
        }
    }

    void CreateNewFile()
    {
        song::TMidiIO& io = *song::MidiIO;
        int n = 0;
        if (S.LiveInputArrangement) {
            n = arr_->ReadInteger("File", "Num tracks", 32);
            NumTracks = NumMidiTracks = 0;
        } else {
            // The number after "?" is the total row count, including the metadata row. For "?16"
            // row 1 is METADATA and NewMidiTrack is called 15 times.
            std::optional<int32_t> count = ParseInt(std::string_view(S.MidiFileName).substr(1));
            if (!count) throw ArrValueError("not a number of tracks: " + S.MidiFileName);
            n = *count;
            NumTracks = NumMidiTracks = 1;
            song::TrackInfoRec& t = Tracks[1];
            t.Zero();
            t.TrName = "METADATA";
            t.GridRow = 1;
            t.OrigTrack = 1;
            t.MidiChnl = t.DefMidiChnl = -1;
            t.FineTune = 1.0f;
            song::TrackDataRec tempo;
            tempo.When = 0;
            tempo.Chnl = 0;
            tempo.Vel = 0;
            tempo.Note = song::metaTempo;
            tempo.Ctrl = song::evMeta;
            tempo.NoteOffEvent = 0;
            // Tempo is in microseconds per quarter note, and 500000 is 120 beats per minute.
            tempo.Tempo = 500000;
            t.Data.push_back(tempo);
        }
        // Checked before the loop, so an excessive count stops the stage before a MIDI track is
        // added.
        if (n > song::MaxTracks) throw ArrValueError("too many tracks: " + std::to_string(n));
        for (int k = NumTracks + 1; k <= n; ++k)
            Host().NewMidiTrack();
        // Replaces the "?" request only now, because the track count was read out of that text.
        S.MidiFileName = "New unsaved file.mid";
        io.midiType = 1;
        io.TextMessages.clear();
        io.NumMessages = 0;
        io.lastNoteWhen = 0;
        // A live-input song is not marked as unsaved work.
        if (!S.LiveInputArrangement) io.NewUnsavedFile = true;
        io.BarSize = 4;
    }

    // ---- Rows added by the arrangement --------------------------------------------------------

    void TrackCounts()
    {
        if (arr_ && !S.LiveInputArrangement) {
            layerCount_ = arr_->ReadInteger("Arrangement", "Num Layer Tracks", 0);
            audioCount_ = arr_->ReadInteger("Arrangement", "Num Audio Tracks", 0);
            // Both counts come from the file. Negative ones are refused, and the sum is formed in
            // 64 bits so that huge values cannot overflow and slip under the limit.
            if (layerCount_ < 0 || audioCount_ < 0 ||
                int64_t(NumTracks) + layerCount_ + audioCount_ > song::MaxTracks)
                throw ArrValueError("the arrangement asks for more than 255 tracks");
        }
        NumTracks += layerCount_;
        // The rows lie in the order MIDI, layers, audio. With 10 MIDI rows, 2 layers and 1 audio
        // row this is 12, and the audio row is 13.
        rowsBeforeAudio_ = NumTracks;
        NumTracks += audioCount_;
    }

    void Buses()
    {
        // The routing starts empty, so channels of the previous song do not stay attached to a bus
        // when this one stores none.
        playback::vst::BusRouting = {};
        values_.maxPolyphony = 10000;
        Host().LoadEqualizersAndReverb(arr_.get());
        if (!arr_) {
            Host().ReadVSTEffects(nullptr, noMessages_);
            return;
        }
        values_.maxPolyphony = std::max(100, arr_->ReadInteger("Options", "Max polyphony", 10000));
        Host().ReadVSTEffects(arr_.get(), noMessages_);
        // Layers go before audio rows, because AudioRows searches for free channels and the layers
        // must have taken theirs by then.
        if (layerCount_ > 0) LayerRows();
        AudioRows();
        std::string buses = arr_->ReadString("Arrangement", "MidiChnl to VSTBus", "");
        if (!buses.empty()) playback::vst::BusRouting.MidiChnlToVSTBus = ParseChannelBuses(buses);
    }

    void LayerRows()
    {
        for (int t = NumMidiTracks + 1; t <= rowsBeforeAudio_; ++t) {
            int n = TrackKeyNumber(version_, Tracks[t].OrigTrack, t);
            int p = arr_->ReadInteger("Arrangement", TrackKey(n, "parent"), 0);
            // The parent must be another row within the MIDI and layer rows. A layer with an
            // invalid entry is left as it is, and the rest are still read.
            if (p < 1 || p >= rowsBeforeAudio_ || p == t) continue;
            // A layer sounds on the channel stored with it, else on the second slot of its
            // parent's channel, always within 0..31. Taking the stored one here keeps the rows
            // read after it (audio rows search free channels) where they were.
            int parentCh = Tracks[p].MidiChnl;
            // The second slot lies 16 channels on and wraps at 32: parent channel 9 gives 25, and
            // 20 gives 4. A parent without a channel passes on -1.
            int chnl = parentCh < 0 ? -1 : (parentCh + 16) % 32;
            if (version_ != kVerBadChannelItem) {
                std::vector<std::string> extras =
                    SplitItems(arr_->ReadString("Arrangement", TrackKey(n, "extras"), ""));
                // The channel is the seventh item of the extras. A shorter list, an unreadable
                // item or a value outside 0..31 keeps the derived channel.
                std::optional<int32_t> stored = extras.size() > 6 ? ParseInt(extras[6]) : std::nullopt;
                if (stored && *stored >= 0 && *stored <= 31) chnl = *stored;
            }
            CreateLayerTrack(t, p, chnl);
            std::string name = arr_->ReadString("Track names", std::to_string(n), "");
            if (!name.empty()) Tracks[t].TrName = name;
        }
    }

    void AudioRows()
    {
        for (int t = rowsBeforeAudio_ + 1; t <= NumTracks; ++t) {
            song::TrackInfoRec& row = Tracks[t];
            if (row.MidiChnl < 0) {
                int ch = FindFreeMidiChannel(2);
                if (ch < 0) {
                    if (!noMessages_) Host().ErrorBox(kNoFreeChannelText);
                    // Once no channel is free the remaining audio rows are left without a file,
                    // but the open goes on.
                    break;
                }
                row.DefMidiChnl = row.MidiChnl = static_cast<int8_t>(ch);
            }
            row.DefPlay = row.DefActive = true;
            row.Play = row.Active = true;
            Host().LoadAudioTrackFile(
                t, arr_->ReadString("Arrangement", TrackKey(row.OrigTrack, "Audio Data"), ""), noMessages_);
        }
    }

    // ---- Default bank, tempo, bank fix-ups ---------------------------------------------------

    void DefaultBank()
    {
        S.SameNameSf2File.clear();
        for (const char* ext : {".sf2", ".sfArk"}) {
            std::string candidate = ChangeExt(S.MidiFileName, ext);
            if (platform::FileExists(candidate)) {
                // For "tune.mid" this finds "tune.sf2" or, failing that, "tune.sfArk" in the same
                // folder. BankFixups tests the result, and Complete clears it again.
                S.SameNameSf2File = candidate;
                break;
            }
        }
        std::string& def = banks::DefaultSf2File;
        if (!def.empty() && song::LowCaseFileExt(def).empty()) def += ".sf2";
        // The host may choose a bank here. The global name is tested again below, and an empty one
        // stops the open only when no arrangement is present.
        if (!platform::FileExists(def)) Host().SetDefSf2FileClick();
        if (banks::DefaultSf2File.empty() && !arr_) throw StageFailed{orNoDefaultSf2};
    }

    void Tempo()
    {
        // A song without a tempo event gets 500000 microseconds per quarter note, that is 120
        // beats per minute.
        if (song::FirstTempo.load() == 0) song::FirstTempo = 500000;
        auto settings = OpenSettings();
        int32_t frozen = settings ? settings->ReadInteger("Options", "Frozen BMP Factor", 0) : 0;
        bool frozenDown = settings && settings->ReadBool("Options", "Frozen BMP Down", false);
        int32_t stored = arr_ ? arr_->ReadInteger("Arrangement", "BMP factor", 0) : 0;
        float factor = 1.0f;
        // The frozen factor from the settings wins while its switch is on. Otherwise the
        // arrangement's own is used, and zero in both means normal speed.
        if (frozen != 0 && frozenDown)
            factor = FactorFromBits(frozen);
        else if (stored != 0)
            factor = FactorFromBits(stored);
        // A pattern that is no usable speed (NaN, infinite, zero or negative) leaves the factor at 1.
        if (!std::isfinite(factor) || factor <= 0.0f) factor = 1.0f;
        values_.bpmFactor = factor;
    }

    void BankFixups()
    {
        // Bank 1 is renumbered only when the bank beside the song is in play and no arrangement
        // has stated its own bank numbers.
        const bool sameName = !S.SameNameSf2File.empty() && !arr_;
        for (int t = 1; t <= rowsBeforeAudio_; ++t) {
            song::TrackInfoRec& row = Tracks[t];
            if (row.Data.empty() || row.MidiChnl < 0) continue;
            if (row.MidiChnl == 9) {
                // Channel 9 is the drum channel, so the track and each of its programs are set to
                // percussion bank 128 whatever the file asked for.
                row.DefBank = row.altBank = 128;
                for (song::TProgsRec& p : row.Progs)
                    p.DefBank = 128;
            } else if (sameName) {
                if (row.DefBank == 1) row.DefBank = 0;
                row.numProgs = static_cast<uint16_t>(row.Progs.size());
                for (song::TProgsRec& p : row.Progs)
                    if (p.DefBank == 1) p.DefBank = 0;
            }
        }
    }

    // ---- Extras, pan spread, flags, markers ----------------------------------------------------

    void ReadTrackExtra()
    {
        if (!arr_) return;
        for (int row = 1; row <= NumTracks; ++row) {
            song::TrackInfoRec& t = Tracks[row];
            if (t.MidiChnl < 0) continue;
            std::string text = arr_->ReadString(
                "Arrangement", TrackKey(TrackKeyNumber(version_, t.OrigTrack, row), "extras"), "");
            if (text.empty()) continue;
            if (version_ < kVerExtrasRescaled && !noMessages_) {
                int answer = Host().Ask(
                    song::DlgKind::Warning,
                    "In arrangement file\n" + S.ArrFilename +
                        ":\n\nThe implementation of the Track Extra parameters has changed and will probably "
                        "not be valid any longer!\n\nSelect [Yes] to read them anyhow and [No] to skip",
                    song::mbYes | song::mbNo, song::mrYes);
                if (answer != song::mrYes) {
                    // A No ends the loop, so this row and those after it keep their present
                    // extras. Finish reads the flag and, outside a playlist, has the arrangement
                    // saved on demand.
                    oldExtrasSkipped_ = true;
                    break;
                }
            }
            ApplyExtras(text, version_, t);
        }
        int index = MixerStateIndex(arr_->ReadInteger("Arrangement", "Mixer state", 0), version_);
        // An unusable number leaves the value as it was, so the open goes on without it.
        if (MixerStateUsable(index))
            values_.mixerState = index;
        else
            Info("Bad mixer state %d", index);
    }

    void GetPanScatter()
    {
        PanSpread defaults;
        bool useOnAll = false;
        if (auto settings = OpenSettings()) {
            std::string text = settings->ReadString("Pan spread", "Defaults", "");
            if (!text.empty()) {
                try {
                    defaults = ParsePanSpread(text);
                } catch (const ArrValueError&) {
                    // Unreadable defaults in the settings are only logged. An unreadable entry of
                    // the arrangement is not caught in this method.
                    Info("Pan spread defaults unreadable: " + text);
                }
            }
            useOnAll = settings->ReadBool("Pan spread", "Use on all", false);
        }
        auto apply = [](song::TrackInfoRec& t, const PanSpread& ps) {
            t.PanSpreadType = ps.type;
            t.PanSpreadAmountLeft = ps.left;
            t.PanSpreadAmountRight = ps.right;
            t.PanSpreadNoPan = ps.noPan;
        };
        for (int row = 1; row <= NumTracks; ++row) {
            // The defaults go in first, so a track's own entry in the arrangement replaces them.
            if (useOnAll) apply(Tracks[row], defaults);
            if (!arr_) continue;
            std::string text = arr_->ReadString(
                "Pan spread", "Track " + std::to_string(TrackKeyNumber(version_, Tracks[row].OrigTrack, row)),
                "");
            if (!text.empty()) apply(Tracks[row], ParsePanSpread(text));
        }
    }

    void MarkersAndFlags()
    {
        song::PlayStopTick = 0;
        song::PlayStartTick = 0;
        // AddMarkers writes into lists that were cleared before the song was read, so these
        // markers stand ahead of the user's own, which SoundsAndRegion adds later.
        if (Host().CreateTrackMarkersOption() && !song::MidiIO->wasType2)
            for (int t = 1; t <= NumMidiTracks; ++t)
                AddMarkers(t);
        if (S.ArrFilename.empty()) return;
        // Position j of a list belongs to the track with original number j + 1, wherever its row
        // is now. Rows whose number lies past the end of the list keep their flag.
        auto applyFlags = [](const std::vector<bool>& flags, bool song::TrackInfoRec::*field) {
            for (size_t j = 0; j < flags.size(); ++j)
                for (int row = 1; row <= NumTracks; ++row)
                    if (Tracks[row].OrigTrack == j + 1) Tracks[row].*field = flags[j];
        };
        applyFlags(ParseFlagList(playList_), &song::TrackInfoRec::Play);
        // An absent list leaves the active flags alone instead of clearing them.
        if (!activeList_.empty()) applyFlags(ParseFlagList(activeList_), &song::TrackInfoRec::Active);
    }

    void SoundsAndRegion()
    {
        if (arr_ && ReadTrackSoundsHook) {
            TrackSoundsContext ctx{*arr_, version_, noMessages_, rowsBeforeAudio_, noMessages_, false};
            ReadTrackSoundsHook(ctx);
            // The hook reports replaced SoundFonts through the context. Finish uses the flag to
            // tell the user and to mark the arrangement as changed.
            banksReplaced_ = banksReplaced_ || ctx.banksReplaced;
        }
        if (arr_) ReadUserMarkers(*arr_);
        if (!arr_) {
            // Without an arrangement the loop values get fixed defaults, except in a preview,
            // where they are not touched.
            if (!song::MidiIO->ForPreview) {
                values_.loop = false;
                values_.loopStartPos = true;
                values_.loopContinue = true;
                values_.loopCount = 0;
                values_.useMarkers = true;
            }
            return;
        }
        values_.startMarker = arr_->ReadString("Pianoroll Markers", "Start at", "Start");
        values_.stopMarker = arr_->ReadString("Pianoroll Markers", "Stop at", "End");
        values_.useMarkers = arr_->ReadBool("Play region", "Use markers", true);
        std::string startText = arr_->ReadString("Play region", "Start at", "");
        std::string stopText = arr_->ReadString("Play region", "Stop at", "");
        int bar = 1, beat = 1;
        if (ParseBarBeat(startText, bar, beat)) values_.startBarBeat = std::make_pair(bar, beat);
        // Equal start and stop texts describe no region, so only the start is set. A text that
        // cannot be parsed leaves its value unset.
        if (stopText != startText && ParseBarBeat(stopText, bar, beat))
            values_.stopBarBeat = std::make_pair(bar, beat);
        values_.loop = arr_->ReadBool("Play region", "Loop", false);
        values_.loopCount = arr_->ReadInteger("Play region", "Loop count", 0);
        values_.loopContinue = arr_->ReadBool("Play region", "Loop continue", false);
        values_.loopStartPos = arr_->ReadBool("Play region", "Loop start pos", true);
    }

    void PianoRollView()
    {
        song::TMidiIO& io = *song::MidiIO;
        // A song that set no explicit stop ends with its last note.
        if (io.FullStopWhen.load() == 0) io.FullStopWhen = io.lastNoteEnd;
        if (!arr_) return;
        // The position is set only if the entry exists, so a stored 0 differs from no entry at
        // all.
        if (arr_->ValueExists("PianoRoll", "Horizontal position"))
            values_.horzPosition = arr_->ReadInteger("PianoRoll", "Horizontal position", 0);
        if (arr_->ValueExists("PianoRoll", "Vertical position"))
            values_.vertPosition = arr_->ReadInteger("PianoRoll", "Vertical position", 0);
        values_.melodicScale = arr_->ReadString("Pianoroll", "Melodic scale", "");
        values_.keySignature = arr_->ReadInteger("Pianoroll", "Key signature", 0);
    }

    void Tuning()
    {
        if (!arr_) return;
        values_.tuningScale = arr_->ReadString("Arrangement", "Tuning scale", "");
        int root = arr_->ReadInteger("Arrangement", "Tuning root key", 0);
        // The root is one of the 12 notes of the octave, 0..11; anything else falls back to 0.
        values_.tuningRootKey = root >= 0 && root <= 11 ? root : 0;
    }

    void Finish()
    {
        int selected = 1;
        if (arr_) {
            selected = arr_->ReadInteger("Arrangement", "Selected track", 1);
            // The last value has been read, so the arrangement is released before a message is
            // shown.
            arr_.reset();
            if (banksReplaced_) {
                if (!noMessages_)
                    Host().Ask(
                        song::DlgKind::Information,
                        "The Arrangement has changed!\nSome SoundFonts have been replaced or the path has "
                        "changed",
                        song::mbOK, song::mrOk);
                Document().SetChangeMarks(S.MidiChanged, true);
            }
        } else {
            selected = rowsBeforeAudio_ > 1 ? 2 : 1;
        }
        if (selected < 1 || selected > NumTracks) selected = 1;
        // If the chosen track holds no notes, the first MIDI track that has some is selected. A
        // song without any notes keeps the choice.
        if (NumTracks > 0 && Tracks[selected].NumNotes == 0)
            for (int t = 1; t <= NumMidiTracks; ++t)
                if (Tracks[t].NumNotes > 0) {
                    selected = t;
                    break;
                }
        values_.selectedTrack = selected;
        if (oldExtrasSkipped_ && S.PlaylistMode == 0) Host().SaveArrOnDemand();
    }

    // The common end of successful and failed opens. Loading ends before the document hears
    // SongOpened, and a failed open reports there too, after its message. On success the values
    // are applied before the sort and the notification, and the host hears of the selected track
    // last.
    void Complete()
    {
        if (platform::FileExists(S.MidiFileName)) S.MidiPath = FolderOf(S.MidiFileName);
        S.SameNameSf2File.clear();
        S.Loading = false;
        arr_.reset();
        Host().RemoveVSTNotUsed();
        Host().ReportMissingPlugIns(noMessages_);
        if (result_ != orOk) {
            if (!noMessages_) Host().ErrorBox(OpenFailedText(failedFile_, reason_));
            Document().SongOpened(values_);
            return;
        }
        SetProgramCaption();
        // Set only for a song without an arrangement whose user chose to freeze the volumes.
        values_.keepVolumes = !values_.fromArrangement && keepVolumes_;
        Host().ApplyArrangementValues(values_);
        if (S.PlaylistMode == 0) Host().SortTracks();
        Document().SongOpened(values_);
        Host().OpenFinished(values_.selectedTrack);
    }

    bool noMessages_;
    SongFileState& S;
    // Null means the song has no arrangement, and the stages test this to choose between stored
    // values and defaults.
    std::unique_ptr<platform::MemIniFile> arr_;
    int version_ = kC2ArrVersion;
    std::string playList_, activeList_;
    // Set by TrackCounts; rowsBeforeAudio_ is the last row that is not an audio row.
    int layerCount_ = 0, audioCount_ = 0, rowsBeforeAudio_ = 0;
    bool midiFound_ = false, readFromArr_ = false, givenWasMidi_ = false;
    bool oldExtrasSkipped_ = false, banksReplaced_ = false, keepVolumes_ = false;
    int result_ = orOk;
    // The file and reason shown to the user; stageError_ holds the exception text used when no
    // step gave a reason.
    std::string failedFile_, reason_, stageError_;
    ArrangementValues values_;
};

} // namespace

std::string OpenFailedText(const std::string& file, const std::string& reason)
{
    std::string text(kOpenFailedText);
    if (!file.empty()) text += "\r\n" + file;
    if (!reason.empty()) text += "\r\n" + reason;
    return text;
}

// ---- Host ------------------------------------------------------------------------------------

OpenHost& Host()
{
    return currentHost ? *currentHost : batchHost;
}

void SetOpenHost(OpenHost* host)
{
    // Only the pointer is kept, so the host must outlive its use here. Passing null brings the
    // batch host back.
    currentHost = host;
}

std::string ArrFileInArrFolder(const std::string& midiFile)
{
    if (song::ArrPath.empty()) return {};
    // The current extension is tried before the old one, so the newer file wins when both exist.
    // An empty result means there is none.
    for (std::string_view ext : {kArrExt, kOldArrExt}) {
        std::string candidate = song::ArrPath + StemOf(midiFile) + std::string(ext);
        if (platform::FileExists(candidate)) return candidate;
    }
    return {};
}

bool LoadAudioRowFile(int row, const std::string& file, bool noMessages)
{
    if (file.empty()) return false;
    // The stored path may come from another place or system. If relocation finds nothing, the path
    // is kept with its separators adapted, and that name stays with the row.
    std::string path = platform::RelocatePath(file);
    if (path.empty()) path = platform::NormalizeSeparators(file);
    if (mainwindow::LoadAudioTrackFile(row, path, noMessages, false)) return true;
    // The row stays an audio row that plays nothing, so the arrangement keeps naming its file.
    auto audio = std::make_shared<song::AudioTrackRec>();
    audio->FileName = AudioFileName(path);
    Tracks[row].AudioData = std::move(audio);
    Tracks[row].TrName = StemOf(path);
    return false;
}

void SortTracksAsSet(const std::string& settingsFile)
{
    bool autoOrder = false;
    // Without a settings file the automatic order is off.
    if (!settingsFile.empty())
        autoOrder = platform::MemIniFile(settingsFile).ReadBool("Options", "Tracks auto order", false);
    song::SortTracks(false, SongFiles.ArrFilename, autoOrder);
}

void RackClearVSTUsage()
{
    playback::vst::TVstRack* rack = playback::vst::VstRack;
    if (!rack) return;
    // The instruments' editors close with their tracks; the instruments stay loaded for reuse.
    for (int t = 1; t <= NumTracks && t <= song::MaxTracks; ++t)
        if (playback::vst::TVstPlugIn* p = Tracks[t].VSTInstrument)
            playback::vst::EditorLink().CloseEditor(*p);
    rack->buses.ClearVSTUsage();
}

void RackReadVSTEffects(const platform::MemIniFile* arr, bool noMessages, const std::string& settingsFile)
{
    playback::vst::TVstRack* rack = playback::vst::VstRack;
    if (rack) {
        // The buses are emptied first, so effects of the previous song do not remain. They are
        // then filled from the arrangement or, without one, from the stored defaults.
        rack->buses.ClearAllBuses();
        if (arr)
            mainwindow::ReadVSTEffects(rack->buses, *arr);
        else
            playback::vst::ReadVSTDefaults(rack->buses, settingsFile, noMessages);
        return;
    }
    // With no rack there are no plug-ins to load, and only the bypass switch and the use mode
    // (held to 0..2) are taken over.
    if (!arr) return;
    playback::vst::BusRouting.BypassAll = arr->ReadBool("VST Effects", "Bypass all", false);
    playback::vst::BusRouting.UseMode =
        std::clamp(arr->ReadInteger("VST Main X Effects", "Use mode", 0), 0, 2);
}

void BatchOpenHost::ReportMissingPlugIns(bool noMessages)
{
    playback::vst::ReportMissingPlugIns(noMessages);
}

void RackRemoveVSTNotUsed()
{
    if (playback::vst::VstRack) playback::vst::VstRack->buses.RemoveVSTNotUsed();
}

void ResetAndLoadChannelEffects(const platform::MemIniFile* arr)
{
    const engine::TReverbSettings& main = engine::ReverbSettings[0];
    for (int i = -1; i <= 31; ++i) {
        // The arrays hold the main settings at index 0 and channels 0..31 at 1..32, so -1 stands
        // for the main entry.
        const auto index = static_cast<size_t>(i + 1);
        engine::TEqualizer& eq = engine::Equalizers[index];
        engine::ResetEqualizerGains(eq);
        eq.GotFromArr = false;
        if (i >= 0) {
            // A channel starts from the main reverb's settings; another song's channel effects
            // must not carry over into this song.
            engine::TReverbSettings& rev = engine::ReverbSettings[index];
            rev.Amount = main.Amount.load();
            rev.Room = main.Room.load();
            rev.Width = main.Width.load();
            rev.Enabled = false;
            rev.Defined = false;
            eq.Enabled = false;
        }
    }
    // Without an arrangement the reset above is the whole result.
    if (!arr) return;
    // The main reverb's keys go back into the file as they were read.
    Document().UpdateValues([arr](ArrWindowValues& v) {
        v.mainReverb.amount = arr->ReadInteger("Reveerb", "Main amount", 0);
        v.mainReverb.width = arr->ReadInteger("Reveerb", "Main room width", 0);
        v.mainReverb.roomSize = arr->ReadInteger("Reveerb", "Main room size", 0);
        v.mainReverb.enabled = arr->ReadBool("Reveerb", "Main enabled", false);
    });
    for (int i = -1; i <= 31; ++i) {
        const auto index = static_cast<size_t>(i + 1);
        engine::LoadEqualizerSettings(engine::Equalizers[index], *arr);
        engine::LoadReverbSettings(engine::ReverbSettings[index], i, *arr);
    }
}

void BatchOpenHost::NewMidiTrack()
{
    AddEmptyMidiTrack();
}

// ---- Public routines -------------------------------------------------------------------------

bool CheckDrive(std::string& fileName, bool ask, bool noMessages)
{
    if (fileName.empty()) return false;
    if (platform::FileExists(fileName)) return true;
    std::string moved = platform::RelocatePath(fileName);
    if (!moved.empty() && platform::FileExists(moved)) {
        fileName = moved;
        return true;
    }
    if (!ask || noMessages) return false;
    Host().ErrorBox(fileName + "\nThe MIDI file cannot be found!");
    std::string folder = FolderOf(platform::NormalizeSeparators(fileName));
    // If the folder in the name does not exist either, the dialog starts in the folder of the
    // current MIDI file.
    if (!platform::DirectoryExists(folder)) folder = SongFiles.MidiPath;
    std::optional<std::string> chosen = Host().LookForMidiFile(fileName, folder);
    if (!chosen) return false;
    fileName = *chosen;
    return true;
}

int OpenFile(bool noMessages)
{
    return Opener(noMessages).Run();
}

// Loads a MIDI file alone, without pairing, bank or tempo stages, and returns 0 on success and 1
// on failure. A name refused by the first test leaves the open song untouched; after that the old
// song is gone even if reading fails.
int OpenMidiFile(const std::string& fileName, bool noMessages)
{
    if (fileName.empty() || !platform::FileExists(fileName) || !song::IsMidiFile(fileName)) return 1;
    // The split settings live in the old reader, so they are saved before it is replaced and
    // handed to the new one.
    int split = song::MidiIO ? song::MidiIO->DoSplitTracks : -1;
    bool rearrange = song::MidiIO && song::MidiIO->Rearrange;
    SongFileState& S = SongFiles;
    S.MidiFileName = fileName;
    Host().ResetWindows();
    S.LiveInputArrangement = false;
    S.Loading = true;
    song::MidiIO = std::make_shared<song::TMidiIO>();
    song::MidiIO->DoSplitTracks = split;
    song::MidiIO->Rearrange = rearrange;
    Document().SongOpening();
    Document().SetChangeMarks(false, false);
    for (int row = 1; row <= NumTracks && row <= song::MaxTracks; ++row)
        Host().ReleaseTrackWidgets(row);
    song::ResetTracksForOpen();
    S.ArrHasMidiData = false;
    if (song::MidiIO->ReadFile(fileName, noMessages) && NumMidiTracks > 0) {
        song::MidiIO->AnalyzeTracks(0);
        return 0;
    }
    S.MidiFileName.clear();
    return 1;
}

void ReadUserMarkers(const platform::MemIniFile& arr)
{
    for (const auto& [name, value] : arr.ReadSectionPairs("Pianoroll Markers")) {
        const std::optional<int32_t> tick = ParseInt(value);
        if (!tick || *tick < 0) continue; // "Start at", "Stop at" and broken entries
        // The same marker goes into all three lists, so the start and stop choices offer what the
        // marker list holds.
        const int index = song::lbMarkers.Add(name, *tick);
        song::StartMarkers.Add(name, *tick);
        song::StopMarkers.Add(name, *tick);
        if (song::FirstNewMarker == -1) song::FirstNewMarker = index;
    }
}

std::string TrackMarkerText(int track, int bar)
{
    // Numbers are padded to three digits: track 3 at bar 12 gives "Track 003 [Bar012]".
    return song::Fmt("Track %.3d [Bar%.3d]", track, bar);
}

void AddMarkers(int track)
{
    if (track < 1 || track > NumTracks) return;
    // A track without a note-on keeps tick 0 and still gets a marker at the start of the song.
    int32_t when = 0;
    for (const song::TrackDataRec& e : Tracks[track].Data)
        if (e.Ctrl == song::evNoteOn) {
            when = e.When;
            break;
        }
    int32_t bar = 1, beat = 1, tick = 0;
    // A negative tick would become a huge unsigned number, so it is raised to 0 for the bar
    // lookup.
    song::MidiIO->GetBarBeatTick(static_cast<uint32_t>(std::max(when, 0)), bar, beat, tick);
    std::string text = TrackMarkerText(track, bar);
    song::lbMarkers.Add(text, when);
    song::StartMarkers.Add(text, when);
    song::StopMarkers.Add(text, when);
}

} // namespace mainwindow
