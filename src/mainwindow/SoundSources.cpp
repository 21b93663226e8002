// Sound sources read from an arrangement, the search for moved bank files, and the default
// SoundFont command.
#include "mainwindow/SoundSources.h"

#include "mainwindow/SongDocument.h"

#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/ArrFormat.h"
#include "mainwindow/Assign.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace mainwindow {

using banks::DefaultSf2;
using banks::DefaultSf2File;
using song::NumTracks;
using song::Tracks;

namespace {

AssignHost& H()
{
    return AssignHostInstance();
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The separator stays on the folder, so FolderOf(path) + NameOf(path) gives back the path exactly.
// Both kinds of slash count: "C:\Banks/gm.sf2" gives "C:\Banks/". A bare file name gives an empty
// folder.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    return path.substr(FolderOf(path).size());
}

// The dot is looked for in the name part alone, so a dot in a folder name does no harm:
// "banks.v2/piano" with ".sf2" becomes "banks.v2/piano.sf2". A name without a dot simply gets the
// extension appended.
std::string ChangeExt(const std::string& path, std::string_view ext)
{
    std::string name = NameOf(path);
    size_t dot = name.rfind('.');
    return FolderOf(path) + (dot == std::string::npos ? name : name.substr(0, dot)) + std::string(ext);
}

// Reading the sound sources of one arrangement.
class TrackSoundsReader
{
  public:
    explicit TrackSoundsReader(TrackSoundsContext& ctx) : ctx_(ctx) {}

    void Run()
    {
        for (int t = 1; t <= NumTracks && t <= song::MaxTracks; ++t) {
            try {
                ReadRow(t);
            } catch (const std::exception& e) {
                // One broken row does not cost the others their sounds.
                song::Info("Sound source of track %d not read: %s", t, e.what());
            }
        }
    }

  private:
    void ReadRow(int t)
    {
        song::TrackInfoRec& row = Tracks[t];
        // Rows without a channel are left exactly as they were, program count included.
        if (row.MidiChnl < 0) return;
        if (t == 1 && row.NumNotes == 0 && !SongFiles.LiveInputArrangement) return;
        row.numProgs = static_cast<uint16_t>(row.Progs.size());
        // From here on the row has at least one program, which the single-program branch below
        // relies on when it indexes Progs[0].
        if (row.Progs.empty()) {
            row.Progs.emplace_back();
            row.numProgs = 1;
            row.currProg = 0;
        }
        if (row.currProg >= row.numProgs) row.currProg = 0;
        const int n = TrackKeyNumber(ctx_.version, row.OrigTrack, t);
        auto key = [n](std::string_view item) { return TrackKey(n, item); };
        const platform::MemIniFile& arr = ctx_.arr;
        // Reset for each row, unlike current_, which carries the last bank file over into the next
        // row.
        tryThese_ = {0};
        row.LockPresetLive = arr.ReadBool("Arrangement", key("LockPresetLive"), false);
        eBank_ = row.DefBank;
        ePreset_ = row.DefPreset;
        row.IgnoreBanks = arr.ReadBool("Arrangement", key("Ignore Bank Numbers"), false);
        const std::string port = arr.ReadString("Arrangement", key("MIDIOutPort"), "");
        if (!port.empty()) {
            // The row stores the port one-based and 0 means no port: index 0 becomes port 1, and
            // an index of -1 becomes 0. The upper clamp keeps the value inside int8_t.
            row.MidiOutPort = static_cast<int8_t>(std::clamp(1 + H().MidiOutPortIndex(port), 0, 127));
            if (row.MidiOutPort > 0) {
                Show_Preset(t, -1);
                H().DisableVolumeBar(t);
            }
        }
        // The reader steps through the row's list one entry per GetNextProgram call, so the
        // programs have to be asked for in ascending order.
        reader_ = Sf2ProgReader(arr.ReadString("Arrangement", key("Sf2 Prog"), ""));
        const std::vector<std::string> silent =
            SplitItems(arr.ReadString("Arrangement", key("Silent Progs"), ""));

        // The VST entry is looked at only when the row has no bank entries. If the instrument
        // cannot be assigned, the row goes on below and gets a SoundFont like any other row.
        if (reader_.AtEnd()) {
            const std::string vsti = arr.ReadString("Arrangement", key("VSTi"), "");
            if (vsti.empty()) {
                current_ = DefaultSf2File;
                // This 1 lasts only if GetNextProgram leaves it alone. With no same-name
                // SoundFont, a program on bank 0 or 128 turns it into 2; a program on bank 5 keeps
                // the 1.
                tryThese_ = {1};
            } else if (ReadVsti(t, vsti)) {
                row.currProg = 0;
                return;
            }
        }

        // The list may be shorter than the programs; a missing item counts as not silent.
        auto silentItem = [&](size_t j) { return j < silent.size() && silent[j] == "1"; };
        if (row.numProgs < 2) {
            // GetNextProgram sets 2 whenever it reads an entry, so a complete entry has to be put
            // back to 1 here. Without one, the value left by the earlier steps is used.
            if (GetNextProgram(t, 0)) tryThese_ = {1};
            Assign_Preset(t, 0, current_, false, tryThese_, ePreset_, eBank_);
            row.Progs[0].Silent = silentItem(0);
        } else {
            for (int j = 0; j < row.numProgs; ++j) {
                // Also called for programs past the end of the list, because it chooses the bank
                // file for them as well. Those programs are assigned with preset 0 and bank -1
                // instead of numbers from the arrangement.
                if (GetNextProgram(t, j))
                    Assign_Preset(t, j, current_, false, {1}, ePreset_, eBank_);
                else
                    Assign_Preset(t, j, current_, false, {0}, 0, -1);
                if (static_cast<size_t>(j) < row.Progs.size())
                    row.Progs[static_cast<size_t>(j)].Silent = silentItem(static_cast<size_t>(j));
            }
        }
        // GetNextProgram moved currProg along with each program it read, so the row is put back on
        // its first one.
        row.currProg = 0;
    }

