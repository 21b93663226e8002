// The bank pool: banks shared by the track table's program entries, counted by use, re-linked
// when their files vanish and reloaded when their files change.
#include "banks/Sf2Pool.h"

#include "song/TrackTable.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace banks {

std::shared_ptr<TSf2Riff> DefaultSf2;
std::string DefaultSf2File;
bool ReloadAllYes = false;
std::unique_ptr<TSf2Pool> Sf2Pool = std::make_unique<TSf2Pool>();

namespace {

// Opens a bank; nil when it cannot be read.
std::shared_ptr<TSf2Riff> OpenBank(const std::string& name, bool romwarn, INoticeSink* notices)
{
    try {
        auto bank = TSf2Riff::Create(name, romwarn, false, notices);
        if (bank->FileType != ftUnreadable) return bank;
    } catch (const std::exception& e) {
        LogLine("Opening " + name + " failed: " + e.what());
    }
    return nullptr;
}

bool FileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every program entry of the track table.
template <typename Fn> void ForEachProgram(Fn&& fn)
{
    const int rows = std::clamp<int>(song::NumTracks, 0, song::MaxTracks);
    for (int row = 1; row <= rows; ++row) {
        song::TrackInfoRec& track = song::Tracks[row];
        track.numProgs = static_cast<uint16_t>(track.Progs.size());
        for (auto& prog : track.Progs)
            fn(prog);
    }
}

} // namespace

bool SameBankFile(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    // Two files that both exist are the same bank only when they are the same file; a name that
    // does not exist (written on a system that ignores case) matches ignoring case.
    std::error_code ec;
    if (FileExists(a) && FileExists(b)) return std::filesystem::equivalent(a, b, ec);
    return Lower(a) == Lower(b);
}

std::shared_ptr<TSf2Riff> TSf2Pool::GetSF(const std::string& filename, bool romwarn)
{
    romwarn = romwarn && BankOptions().RomWarning;
    if (!DefaultSf2File.empty() && SameBankFile(filename, DefaultSf2File)) {
        if (!DefaultSf2) DefaultSf2 = OpenBank(filename, romwarn, notices_);
        return DefaultSf2;
    }
    listExists_ = true;
    for (const auto& bank : list_)
        if (bank && SameBankFile(bank->FileName, filename)) return bank;

    const TBusyHook busy = BusyHook();
    if (busy) busy(true);
    auto bank = OpenBank(filename, romwarn, notices_);
    if (busy) busy(false);
    if (!bank) return nullptr;
    if (std::find(list_.begin(), list_.end(), bank) == list_.end()) list_.push_back(bank);
    ++bank->UseCount;
    return bank;
}

void TSf2Pool::DeleteSF(std::shared_ptr<TSf2Riff>& Sf2File)
{
    if (!Sf2File || Sf2File == DefaultSf2) return;
    Update(true);
    auto it = std::find(list_.begin(), list_.end(), Sf2File);
    if (it == list_.end()) {
        // Already dropped as unused by the recount: the caller's reference goes too.
        if (!EngineExists() && CountUses(Sf2File.get()) == 0) Sf2File.reset();
        return;
    }
    if ((*it)->UseCount > 0) return;
    list_.erase(it);
    Sf2File.reset();
}

void TSf2Pool::Clear()
{
    list_.clear();
    listExists_ = false;
}

void TSf2Pool::CheckDefaultBank()
{
    if (host_ && host_->SelectingDefaultSf2()) return;
    // A default bank whose file vanished is forgotten; entries still holding it keep it alive
    // until they are re-linked below.
    if (DefaultSf2 && !FileExists(DefaultSf2->FileName)) DefaultSf2.reset();
    if (!DefaultSf2) {
        if (FileExists(DefaultSf2File)) {
            DefaultSf2 = OpenBank(DefaultSf2File, false, notices_);
        } else if (host_) {
            host_->SetDefSf2FileClick();
        }
    }
}

void TSf2Pool::RelinkProgramEntries()
{
    ForEachProgram([this](song::TProgsRec& prog) {
        if (!prog.Sf2) return;
        if (!FileExists(prog.Sf2->FileName)) {
            if (FileExists(prog.Sf2Orig))
                prog.Sf2 = GetSF(prog.Sf2Orig, false);
            else
                prog.Sf2.reset();
        }
        if (!prog.Sf2) {
            prog.Sf2 = DefaultSf2;
            prog.Sf2Orig = DefaultSf2File;
        }
    });
}

