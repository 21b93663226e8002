// Sound-source assignment: the search for a bank and preset of one program, its resolution to the
// preset that plays, and the commands built on them.
#include "mainwindow/Assign.h"

#include "mainwindow/SongDocument.h"

#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/OpenFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstRack.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace mainwindow {

using banks::DefaultSf2;
using banks::DefaultSf2File;
using banks::RPresetData;
using banks::TSf2Riff;
using song::NumTracks;
using song::Tracks;

namespace {

// Answers for the program until SetAssignHost installs another host, and again after
// SetAssignHost(nullptr), so H() can be called at any time without a null test.
BatchAssignHost batchHost;
// Not owned: only the pointer is kept, so an installed host must stay alive until it is replaced
// or reset to null.
AssignHost* currentHost = nullptr;

AssignHost& H()
{
    return AssignHostInstance();
}

std::string Lower(std::string s)
{
    // The cast to unsigned char matters for bytes above 127, because tolower is undefined for
    // negative values other than EOF.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SameTextCI(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

// Gets a shared pointer from a raw owner pointer. The result is null for a null bank and for one
// that no shared pointer manages, so callers must test it.
std::shared_ptr<TSf2Riff> Shared(TSf2Riff* bank)
{
    return bank ? bank->weak_from_this().lock() : nullptr;
}

// A preset of the bank for bank:preset (a one-preset bank answers for every pair).
RPresetData* Lookup(TSf2Riff& bank, int b, int p, bool getWaveData)
{
    // Keeps the casts below from wrapping: a bank of -1 would otherwise be asked for as 65535.
    if (b < 0 || b > 255 || p < 0 || p > 127) return nullptr;
    RPresetData* pd = nullptr;
    bool found = bank.GetRPresetData(static_cast<uint16_t>(b), static_cast<uint16_t>(p), getWaveData, false,
                                     pd, false);
    // For a one-preset bank, pd is returned even when the call reports no match, and it can still
    // be null then.
    return found || bank.numPresets == 1 ? pd : nullptr;
}

// Asks for exactly this pair. Unlike Lookup it makes no exception for a bank with a single preset,
// and a null bank or a pair out of range simply counts as not held.
bool Holds(const std::shared_ptr<TSf2Riff>& bank, int b, int p)
{
    return bank && b >= 0 && b <= 255 && p >= 0 && p <= 127 &&
           bank->PresetExists(static_cast<uint16_t>(b), static_cast<uint16_t>(p));
}

// Turns an exception from the pool into a null result and a logged line, so callers handle a
// missing pool and a failed file with the same null test.
std::shared_ptr<TSf2Riff> FromPool(const std::string& name, bool romWarning)
{
    if (!banks::Sf2Pool) return nullptr;
    try {
        return banks::Sf2Pool->GetSF(name, romWarning);
    } catch (const std::exception& e) {
        song::Info("Opening " + name + " failed: " + e.what());
        return nullptr;
    }
}

bool IsVstFile(const std::string& name)
{
    const std::string ext = song::LowCaseFileExt(name);
    return ext == ".dll" || ext == ".so";
}

void ClearCurrPreset()
{
    Assigning.CurrPresetData = nullptr;
    Assigning.CurrInstData = nullptr;
}

// One run of Assign_Preset: the working file name, bank and pair of the search.
class PresetSearch
{
  public:
    // row_ is bound to Tracks[track] right here, so the track number has to be checked before
    // construction; Assign_Preset does that.
    PresetSearch(int track, int progNum, bool romWarning, TUSEWHAT use)
        : t_(track), prog_(progNum), romWarning_(romWarning), use_(use), row_(Tracks[track])
    {
    }

    // Settles the file name, then an open bank, then the pair to look for. Search may change all
    // three, Resolve turns them into a preset, and End stores the result in the program. True
    // means a VST instrument was assigned or the search came to a preset to resolve; on false the
    // program may still have been given a fallback sound.
    bool Run(std::string name, int ePreset, int eBank)
    {
        const int drumBank = DrumBank(row_.MidiChnl);
        // A negative bank stands for the channel's own one: 128 on a drum channel, 0 on the
        // others.
        if (eBank < 0) eBank = drumBank;
        // Has to come before anything indexes Progs, since it guarantees at least one program and
        // a valid prog_.
        PrepareProgram();
        if (IsVstFile(name)) {
            switch (H().AssignVstInstrument(t_, name, ePreset)) {
            case VstAssign::Assigned:
                if (row_.VSTInstrument) return true;
                break;
            case VstAssign::NotInCatalogue:
                // The plug-in's file name is of no use to the SoundFont search, so the search goes
                // on with the default SoundFont.
                name = DefaultSf2File;
                break;
            case VstAssign::NoInstrument:
                break;
            }
        } else {
            // A track plays either a VST instrument or a bank, so any name that is not a plug-in,
            // even an empty one, drops the instrument.
            row_.VSTInstrument = nullptr;
        }

        const bool few = row_.numProgs < 2;
        song::TProgsRec& prog = row_.Progs[static_cast<size_t>(prog_)];
        std::shared_ptr<TSf2Riff> candidate = few ? row_.Progs[row_.currProg].Sf2 : prog.Sf2;
        if (!candidate) candidate = DefaultSf2;
        bool open = false;
        // An empty name or "*" keeps the bank the program already holds, or the default one,
        // without going through the pool. Only when neither exists is a file name picked here and
        // opened below.
        if (name.empty() || name == "*") {
            if (candidate) {
                name = candidate->FileName;
                open = true;
            } else {
                name = !SongFiles.SameNameSf2File.empty() ? SongFiles.SameNameSf2File : DefaultSf2File;
            }
        } else {
            open = candidate && candidate->FileName == name;
        }
        name_ = name;
        if (open) bank_ = candidate;

        // The order of the tests decides when several flags are set: {2, 4, 5} takes the ArrBank
        // and ArrPreset pair because 2 is tested first. Only a set without 0, 2 and 4, such as {1,
        // 5}, uses the pair passed by the caller.
        if (use_.Has(2)) {
            b_ = prog.ArrBank;
            p_ = prog.ArrPreset;
        } else if (use_.Has(0) || use_.Has(4)) {
            b_ = prog.DefBank;
            p_ = prog.DefPreset;
        } else {
            b_ = eBank;
            p_ = ePreset;
        }
        if (row_.IgnoreBanks) b_ = drumBank;

        bool resolved = false;
        // OpenSf2 runs only when the wanted file is not the bank already held. When it fails,
        // resolved stays false, but End still stores whatever KeepPreviousSound found.
        if (!open && !OpenSf2(name_)) {
            KeepPreviousSound();
        } else {
            if (!bank_ || bank_->numPresets <= 0) bank_ = DefaultSf2;
            if (!bank_) return false;
            // A bank with one preset can only play that one, so its own pair replaces the
            // requested one before the search begins.
            if (bank_->numPresets == 1 && !bank_->Presets.empty()) {
                b_ = bank_->Presets[0].Bank;
                p_ = bank_->Presets[0].Preset;
            }
            // End stores Assigning.CurrPresetData in the program. Without clearing it first, a
            // search that ends without a preset would store the one left by an earlier run.
            ClearCurrPreset();
            resolved = Search();
            if (resolved) Resolve();
        }
        End();
        return resolved;
    }

  private:
    // Brings numProgs into line with Progs, adds a program on the default SoundFont when there is
    // none, and makes currProg and prog_ valid. A prog_ out of range, such as the -1 that callers
    // pass, becomes the current program.
    void PrepareProgram()
    {
        row_.numProgs = static_cast<uint16_t>(row_.Progs.size());
        if (row_.Progs.empty()) {
            song::TProgsRec p;
            p.Sf2 = DefaultSf2;
            p.Sf2Orig = DefaultSf2File;
            row_.Progs.push_back(std::move(p));
            row_.numProgs = 1;
            row_.currProg = 0;
        }
        if (row_.currProg >= row_.numProgs) row_.currProg = 0;
        if (prog_ < 0 || prog_ >= row_.numProgs) prog_ = row_.currProg;
        const song::TProgsRec& p = row_.Progs[static_cast<size_t>(prog_)];
        row_.altBank = p.DefBank;
        row_.altPreset = p.DefPreset;
    }

    // Opens the named bank through the pool. A file that failed before in this run is not tried
    // again: it is replaced by the default SoundFont (or, while the user chooses, the override).
    bool OpenSf2(std::string name)
    {
        auto& noGood = Assigning.NoGoodSf2;
        if (std::find(noGood.begin(), noGood.end(), name) != noGood.end()) {
            H().Message(song::DlgKind::Information,
                        "The file " + name +
                            " could recently not be opened. It will be replaced by the Default "
                            "SoundFont now.");
            std::string replacement = name;
            // The override is asked only before Search has begun. Once searching_ is set, the name
            // may itself come from an override, so the default SoundFont is taken directly.
            if (!(use_.Has(5) && !searching_ && banks::Sf2Overrides().GetSfOverride(replacement, t_)))
                replacement = DefaultSf2File;
            name_ = replacement;
            bank_ = FromPool(replacement, romWarning_);
            if (!bank_) bank_ = DefaultSf2;
            return bank_ != nullptr;
        }
        bank_ = FromPool(name, romWarning_);
        if (bank_) {
            name_ = name;
            return true;
        }
        // Remembered so that the next program or track that names this file gets the replacement
        // above and does not try to open it again.
        noGood.push_back(name);
        H().Message(song::DlgKind::Error, "Could not open SoundFont file \"" + name + "\"");
        return false;
    }

    // The bank could not be opened: the program keeps what it had, or gets the default.
    void KeepPreviousSound()
    {
        song::TProgsRec& prog = row_.Progs[static_cast<size_t>(prog_)];
        bank_ = prog.Sf2 ? prog.Sf2 : DefaultSf2;
        ClearCurrPreset();
        // The preset pointer is reused only together with the bank the program holds. Otherwise
        // the working pair is looked up afresh in the previous or default bank.
        if (prog.Sf2 == bank_ && prog.PPreset) {
            Assigning.CurrPresetData = prog.PPreset;
            return;
        }
        if (bank_) {
            RPresetData* pd = nullptr;
            // A copy is passed because Find_Preset may redirect its bank argument to the bank that
            // owns the preset it found, while bank_ should stay as chosen here.
            std::shared_ptr<TSf2Riff> b = bank_;
            Find_Preset(t_, b, p_, b_, false, row_.IgnoreBanks, pd, false);
            Assigning.CurrPresetData = pd;
        }
    }

    // The dialog makes sense only for a bank with presets, and it must not appear while a song
    // loads or for a track that is not set to play.
    bool UserCanChoose() const { return bank_ && bank_->numPresets > 0 && !SongFiles.Loading && row_.Play; }

    // The presets dialog: its choice becomes the working values.
    void Verify()
    {
        H().ChoosePreset(t_, bank_, b_, p_);
        if (bank_) name_ = bank_->FileName;
        H().RepaintGrid();
    }

    // True when a preset is to be resolved (R), false to end without one (E).
    bool Search()
    {
        const int drumBank = DrumBank(row_.MidiChnl);
        const bool drums = IsDrumChannel(row_.MidiChnl);
        bool first = true;
        // Each round tests the exact pair, then changes one thing and tries again. With flag 2, no
        // override and pair 8:5 on a melodic channel, the second round tests 0:5; if that is
        // missing too, the default SoundFont is taken when it holds 0:5, and the third round finds
        // it. The limit of 64 rounds guarantees an end; Find_Preset then makes the best of the
        // last pair.
        for (int guard = 0; guard < 64; ++guard) {
            searching_ = true;
            if (Holds(bank_, b_, p_)) {
                // True only when the very first pair was held. Resolve uses this to tell a direct
                // hit from a pair the search has altered.
                foundFirst_ = first;
                return true;
            }
            first = false;
            // With flag 5 the user decides in place of the automatic fallbacks below, and the
            // choice is accepted without another test.
            if (use_.Has(5)) {
                Verify();
                return true;
            }
            std::string file = name_;
            // GetSfOverride writes to its arguments, so it gets copies clamped to their ranges.
            // The working pair changes only when an override exists.
            uint8_t bb = static_cast<uint8_t>(std::clamp(b_, 0, 255)),
                    pp = static_cast<uint8_t>(std::clamp(p_, 0, 127));
            int8_t volume = 0;
            if (banks::Sf2Overrides().GetSfOverride(file, bb, pp, volume)) {
                b_ = bb;
                p_ = pp;
                // Opening the override's file ends the search either way; a failure returns false,
                // and the program is left without a resolved preset.
                return OpenSf2(file);
            }
            // For a missing drum kit the bank itself replaces the number passed by reference, so
            // the pair needs no further round.
            if (b_ == 128 && p_ > 0) {
                uint8_t kit = static_cast<uint8_t>(p_);
                bank_->FindClosestDrumPatch(kit);
                p_ = kit;
                return true;
            }
            // Banks above 128 are treated as the drum bank: 130:5 becomes 128:5 and is tested at
            // once. If that is missing, the steps below go on with bank 128.
            if (b_ > 128) {
                b_ = 128;
                if (Holds(bank_, b_, p_)) return true;
            }
            if (b_ >= 1 && b_ <= 127) {
                if (use_.Has(4) && UserCanChoose()) {
                    Verify();
                    return true;
                }
                // A missing variation bank falls back to the channel's base bank with the same
                // preset: 8:5 becomes 0:5 on a melodic channel and 128:5 on a drum channel.
                b_ = drumBank;
                continue;
            }
            if (use_.Has(4) && UserCanChoose()) {
                Verify();
                return true;
            }
            // A drum channel gives up the requested kit for the first one: on channel 9, a missing
            // 0:16 becomes 128:0.
            if (drums && p_ > 0) {
                p_ = 0;
                b_ = 128;
                if (Holds(bank_, 128, 0)) return true;
            }
            if (b_ == 128) {
                if (row_.IgnoreBanks) {
                    b_ = drumBank;
                    if (b_ == 128) return true; // the drum bank itself: nothing further to try
                    continue;
                }
                if (drums) {
                    if (p_ > 0) {
                        p_ = 0;
                        continue;
                    }
                    return true;
                }
                if (use_.Has(4)) {
                    Verify();
                    return true;
                }
                // Bank 128 on a melodic channel is given up for bank 0, keeping the preset number.
                b_ = 0;
                continue;
            }
            if (b_ == 0 && p_ > 0 && bank_->numPresets == 1) {
                p_ = 0;
                continue;
            }
            if (bank_->numPresets <= 0) return true;
            // While a song loads, or for a track that does not play, there is no message and no
            // change to the default SoundFont. The pair is accepted as it is, and Find_Preset
            // looks for the nearest substitute.
            if (SongFiles.Loading || !row_.Play) {
                b_ = 0;
                return true;
            }
            if (use_.Has(4)) {
                Verify();
                return true;
            }
            // Changes bank only if the default SoundFont really holds the preset in bank 0, so the
            // next round succeeds. The test against bank_ keeps the message from coming up again
            // for the default SoundFont itself.
            if (DefaultSf2 && DefaultSf2->PresetExists(0, static_cast<uint16_t>(p_)) && bank_ != DefaultSf2) {
                H().Message(song::DlgKind::Information, kPresetNotFoundText);
                bank_ = DefaultSf2;
                name_ = DefaultSf2File;
                continue;
            }
            return true;
        }
        return true;
    }

    void Resolve()
    {
        // Must be set before the lookup: Find_Preset stores the preset and its bank in the program
        // that currProg points to.
        row_.currProg = static_cast<uint16_t>(prog_);
        RPresetData* pd = nullptr;
        std::shared_ptr<TSf2Riff> bank = bank_;
        // Overrides get precedence only with flag 5 and an unaltered pair. After a fallback they
        // have already been asked during the search.
        Find_Preset(t_, bank, p_, b_, use_.Has(5) && foundFirst_, row_.IgnoreBanks, pd, false);
        Assigning.CurrPresetData = pd;
    }

    void End()
    {
        if (!bank_) {
            H().Message(song::DlgKind::Error, kCouldNotAssignText);
            ClearCurrPreset();
        } else if (prog_ >= 0 && prog_ < static_cast<int>(row_.Progs.size())) {
            song::TProgsRec& prog = row_.Progs[static_cast<size_t>(prog_)];
            RPresetData* pd = Assigning.CurrPresetData;
            // The program holds the bank its preset lives in, so the preset cannot outlive it.
            std::shared_ptr<TSf2Riff> owner = pd ? Shared(pd->Owner) : nullptr;
            prog.Sf2 = owner ? owner : bank_;
            prog.Sf2Orig = prog.Sf2->FileName;
            prog.PPreset = pd;
            // Without a preset the ArrBank and ArrPreset pair is left alone, so the earlier
            // request is not lost.
            if (pd) {
                prog.ArrBank = pd->Bank;
                prog.ArrPreset = pd->Preset;
            }
            // For a track with a single program, the alternative pair records what the search
            // ended on, which can differ from the pair of the preset actually found.
            if (row_.numProgs < 2) {
                row_.altBank = static_cast<uint8_t>(std::clamp(b_, 0, 255));
                row_.altPreset = static_cast<uint8_t>(std::clamp(p_, 0, 127));
            }
        }
        // Runs after failures too, so that the display follows; it also makes prog_ the current
        // program.
        Show_Preset(t_, prog_);
        if (use_.Has(5) && bank_ && bank_->FileType == banks::ftGiga && Assigning.CurrPresetData)
            H().RefreshGigaDims();
    }

    int t_;
    int prog_;
    bool romWarning_;
    TUSEWHAT use_;
    song::TrackInfoRec& row_;
    std::string name_;
    std::shared_ptr<TSf2Riff> bank_;
    int b_ = 0, p_ = 0;
    bool searching_ = false;
    bool foundFirst_ = false;
};

} // namespace

// ---- Host -------------------------------------------------------------------------------------

void BatchAssignHost::Message(song::DlgKind, std::string_view text)
{
    song::Info(text);
}

namespace {

// Gives null for a track number outside the table, so the Rack functions below may index Tracks
// once they have a non-null instrument.
playback::vst::TVstPlugIn* TrackInstrument(int track)
{
    return track >= 1 && track <= NumTracks && track <= song::MaxTracks ? Tracks[track].VSTInstrument
                                                                        : nullptr;
}

} // namespace

VstAssign RackAssignVstInstrument(int track, const std::string& file, int program,
                                  const std::string& settings)
{
    playback::vst::TVstRack* rack = playback::vst::VstRack;
    // Without a rack no plug-in can be found; this answer makes PresetSearch go on with the
    // default SoundFont.
    if (!rack) return VstAssign::NotInCatalogue;
    bool toAll = false;
    if (!settings.empty())
        toAll = platform::MemIniFile(settings).ReadBool("Options", "Assign VSTi to all", false);
    using Result = playback::vst::TVstInstruments::FileResult;
    switch (rack->instruments.AssignFile(track, file, program, toAll)) {
    case Result::Assigned:
        return VstAssign::Assigned;
    case Result::NoInstrument:
        return VstAssign::NoInstrument;
    default:
        return VstAssign::NotInCatalogue;
    }
}

bool RackVstInstrumentOk(int track)
{
    playback::vst::TVstPlugIn* p = TrackInstrument(track);
    // A stored pointer is not proof enough that the instrument still exists; the rack's buses have
    // to confirm it.
    return p && playback::vst::VstRack && playback::vst::VstRack->buses.isVstOk(p);
}

void RackShowVstEditor(int track)
{
    if (playback::vst::TVstPlugIn* p = TrackInstrument(track)) {
        playback::vst::EditorLink().CreateVSTEditor(*p, -1, -1, -1);
        playback::vst::EditorLink().ShowEditor(*p);
    }
}

void RackCloseVstEditor(int track)
{
    playback::vst::TVstPlugIn* p = TrackInstrument(track);
    if (!p) return;
    // An exception while the editor closes is swallowed, so the track lets go of its instrument in
    // any case.
    try {
        playback::vst::EditorLink().CloseEditor(*p);
    } catch (...) {
    }
    Tracks[track].VSTInstrument = nullptr;
}

bool RackAssignVstFromArrangement(int track, const std::string& file, int program)
{
    playback::vst::TVstRack* rack = playback::vst::VstRack;
    if (!rack) {
        // The file is noted as missing, so an arrangement opened without a rack still leaves a
        // trace of the plug-in it wanted.
        playback::vst::NoteMissingPlugIn(file);
        return false;
    }
    return rack->instruments.AssignFromArrangement(track, file, program);
}

void RackPlaceVstEditor(int track, int left, int top)
{
    if (playback::vst::TVstPlugIn* p = TrackInstrument(track))
        playback::vst::EditorLink().PlaceEditor(*p, left, top);
}

void SoundSongHost::ArrHasChanged(bool yes)
{
    Document().ArrHasChanged(yes);
}

void SoundSongHost::MidiHasChanged(bool yes)
{
    Document().MidiHasChanged(yes);
}

AssignHost& AssignHostInstance()
{
    return currentHost ? *currentHost : batchHost;
}

void SetAssignHost(AssignHost* host)
{
    currentHost = host;
}

// ---- Routines ---------------------------------------------------------------------------------

bool IsDrumChannel(int midiChnl)
{
    // Channels count from zero, so 9 is the General MIDI drum channel 10, and 25 is the same place
    // sixteen channels further on.
    return midiChnl == 9 || midiChnl == 25;
}

int DrumBank(int midiChnl)
{
    // 128 is the bank in which SoundFonts keep their drum kits.
    return IsDrumChannel(midiChnl) ? 128 : 0;
}

bool Assign_Preset(int Track, int ProgNum, std::string Sf2Filename, bool romWarning, TUSEWHAT TryThese,
                   int ePreset, int eBank)
{
    // Both limits are needed before Tracks is indexed: NumTracks is the song's track count,
    // MaxTracks the bound of the table. Track numbers start at 1.
    if (Track < 1 || Track > NumTracks || Track > song::MaxTracks) return false;
    if (Tracks[Track].MidiChnl < 0) return false;
    return PresetSearch(Track, ProgNum, romWarning, TryThese).Run(std::move(Sf2Filename), ePreset, eBank);
}

// Tries ever looser matches until one gives a preset; Preset stays null if none does. For a track
// above 0 the result is also written to its current program, so pass 0 to look something up
// without changing a track. Sf2File may come back as a different bank from the one passed in.
void Find_Preset(int Track, std::shared_ptr<TSf2Riff>& Sf2File, int ePreset, int eBank, bool CheckOverrides,
                 bool IgnoreDefBanks, RPresetData*& Preset, bool GetWaveData)
{
    Preset = nullptr;
    const bool withTrack = Track > 0 && Track <= song::MaxTracks;
    if (IgnoreDefBanks && withTrack) eBank = DrumBank(Tracks[Track].MidiChnl);
    if (!Sf2File) Sf2File = DefaultSf2;
    if (!Sf2File) return;
    auto& overrides = banks::Sf2Overrides();

    // The override's own file and pair; none when it gives nothing that opens and holds it.
    auto fromOverride = [&](int& bank, int& preset) -> RPresetData* {
        std::string file;
        uint8_t b = static_cast<uint8_t>(std::clamp(bank, 0, 255)),
                p = static_cast<uint8_t>(std::clamp(preset, 0, 127));
        int8_t volume = 0;
        if (!overrides.GetSfOverride(file, b, p, volume)) return nullptr;
        auto other = FromPool(file, false);
        if (!other) return nullptr;
        RPresetData* pd = Lookup(*other, b, p, GetWaveData);
        // The caller's pair changes only on success; after a failed override the later steps go on
        // with the pair first asked for.
        if (pd) {
            bank = b;
            preset = p;
        }
        return pd;
    };

    // With CheckOverrides, an override beats the default SoundFont's own preset. In the other
    // cases the bank is asked first and the override only fills a gap.
    if (Sf2File == DefaultSf2 && CheckOverrides) Preset = fromOverride(eBank, ePreset);
    if (!Preset) Preset = Lookup(*Sf2File, eBank, ePreset, GetWaveData);
    if (!Preset) Preset = fromOverride(eBank, ePreset);
    if (!Preset) Preset = H().FindDefBankPreset(eBank, ePreset);
    // The last resort gives up exactness step by step. A missing 5:40 is tried as 0:40 and 0:0 in
    // the bank, then as 0:40 and 0:0 in the default SoundFont. Bank 128 first gets a substitute
    // kit, but its fallback in the default SoundFont is bank 0 as well.
    if (!Preset) {
        std::shared_ptr<TSf2Riff> bank = Sf2File;
        int b = eBank, p = ePreset;
        if (b == 128) {
            uint8_t kit = static_cast<uint8_t>(std::clamp(p, 0, 127));
            bank->FindClosestDrumPatch(kit);
            p = kit;
        } else if (b >= 1 && b <= 127) {
            b = 0;
        }
        Preset = Lookup(*bank, b, p, GetWaveData);
        if (!Preset && p > 0) Preset = Lookup(*bank, b, 0, GetWaveData);
        if (!Preset) {
            song::Info("Entry not found %d:%d", b, p);
            if (DefaultSf2) {
                Preset = Lookup(*DefaultSf2, 0, p, GetWaveData);
                if (!Preset) Preset = Lookup(*DefaultSf2, 0, 0, GetWaveData);
            }
        }
    }
    if (!Preset) return;
    std::shared_ptr<TSf2Riff> owner = Shared(Preset->Owner);
    // Preset and bank are stored together, because the preset may come from another file than the
    // one asked for, and the program must hold the bank that owns it.
    if (withTrack && owner) {
        song::TrackInfoRec& row = Tracks[Track];
        if (!row.Progs.empty()) {
            if (row.currProg >= row.Progs.size()) row.currProg = 0;
            song::TProgsRec& prog = row.Progs[row.currProg];
            prog.PPreset = Preset;
            prog.Sf2 = owner;
            prog.Sf2Orig = owner->FileName;
        }
    }
    // Gives the caller a share in the bank that owns the preset, so the raw Preset pointer stays
    // valid while that share is held.
    if (owner) Sf2File = owner;
}

bool AssignSf2FileAll(const std::string& sf2file, int MidiCh, TUSEWHAT TryThese, bool allSelected)
{
    Assigning.Reassigning = true;
    bool result = false;
    for (int t = 1; t <= NumTracks && t <= song::MaxTracks; ++t) {
        song::TrackInfoRec& row = Tracks[t];
        // Passes over audio tracks, tracks without a MIDI channel, and empty tracks, unless an
        // empty one belongs to a parent track.
        if (row.AudioData || (row.Data.empty() && row.ParentTrack == 0) || row.MidiChnl < 0) continue;
        if (allSelected ? !H().TrackSelected(t) : row.MidiChnl != MidiCh) continue;
        // Assign_Preset makes each program it handles the current one, so the track's own choice
        // is remembered here and restored after the loop.
        const uint16_t remembered = row.currProg;
        if (row.VSTInstrument) H().CloseVstEditor(t);
        row.numProgs = static_cast<uint16_t>(row.Progs.size());
        if (row.numProgs < 2) {
            result = Assign_Preset(t, -1, sf2file, true, TryThese, 0, -1);
        } else {
            const int scope = H().AssignFileScope(t);
            const int current = row.currProg < row.numProgs ? row.currProg : 0;
            // With four programs and program 1 current, scope 1 treats only program 1, scope 2
            // treats 1 to 3, and other answers treat 0 to 3.
            const int from = scope == 1 || scope == 2 ? current : 0;
            const int to = scope == 1 ? current : row.numProgs - 1;
            for (int j = from; j <= to; ++j)
                result = Assign_Preset(t, j, sf2file, true, TryThese, 0, -1);
        }
        row.currProg = remembered < row.Progs.size() ? remembered : 0;
        Document().TrackChanged(t, TrackValue::SoundSource);
        if (result) {
            // A running engine has to be told about the new preset. Otherwise the output port is
            // set to 0, the value TrackHasSoundFont tests for.
            if (H().EngineRunning())
                H().NewPreset(t);
            else
                row.MidiOutPort = 0;
        }
    }
    H().RepaintGrid();
    Assigning.Reassigning = false;
    if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
    return result;
}

void AddToLastSf2Files(const std::string& file)
{
    // The default SoundFont is not listed, whatever the case of its letters.
    if (file.empty() || SameTextCI(file, DefaultSf2File)) return;
    const std::string settings = H().SettingsFile();
    if (settings.empty()) return;
    platform::MemIniFile ini(settings);
    std::vector<std::string> old;
    for (int i = 0;; ++i) {
        const std::string key = std::to_string(i);
        // The keys count up from 0 without gaps, so the first missing number ends the list.
        if (!ini.ValueExists("Last Sf2 files", key)) break;
        std::string value = ini.ReadString("Last Sf2 files", key, "");
        if (SameTextCI(value, file)) return; // already known: the list stays as it is
        old.push_back(std::move(value));
    }
    // The whole section is rewritten because the new file takes key 0 and each older entry moves
    // up by one. At most 40 older ones are kept, which limits the list to 41.
    ini.EraseSection("Last Sf2 files");
    ini.WriteString("Last Sf2 files", "0", file);
    for (size_t i = 0; i < old.size() && i < 40; ++i)
        ini.WriteString("Last Sf2 files", std::to_string(i + 1), old[i]);
    ini.UpdateFile(); // a failed write is not worth a message
    H().AddToHistoryList(file);
}

// Without a file the user is asked for one, together with a bank and preset; with a file that
// dialog is skipped. Either way the focused track has to be a MIDI track with data or a parent.
void AssignSf2FileClick(std::optional<std::string> chosenFile)
{
    const int t = H().FocusedTrack();
    if (t < 1 || t > NumTracks || t > song::MaxTracks) return;
    song::TrackInfoRec& row = Tracks[t];
    if ((row.Data.empty() && row.ParentTrack == 0) || row.MidiChnl < 0) return;
    if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
    // Stays set while the command runs, so every early return from here on has to clear it.
    Assigning.Reassigning = true;
    int selected = 0;
    for (int i = 1; i <= NumTracks; ++i)
        selected += H().TrackSelected(i) ? 1 : 0;
    const bool fromMenu = !chosenFile;

    int paneBank = 0, panePreset = 0;
    std::string file;
    if (fromMenu) {
        row.numProgs = static_cast<uint16_t>(row.Progs.size());
        if (row.currProg >= row.numProgs) row.currProg = 0;
        // Kept so that a cancelled dialog can tell whether previews have changed the sound.
        const uint8_t oldBank = row.altBank, oldPreset = row.altPreset;
        std::string fallback = DefaultSf2File;
        if (row.currProg < row.Progs.size()) {
            song::TProgsRec& prog = row.Progs[row.currProg];
            paneBank = prog.ArrBank;
            panePreset = prog.ArrPreset;
            if (prog.Sf2) {
                fallback = prog.Sf2->FileName;
            } else if (platform::FileExists(prog.Sf2Orig)) {
                prog.Sf2 = FromPool(prog.Sf2Orig, false);
                fallback = prog.Sf2Orig;
            }
        }
        const std::string title = "Assign Sound Source file to MIDI Channel " + std::to_string(row.MidiChnl);
        auto chosen = H().ChooseSoundFile(title, fallback, paneBank, panePreset);
        if (!chosen) {
            // Previews may have changed the sound: it goes back to what it was.
            if (row.altBank != oldBank || row.altPreset != oldPreset) {
                if (!platform::FileExists(fallback)) fallback = DefaultSf2File;
                // The flags {1, 5} make PresetSearch use the pair passed here, which is the one
                // remembered before the dialog. The preset comes before the bank in this call.
                Assign_Preset(t, -1, fallback, true, {1, 5}, oldPreset, oldBank);
            }
            Assigning.Reassigning = false;
            return;
        }
        file = *chosen;
    } else {
        file = *chosenFile;
    }

    // Checked for a file from the dialog and one handed in alike, before the chosen pair is
    // written to the program.
    if (!song::SupportedSoundSourceType(file) && !IsVstFile(file)) {
        H().Message(song::DlgKind::Error, kFileTypeNotSupportedText);
        Assigning.Reassigning = false;
        return;
    }
    // With no more than one track selected, the file goes to the tracks that share the focused
    // track's MIDI channel, not just to the focused one.
    if (selected <= 1) {
        row.numProgs = static_cast<uint16_t>(row.Progs.size());
        if (row.currProg >= row.numProgs) row.currProg = 0;
        // The pair from the dialog has to be stored before the assignment, because flag 2 in {2,
        // 4, 5} makes PresetSearch read it from the program.
        if (fromMenu && row.currProg < row.Progs.size()) {
            song::TProgsRec& prog = row.Progs[row.currProg];
            prog.ArrBank = static_cast<uint8_t>(std::clamp(paneBank, 0, 255));
            prog.ArrPreset = static_cast<uint8_t>(std::clamp(panePreset, 0, 127));
            if (row.currProg == 0) {
                row.altBank = prog.ArrBank;
                row.altPreset = prog.ArrPreset;
            }
        }
        // Leaves before AddToLastSf2Files, so a file that could not be assigned does not enter the
        // list of recent files.
        if (!AssignSf2FileAll(file, row.MidiChnl, {2, 4, 5}, false)) {
            Assigning.Reassigning = false;
            return;
        }
    } else {
        bool all = Assigning.AssignToAll;
        if (!all) {
            int answer = H().Ask(song::DlgKind::Confirmation, "Assign to all selected tracks?",
                                 song::mbYes | song::mbNo | song::mbYesToAll, song::mrYes);
            // "Yes to all" is remembered in Assigning, so later calls skip the question while the
            // mark is set.
            if (answer == song::mrYesToAll) Assigning.AssignToAll = true;
            all = answer == song::mrYes || answer == song::mrYesToAll;
        }
        if (all) AssignSf2FileAll(file, row.MidiChnl, {2, 4, 5}, true);
    }

    if (fromMenu) {
        Document().TrackChanged(t, TrackValue::SoundSource);
        if (row.currProg < row.Progs.size() && row.Progs[row.currProg].Sf2) {
            song::TProgsRec& prog = row.Progs[row.currProg];
            if (!prog.PPreset) {
                RPresetData* pd = nullptr;
                // The program's own bank pointer is passed by reference, so if the preset turns up
                // in another bank, the program is moved to that bank.
                Find_Preset(t, prog.Sf2, row.altPreset, row.altBank, false, row.IgnoreBanks, pd, false);
                prog.PPreset = pd;
            }
            if (prog.PPreset != Assigning.CurrPresetData) {
                Assigning.CurrPresetData = prog.PPreset;
                // The instrument data belongs to the preset shown before, so it must not outlive a
                // change of preset.
                Assigning.CurrInstData = nullptr;
            }
        } else {
            ClearCurrPreset();
        }
    }
    AddToLastSf2Files(file);
    Assigning.Reassigning = false;
    if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
}

void AssignPresetClick()
{
    const int t = H().FocusedTrack();
    if (t < 1 || t > NumTracks || t > song::MaxTracks) return;
    song::TrackInfoRec& row = Tracks[t];
    // An instrument the rack no longer confirms is dropped first; the command then goes on to the
    // presets dialog as for a track without one.
    if (row.VSTInstrument && !H().VstInstrumentOk(t)) {
        row.VSTInstrument = nullptr;
        H().Message(song::DlgKind::Error,
                    song::Fmt("The VST instrument assigned to track %d does not exist!", t));
    }
    if (row.VSTInstrument) {
        H().ShowVstEditor(t);
        return;
    }
    if (row.MidiChnl >= 0) H().ShowPresetsDialog(t, row.MidiChnl == 9);
}

void Show_Preset(int Track, int Num)
{
    if (Track < 1 || Track > NumTracks || Track > song::MaxTracks) return;
    song::TrackInfoRec& row = Tracks[Track];
    // A number outside the programs leaves the track's values unchanged, but the host is still
    // told to refresh its display.
    if (Num >= 0 && Num < static_cast<int>(row.Progs.size())) {
        row.currProg = static_cast<uint16_t>(Num);
        row.DefBank = row.Progs[static_cast<size_t>(Num)].DefBank;
        row.DefPreset = row.Progs[static_cast<size_t>(Num)].DefPreset;
    }
    H().Show_Preset(Track, Num);
}

bool TrackHasSoundFont()
{
    const int t = H().FocusedTrack();
    if (t < 1 || t > NumTracks || t > song::MaxTracks) return false;
    const song::TrackInfoRec& row = Tracks[t];
    return !row.AudioData && row.MidiOutPort == 0 && row.MidiChnl >= 0;
}

std::string TrackPresetName(int track)
{
    if (track < 1 || track > NumTracks || track > song::MaxTracks) return {};
    const song::TrackInfoRec& row = Tracks[track];
    // A track without a current program, or whose program has no preset yet, gives an empty name.
    if (row.currProg >= row.Progs.size() || !row.Progs[row.currProg].PPreset) return {};
    return row.Progs[row.currProg].PPreset->Name;
}

void CheckSelPresetData()
{
    const int t = H().FocusedTrack();
    if (t < 1 || t > song::NumMidiTracks || t > song::MaxTracks) return;
    const song::TrackInfoRec& row = Tracks[t];
    if (row.MidiChnl < 0 || row.Progs.empty()) return;
    // A null preset is copied too, so the preset of a previously focused track does not linger.
    if (row.currProg < row.Progs.size()) Assigning.CurrPresetData = row.Progs[row.currProg].PPreset;
}

// ---- Song host --------------------------------------------------------------------------------

void SoundSongHost::Find_Preset(int track, std::shared_ptr<TSf2Riff>& sf2File, int ePreset, int eBank,
                                bool checkOverrides, bool ignoreDefBanks, song::RPresetDataPtr& preset,
                                bool getWaveData)
{
    // The qualification is needed: inside the class the plain name would find this member again
    // and not the free function.
    mainwindow::Find_Preset(track, sf2File, ePreset, eBank, checkOverrides, ignoreDefBanks, preset,
                            getWaveData);
}

std::shared_ptr<TSf2Riff> SoundSongHost::DefaultSf2()
{
    // Opens the default file on demand when no default bank is set. GetSF is called directly here,
    // not through FromPool, so an exception from it reaches the caller.
    if (!banks::DefaultSf2 && platform::FileExists(DefaultSf2File) && banks::Sf2Pool)
        return banks::Sf2Pool->GetSF(DefaultSf2File, false);
    return banks::DefaultSf2;
}

std::string SoundSongHost::BankFileName(const std::shared_ptr<TSf2Riff>& bank)
{
    return bank ? bank->FileName : std::string();
}

void SoundSongHost::Show_Preset(int track, int num)
{
    mainwindow::Show_Preset(track, num);
}

} // namespace mainwindow