    // "VSTi": true when the instrument was assigned (the row then has no programs to assign).
    bool ReadVsti(int t, const std::string& text)
    {
        song::TrackInfoRec& row = Tracks[t];
        std::vector<std::string> items;
        size_t start = 0;
        // Empty fields are kept, so each field stays at its fixed index: "Synth>2>>1" gives four
        // items, with instance "2" at index 1 and the lock flag "1" at index 3.
        for (;;) {
            size_t p = text.find('>', start);
            items.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
            if (p == std::string::npos) break;
            start = p + 1;
        }
        // A text without an instance field means instance 1, while a field that is present but not
        // a number gives 0.
        row.VSTIInstance = items.size() > 1 ? static_cast<uint16_t>(ParseInt(items[1]).value_or(0)) : 1;
        const int program = items.size() > 2 ? ParseInt(items[2]).value_or(0) : 0;
        // The host's answer alone is not enough: the row must hold an instrument afterwards.
        // Otherwise the default SoundFont is set up and false sends ReadRow on to assign it.
        if (!H().AssignVstFromArrangement(t, items[0], program) || !row.VSTInstrument) {
            song::Info(kCouldNotLoadVstText);
            current_ = DefaultSf2File;
            tryThese_ = {0};
            return false;
        }
        Show_Preset(t, -1);
        if (items.size() > 3 && items[3] == "1") row.VSTILockedProg = true;
        // A missing fifth field counts as set; one that is present must be "1".
        row.VSTIMustBeChnlZero = items.size() < 5 || items[4] == "1";
        if (items.size() >= 7) {
            const int left = ParseInt(items[5]).value_or(-1);
            const int top = ParseInt(items[6]).value_or(-1);
            // An unreadable coordinate became -1 above, so the editor is placed only when both
            // numbers are usable.
            if (left >= 0 && top >= 0) H().PlaceVstEditor(t, left, top);
        }
        return true;
    }