uint16_t TSf2Pool::CountUses(const TSf2Riff* bank) const
{
    int count = 0;
    ForEachProgram([&](song::TProgsRec& prog) {
        if (prog.Sf2.get() == bank) ++count;
    });
    return static_cast<uint16_t>(std::min(count, 65535));
}

void TSf2Pool::FillFromTracks()
{
    list_.clear();
    ForEachProgram([this](song::TProgsRec& prog) {
        if (prog.Sf2 && prog.Sf2 != DefaultSf2 &&
            std::find(list_.begin(), list_.end(), prog.Sf2) == list_.end())
            list_.push_back(prog.Sf2);
    });
    listExists_ = true;
}

void TSf2Pool::Pack()
{
    std::erase(list_, nullptr);
}

void TSf2Pool::Recount()
{
    for (const auto& bank : list_)
        if (bank) bank->UseCount = CountUses(bank.get());
}

void TSf2Pool::Update(bool RemoveUnused)
{
    if (EngineExists()) return;
    CheckDefaultBank();
    if (DefaultSf2) std::erase(list_, DefaultSf2);
    RelinkProgramEntries();
    if (DefaultSf2) DefaultSf2->UseCount = CountUses(DefaultSf2.get());
    if (list_.empty())
        FillFromTracks();
    else
        Pack();
    // Banks whose file vanished leave the list; they live on while an entry still holds them.
    std::erase_if(list_, [](const auto& bank) { return !FileExists(bank->FileName); });
    Recount();
    if (RemoveUnused) std::erase_if(list_, [](const auto& bank) { return bank->UseCount == 0; });
}

bool TSf2Pool::CheckFileAge(TSf2Riff& bank, bool silent, TEngineMode mode, bool& restart, bool isDefault)
{
    std::error_code ec;
    const auto age = std::filesystem::last_write_time(bank.FileName, ec);
    if (ec || age <= bank.FileAge0) return false;
    TAnswer answer = TAnswer::Yes;
    if (!silent && !ReloadAllYes)
        answer = Notices().AskYesNoAll("The SoundFont file \"" + bank.FileName +
                                       "\" has changed. Do you want to reload?");
    if (answer == TAnswer::No) {
        bank.FileAge0 = age; // the bank stays as it is until its file changes again
        return false;
    }
    if (answer == TAnswer::YesToAll) ReloadAllYes = true;
    if (isDefault) {
        // The default bank may be in use by any engine: its reload waits until none runs.
        if (EngineExists()) return false;
    } else if (EngineExists() && mode != TEngineMode::NotPlaying) {
        engine_->AllLiveKeysOff();
        engine_->Pause(250);
        engine_->StopEngine();
        restart = true;
        // Reopening under a running engine would pull the samples from under its voices: if it
        // has not gone, this bank waits for the next check.
        if (!engine_->WaitEngineGone(1000)) return false;
    }
    bank.Reopen();
    return bank.Updated;
}

bool TSf2Pool::CheckChanged(bool silent)
{
    bool reloaded = false;
    bool restart = false;
    if (DefaultSf2) reloaded = CheckFileAge(*DefaultSf2, silent, TEngineMode::NotPlaying, restart, true);

    if (list_.empty()) FillFromTracks();
    if (list_.empty()) return reloaded;
    const TEngineMode running = EngineMode();
    if (EngineExists() && (running == TEngineMode::PlayMidiFile || running == TEngineMode::LiveMidiInput))
        return reloaded;

    Update(false);
    if (list_.empty()) return reloaded;
    const TEngineMode mode = EngineExists() ? running : TEngineMode::NotPlaying;
    restart = false;
    const auto banks = list_; // a reload may not change the list, but keep the walk safe
    for (const auto& bank : banks) {
        try {
            if (bank && CheckFileAge(*bank, silent, mode, restart, false)) reloaded = true;
        } catch (...) {
            // A failure in one bank does not stop the others.
        }
    }
    if (restart && mode != TEngineMode::NotPlaying && engine_) {
        engine_->RestartEngine(mode);
        engine_->Pause(100);
        if (!engine_->EngineExists()) engine_->Pause(100);
    }
    return reloaded;
}

void TSf2Pool::ResetSequenceCounters()
{
    Update(false);
    for (const auto& bank : list_)
        if (bank) bank->ResetSequenceCounters();
}

void TSf2Pool::ResetGIGAdefaults()
{
    Update(false);
    for (const auto& bank : list_)
        if (bank) bank->ResetGIGAdefaults();
}

} // namespace banks