    // Prepares current_, eBank_, ePreset_ and tryThese_ for one program. True means that the list
    // supplied bank and preset; on false the program's own defaults stay in eBank_ and ePreset_,
    // and the caller decides whether to use them.
    bool GetNextProgram(int t, int progIdx)
    {
        song::TrackInfoRec& row = Tracks[t];
        row.currProg = static_cast<uint16_t>(progIdx);
        const song::TProgsRec& prog = row.Progs[static_cast<size_t>(progIdx)];
        eBank_ = prog.DefBank;
        ePreset_ = prog.DefPreset;
        // With the list used up, a SoundFont named like the song goes before the default one.
        // Neither is searched for here, since LocateBankFile runs only for entries of the list.
        if (reader_.AtEnd()) {
            if (!SongFiles.SameNameSf2File.empty()) {
                current_ = SongFiles.SameNameSf2File;
            } else {
                current_ = DefaultSf2File;
                if (eBank_ == 0 || eBank_ == 128) tryThese_ = {2};
            }
            return false;
        }
        tryThese_ = {2};
        ProgEntry entry;
        const bool gave = reader_.Next(entry);
        // An entry without a file part plays from the file of the entry before it, even if that
        // one belonged to an earlier row. This is why current_ must outlive a row.
        if (!entry.file.empty()) current_ = entry.file;
        if (current_.empty()) current_ = DefaultSf2File; // an entry without file part comes first
        // Done before the result is tested, so the caller gets a located file even when the entry
        // gave no usable bank and preset.
        LocateBankFile(t, progIdx);
        if (!gave) return false;
        eBank_ = entry.bank;
        // On a drum channel, bank 0 is read as drum bank 128; any other bank number from the entry
        // is kept.
        if (eBank_ == 0 && IsDrumChannel(row.MidiChnl)) eBank_ = 128;
        ePreset_ = entry.preset;
        return true;
    }

    // The current bank file exists afterwards, or is the default SoundFont.
    void LocateBankFile(int t, int progIdx)
    {
        // Compared at the end, so that a changed path marks the arrangement's banks as replaced,
        // whichever step changed it, the fall back to the default included.
        const std::string remembered = current_;
        CheckDrive(current_, false, true);
        if (!platform::FileExists(current_)) {
            // The unpacked bank beside a ".sfark" archive, wherever the archive would have been.
            std::string sf2 = ChangeExt(current_, ".sf2");
            CheckDrive(sf2, false, true);
            // Stays empty until the user has picked a file in this run; after that, banks moved
            // together are found without another dialog.
            const std::string inLastFolder =
                lastFolder_.empty() ? std::string()
                                    : lastFolder_ + NameOf(platform::NormalizeSeparators(current_));
            // Cheapest finds first: the unpacked bank for an archive, then the folder of the last
            // pick, and only then the search that may ask the user.
            if (song::LowCaseFileExt(current_) == ".sfark" && platform::FileExists(sf2))
                current_ = sf2;
            else if (!inLastFolder.empty() && platform::FileExists(inLastFolder))
                current_ = inLastFolder;
            else
                FindSoundFont(t, progIdx);
        }
        if (current_ != remembered) ctx_.banksReplaced = true;
    }

    // An exception during the search costs only this bank: the program gets the default SoundFont
    // and the row goes on.
    void FindSoundFont(int t, int progIdx)
    {
        try {
            FindSoundFontSteps(t, progIdx);
        } catch (const std::exception&) {
            current_ = DefaultSf2File;
        }
    }

    // Tries an earlier replacement, then the host's search, then the user. Each way out leaves a
    // path in current_, so the caller needs no result.
    void FindSoundFontSteps(int t, int progIdx)
    {
        // Upper case makes "GM.sf2" and "gm.SF2" share one replacement. The key is taken now
        // because current_ changes below.
        const std::string missing = Upper(current_);
        auto known = replacements_.find(missing);
        if (known != replacements_.end() && !known->second.empty()) {
            // This answer stands when no question is asked. With messages off it also turns on
            // ctx_.yesToAll below.
            int answer = song::mrYesToAll;
            if (!ctx_.yesToAll && !ctx_.noMessages)
                answer = H().Ask(song::DlgKind::Confirmation,
                                 "Missing SoundFont file: replace \"" + current_ + "\" with \"" +
                                     known->second + "\"?",
                                 song::mbYes | song::mbNo | song::mbYesToAll, song::mrYes);
            // A No goes on to the search below. The replacement on record stays for later rows,
            // because remember() fills an empty slot only.
            if (answer == song::mrYes || answer == song::mrYesToAll) {
                current_ = known->second;
                ctx_.banksReplaced = true;
                ctx_.yesToAll = answer == song::mrYesToAll;
                return;
            }
        } else {
            replacements_.emplace(missing, std::string());
        }
        auto remember = [&](const std::string& found) {
            current_ = found;
            ctx_.banksReplaced = true;
            auto& slot = replacements_[missing];
            if (slot.empty()) slot = found;
        };

        // The host's answer counts only if it is a different path and that file exists; otherwise
        // the user is asked.
        const std::string searched = H().SearchForFile(current_);
        if (searched != current_ && platform::FileExists(searched)) {
            remember(searched);
            return;
        }
        // No dialog may appear in a silent open, so the default SoundFont stands in at once.
        if (ctx_.noMessages) {
            current_ = DefaultSf2File;
            return;
        }
        const std::string path = platform::NormalizeSeparators(current_);
        std::string folder = FolderOf(path);
        // The dialog starts where the bank used to be, or beside the default SoundFont if that
        // folder is gone.
        if (!platform::DirectoryExists(folder)) folder = FolderOf(DefaultSf2File);
        const std::string title =
            "SoundFont file missing for channel " + std::to_string(Tracks[t].MidiChnl) + " - look for it";
        // Repeats until the user picks an existing file or cancels. After a cancel the slot stays
        // empty, so the next program with the same missing file is searched for and asked about
        // again.
        for (;;) {
            auto chosen = H().LookForMissingBank(title, folder, NameOf(path));
            if (!chosen) {
                Tracks[t].currProg = static_cast<uint16_t>(progIdx);
                current_ = DefaultSf2File;
                return;
            }
            if (platform::FileExists(*chosen)) {
                lastFolder_ = FolderOf(*chosen);
                remember(*chosen);
                return;
            }
        }
    }

    TrackSoundsContext& ctx_;
    Sf2ProgReader reader_{""};
    std::string current_;    // the bank file for the next program, kept from row to row
    std::string lastFolder_; // where the user last found a missing bank
    TUSEWHAT tryThese_{0};
    int eBank_ = 0, ePreset_ = 0;
    // Missing files (upper case) and the replacement found for each (empty until one is).
    std::map<std::string, std::string> replacements_;
};

// Null when the host names no settings file; callers must test the result before reading or
// writing.
std::unique_ptr<platform::IniFile> OpenSettingsFile()
{
    std::string file = H().SettingsFile();
    if (file.empty()) return nullptr;
    return std::make_unique<platform::IniFile>(file);
}

} // namespace

void ReadTrackSounds(TrackSoundsContext& ctx)
{
    // The reader lives for one call, so remembered replacements and the last folder apply to one
    // arrangement.
    TrackSoundsReader(ctx).Run();
}

// Takes the first layer that names an instrument, and 0 when none does. Saving and reading both
// build their key from this number, so they must keep using the same rule.
int GigaInstrumentNumber(const banks::RPresetData& preset)
{
    for (const auto& layer : preset.Layers)
        if (layer.InstIndex >= 0) return layer.InstIndex;
    return 0;
}

void ReadGIGAOptions(const platform::MemIniFile& arr)
{
    for (int t = 1; t <= song::NumMidiTracks && t <= song::MaxTracks; ++t) {
        for (song::TProgsRec& prog : Tracks[t].Progs) {
            if (!prog.Sf2 || prog.Sf2->FileType != banks::ftGiga || !prog.PPreset) continue;
            const std::string key =
                prog.Sf2->FileName + ">" + std::to_string(GigaInstrumentNumber(*prog.PPreset));
            const std::vector<std::string> items = SplitItems(arr.ReadString("Arrangement", key, ""));
            // A missing or short entry leaves the preset's switches as they are. In a full one,
            // "1,0,0,1,0" turns on keyboard and round robin and turns the other three off.
            if (items.size() < 5) continue;
            banks::RPresetData& p = *prog.PPreset;
            p.UseKeyboardDim = items[0] == "1";
            p.UseModWheelDim = items[1] == "1";
            p.UseBreathDim = items[2] == "1";
            p.UseRoundRobinDim = items[3] == "1";
            p.UseAftertouchDim = items[4] == "1";
        }
    }
}

void SaveGIGAOptions(int track, platform::MemIniFile& arr)
{
    if (track < 1 || track > song::MaxTracks) return;
    for (const song::TProgsRec& prog : Tracks[track].Progs) {
        if (!prog.Sf2 || prog.Sf2->FileType != banks::ftGiga || !prog.PPreset) continue;
        const banks::RPresetData& p = *prog.PPreset;
        // The order of the five values is the format: ReadGIGAOptions takes them by position.
        arr.WriteString("Arrangement", prog.Sf2->FileName + ">" + std::to_string(GigaInstrumentNumber(p)),
                        song::Fmt("%d,%d,%d,%d,%d", int(p.UseKeyboardDim), int(p.UseModWheelDim),
                                  int(p.UseBreathDim), int(p.UseRoundRobinDim), int(p.UseAftertouchDim)));
    }
}

void InstallSoundSourceReader()
{
    // The order matters: the GIGA switches are set on the banks and presets of the programs, which
    // ReadTrackSounds assigns first.
    ReadTrackSoundsHook = [](TrackSoundsContext& ctx) {
        ReadTrackSounds(ctx);
        ReadGIGAOptions(ctx.arr);
    };
}

// ---- Default SoundFont ------------------------------------------------------------------------

bool CheckIfOk(const std::string& fileName)
{
    platform::MemIniFile ini(fileName);
    for (int p = 0; p < 128; ++p)
        if (ini.ReadString("Bank 0", std::to_string(p), "").empty()) return false;
    return !ini.ReadString("Bank 128", "0", "").empty();
}

namespace {

// AskAgain shows the file dialog once more. Done ends the asking, also when the chosen file did
// not open and the old default came back.
enum class CommitResult { Done, AskAgain };

// One run of the command. It works directly on the globals DefaultSf2 and DefaultSf2File and keeps
// their former values in old_ and oldBank_, to fall back on and to find the tracks that used them.
// End() then checks that a usable default file is left.
class DefaultSoundFontCommand
{
  public:
    void Run()
    {
        DefaultSoundFontState& S = DefaultSoundFont;
        if (S.Terminating) return;
        S.SelectingDefaultSf2 = true;
        // Must be taken before the dialog, since OpenAndCommit overwrites both globals. The shared
        // pointer also keeps the old bank alive meanwhile.
        old_ = DefaultSf2File;
        oldBank_ = DefaultSf2;
        AskUntilDone();
        // After a false the main window is closing and End has already cleared
        // SelectingDefaultSf2.
        if (!End()) return;
        if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
        S.SelectingDefaultSf2 = false;
        H().RepaintGrid();
    }

  private:
    void AskUntilDone()
    {
        for (;;) {
            auto chosen = H().ChooseDefaultSoundFont(DefaultSf2File);
            // Only group files are tested for their contents here; a bank with few presets is
            // handled later by a question the user may override.
            if (chosen && song::LowCaseFileExt(*chosen) == ".sfgrp" && !CheckIfOk(*chosen)) {
                H().Message(
                    song::DlgKind::Error,
                    "This group file does not contain definitions for all required midi programs.\nIt can "
                    "not be accepted as the default \"SoundFont\". Please select another file.");
                return;
            }
            // Picking the current default again counts as a cancel: nothing is reopened or saved.
            if (!chosen || *chosen == DefaultSf2File) return;
            if (OpenAndCommit(*chosen) == CommitResult::Done) return;
        }
    }

    // The old default comes back (when its file is still there).
    bool RestoreOld()
    {
        // On false both globals stay as the caller left them, possibly empty.
        if (!platform::FileExists(old_)) return false;
        DefaultSf2File = old_;
        DefaultSf2 = oldBank_ ? oldBank_ : (banks::Sf2Pool ? banks::Sf2Pool->GetSF(old_, false) : nullptr);
        return true;
    }

    CommitResult OpenAndCommit(const std::string& chosen)
    {
        // Stays raised until End lowers it, across all the dialogs in between.
        Assigning.Reassigning = true;
        DefaultSf2File.clear();
        DefaultSf2 = banks::Sf2Pool ? banks::Sf2Pool->GetSF(chosen, true) : nullptr;
        if (!DefaultSf2) {
            if (!RestoreOld()) return CommitResult::AskAgain;
        } else {
            DefaultSf2File = chosen;
        }
        if (DefaultSf2File.empty() || !DefaultSf2) return CommitResult::Done;
        // Asked before Commit, so a bank the user turns down is never written to the settings or
        // given to tracks.
        if (SmallBankRejected()) return CommitResult::AskAgain;
        Commit();
        return CommitResult::Done;
    }

    bool SmallBankRejected()
    {
        // Compares the count alone: 127 presets raise the question, 128 do not, whatever their
        // numbers are.
        if (DefaultSf2->numPresets >= 128) return false;
        auto settings = OpenSettingsFile();
        if (settings && settings->ReadBool("Files", "No Default SoundFont warning", false)) return false;
        int answer =
            H().Ask(song::DlgKind::Warning,
                    "The default SoundFont file does not contain Presets\r\n(Instruments) for all possible "
                    "MIDI Programs!\r\nDo you want to select another SoundFont instead?\r\nPress Ignore to "
                    "never see this warning again!",
                    song::mbYes | song::mbNo | song::mbIgnore, song::mrNo);
        if (answer == song::mrIgnore) {
            // Without a settings file Ignore keeps the bank this time, but the question comes back
            // with the next small one.
            if (settings) settings->WriteBool("Files", "No Default SoundFont warning", true);
            return false;
        }
        if (answer != song::mrYes) return false;
        // The local pointer holds the bank while the global lets go of it, so that DeleteSF still
        // gets a valid one.
        std::shared_ptr<banks::TSf2Riff> rejected = DefaultSf2;
        DefaultSf2.reset();
        DefaultSf2File.clear();
        if (banks::Sf2Pool) banks::Sf2Pool->DeleteSF(rejected);
        RestoreOld();
        return true;
    }

    static bool UsesOld(const song::TProgsRec& prog, const std::string& old)
    {
        return prog.Sf2 && prog.Sf2->FileName == old;
    }

    void Commit()
    {
        // Needs the old name, because DefaultSf2File already holds the new one.
        banks::Sf2Overrides().ChangeDefaultSoundFont(old_);
        if (auto settings = OpenSettingsFile())
            settings->WriteString("Files", "Default SoundFont", DefaultSf2File);
        H().DefaultSoundFontChanged(DefaultSf2File);
        if (NumTracks <= 0) return;
        // Looks at the row's current program only. Rows without a channel or with a VST instrument
        // never match.
        auto currentUsesOld = [&](const song::TrackInfoRec& row) {
            return row.MidiChnl >= 0 && !row.VSTInstrument && row.currProg < row.Progs.size() &&
                   UsesOld(row.Progs[row.currProg], old_);
        };
        // During MIDI input the matching rows, track 1 included, change over without a question.
        if (H().MidiInputOn()) {
            for (int t = 1; t <= NumTracks && t <= song::MaxTracks; ++t)
                if (currentUsesOld(Tracks[t])) Assign_Preset(t, -1, DefaultSf2File, true, {4}, 0, -1);
            return;
        }
        // Checks each program of the rows that have a channel, and spares the user the question
        // when none plays the old default.
        bool anyUsesOld = false;
        for (int t = 1; t <= NumTracks && t <= song::MaxTracks; ++t)
            if (Tracks[t].MidiChnl >= 0)
                for (const auto& prog : Tracks[t].Progs)
                    anyUsesOld = anyUsesOld || UsesOld(prog, old_);
        if (!anyUsesOld) return;
        bool yes = DefaultSoundFont.ChangeDefaultToAll;
        if (!yes) {
            int answer =
                H().Ask(song::DlgKind::Confirmation,
                        "Do you want to change the SoundFont now for all tracks with the current default "
                        "SoundFont assigned?",
                        song::mbYes | song::mbNo | song::mbYesToAll, song::mrYes);
            // Remembered beyond this run of the command, so later changes of the default move the
            // tracks without asking.
            if (answer == song::mrYesToAll) DefaultSoundFont.ChangeDefaultToAll = true;
            yes = answer == song::mrYes || answer == song::mrYesToAll;
        }
        if (!yes) return;
        // Track 1 keeps the bank it has.
        const bool mark = !SongFiles.ArrFilename.empty();
        for (int t = 2; t <= NumTracks && t <= song::MaxTracks; ++t) {
            if (!currentUsesOld(Tracks[t])) continue;
            const int programs = static_cast<int>(Tracks[t].Progs.size());
            if (programs < 2) {
                Assign_Preset(t, -1, DefaultSf2File, true, {4}, 0, -1);
            } else {
                // Once the current program has matched, the new file goes to each program of the
                // row, not just to the matching one.
                for (int j = 0; j < programs; ++j)
                    Assign_Preset(t, j, DefaultSf2File, true, {4}, 0, -1);
            }
            Document().TrackChanged(t, TrackValue::SoundSource, mark);
        }
        if (H().EngineRunning())
            H().Message(song::DlgKind::Information,
                        "The change will take effect when you play the song the next time");
    }

    // False when the program closes for want of any default.
    bool End()
    {
        DefaultSoundFontState& S = DefaultSoundFont;
        for (;;) {
            // Lowered on each pass, because the built-in attempt below raises it again through
            // OpenAndCommit.
            Assigning.Reassigning = false;
            if (platform::FileExists(DefaultSf2File)) return true;
            if (RestoreOld()) return true;
            // builtInTried_ lets this branch run once, which keeps the loop from repeating for
            // ever when the built-in file does not help.
            if (!builtInTried_ && platform::FileExists(S.BuiltInGMFile)) {
                H().Message(song::DlgKind::Information, "You need to assign at least one SoundFont in order "
                                                        "to play anything!\nThe very small and "
                                                        "basic SoundFont \"SYNTHGMS\" will be used now.");
                builtInTried_ = true;
                if (OpenAndCommit(S.BuiltInGMFile) == CommitResult::AskAgain) AskUntilDone();
                // The next pass checks whether a default file exists now.
                continue;
            }
            H().Message(song::DlgKind::Error,
                        "You need to assign at least one SoundFont in order to play "
                        "anything!\nStand back: the program will close now. Please come again "
                        "later.");
            DefaultSf2File.clear();
            // Run returns early after a false, so the flag has to be cleared here.
            S.SelectingDefaultSf2 = false;
            H().CloseMainWindow();
            return false;
        }
    }

    std::string old_;
    std::shared_ptr<banks::TSf2Riff> oldBank_;
    bool builtInTried_ = false;
};

} // namespace

void SetDefSf2FileClick()
{
    DefaultSoundFontCommand().Run();
}

// ---- Batch loading ----------------------------------------------------------------------------

int LoadSongWithSounds(const std::string& fileName, const std::string& defaultSf2File)
{
    // A bank of another file is let go before the pool is asked for the new one; a bank of the
    // same file stays referenced during the lookup.
    if (!DefaultSf2 || !banks::SameBankFile(DefaultSf2->FileName, defaultSf2File)) DefaultSf2.reset();
    DefaultSf2File = defaultSf2File;
    DefaultSf2 = banks::Sf2Pool ? banks::Sf2Pool->GetSF(defaultSf2File, false) : nullptr;
    if (!DefaultSf2) return orNoDefaultSf2;
    // Must come before OpenFile, which reaches the sound sources through this hook. Without a
    // default bank the function has already returned, leaving hook and file name untouched.
    InstallSoundSourceReader();
    SongFiles.MidiFileName = fileName;
    return OpenFile(true);
}

} // namespace mainwindow
